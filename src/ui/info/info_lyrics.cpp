/*
 * Draws one page out of a phase that the latest lookup sets: a spinner while it runs, the lyrics
 * with their source, or an empty page with ways to get some. A lookup starts in read(), which
 * numbers it and spawns lookUp(), and lookUp() stores the answer and picks the next phase. Adding
 * a file and pasting are coroutines of their own that end in another read(). Button handlers hold
 * the state weakly, while a running coroutine holds it strongly until it finishes.
 */
#include "ui/info/info_lyrics.hpp"

#include "core/lyrics/lyrics_service.hpp"
#include "theme/fx_theme.hpp"
#include "theme/text_styles.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/states.hpp"
#include "ui/lyrics/add_lyrics.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace ui::info {

namespace {

using view::View;

// none and failed draw the same page and differ only in its heading.
enum class Phase { reading, shown, none, failed };

class InfoLyricsState final : public view::State<InfoLyrics> {
  void init() override { read(false); }

  /// Every lookup replaces the one before; an answer for a replaced lookup is dropped.
  void read(bool online) {
    // The number tells a lookup whether it is still the latest. If lookup 1 is waiting when lookup
    // 2 starts, lookups_ is 2, so the answer that comes back with asked 1 is dropped.
    const int asked = ++lookups_;
    // Set without setState, so callers must be in init() or already inside a setState, as the
    // calls here are.
    phase_ = Phase::reading;
    base::spawn(lookUp(asked, online));
  }

  base::Task<> lookUp(int asked, bool online) {
    // Keeps the state alive across the co_await; the dialog may close meanwhile, and the members
    // read afterwards would be gone.
    auto held = std::static_pointer_cast<InfoLyricsState>(shared_from_this());
    std::optional<kz::Lyrics> found;
    bool failed = false;
    try {
      // Without a service nothing is awaited and found stays empty, which ends as Phase::none.
      if (auto service = view().service) found = co_await service->lyricsOf(view().track, online);
    } catch (...) {
      // The error becomes a phase of its own; if it escaped, the page would stay on the spinner.
      failed = true;
    }
    // Must come before setState: an unmounted page has nothing to rebuild, and an older answer
    // would overwrite a newer one.
    if (!mounted() || asked != lookups_) co_return;
    setState([&] {
      lyrics_ = found;
      // An answer with no lines still counts as lyrics when it is marked instrumental; with
      // neither, the page says there are none.
      const bool some = found && (!(*found)->lines.empty() || (*found)->instrumental);
      phase_ = failed ? Phase::failed : some ? Phase::shown : Phase::none;
    });
  }

  // looked_ stays set for as long as the page lives, so the online pill does not come back after
  // one try.
  void findOnline() {
    setState([&] {
      looked_ = true;
      read(true);
    });
  }

  base::Task<> addFile() {
    auto held = std::static_pointer_cast<InfoLyricsState>(shared_from_this());
    co_await lyrics::addLyricsFromFile(lyrics::FlowPlace::of(held), view().service, view().track);
    if (mounted()) setState([&] { read(false); });
  }

  base::Task<> paste() {
    auto held = std::static_pointer_cast<InfoLyricsState>(shared_from_this());
    co_await lyrics::pasteLyrics(lyrics::FlowPlace::of(held), view().service, view().track, view().sourceName);
    if (mounted()) setState([&] { read(false); });
  }

  // Turns a coroutine member into a button action. The weak pointer keeps the view tree from
  // owning the state that built it, and a press after the page has closed does nothing.
  view::Action spawning(base::Task<> (InfoLyricsState::*step)()) {
    return [weak = std::weak_ptr(std::static_pointer_cast<InfoLyricsState>(shared_from_this())), step] {
      if (auto held = weak.lock(); held && held->mounted()) base::spawn(((*held).*step)());
    };
  }

  // Needs lyrics_ to hold a value. build() calls this only in Phase::shown, which lookUp() sets
  // only for an answer it has just stored.
  View shown(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    const auto& lyrics = *lyrics_;
    std::vector<View> column{
        view::Row{.children = {view::Text{lyrics->synced ? "Synced lyrics" : "Lyrics",
                                          theme::displayStyle(16, 22).withColor(fx.colors.text)},
                               view::Gap{10},
                               view::Text{lyricsFrom(lyrics), fx.row.withSize(12.5).withColor(fx.colors.faint)}},
                  .cross = view::CrossAxis::baseline,
                  .shrink = true},
        view::Gap{12}};
    if (lyrics->instrumental) {
      column.push_back(view::Text{"Instrumental", fx.row.withSize(13.5).withColor(fx.colors.muted)});
    } else {
      // One text for all lines lets a selection run across them. Blank lines between verses
      // survive ("a", "", "b" gives "a\n\nb"), but blank lines at the start add nothing.
      std::string text;
      for (const auto& line : lyrics->lines) {
        if (!text.empty()) text += '\n';
        text += line.text;
      }
      column.push_back(
          view::SelectableText{.text = text, .style = fx.row.withSize(13.5).withHeight(1.6).withColor(fx.colors.text)});
    }
    for (const auto& credit : lyrics->credits) {
      column.push_back(view::Gap{8});
      column.push_back(view::Text{credit, fx.row.withSize(11.5).withColor(fx.colors.faint)});
    }
    return view::Box{
        .padding = {8, 0, 0, 0},
        .child = view::Column{.children = std::move(column), .cross = view::CrossAxis::start, .shrink = true}};
  }

  View none(view::Context& context, bool failed) {
    const auto& fx = theme::fxOf(context);
    // With no service both flags are false, which also hides the online pill.
    const auto [settingOn, mayAsk] =
        view().service ? view().service->onlineFor(view().track) : std::pair<bool, bool>{false, false};
    std::vector<View> pills{fx::FxPill{.label = "Paste lyrics", .onTap = spawning(&InfoLyricsState::paste)},
                            fx::FxPill{.label = "Add .lrc file\u2026", .onTap = spawning(&InfoLyricsState::addFile)}};
    // Offered only when asking is allowed, the setting is off and this page has not looked yet.
    if (mayAsk && !settingOn && !looked_)
      pills.push_back(
          fx::FxPill{.label = "Find online\u2026",
                     .onTap =
                         [weak = std::weak_ptr(std::static_pointer_cast<InfoLyricsState>(shared_from_this()))] {
                           // Called directly because findOnline() is a plain method, while
                           // spawning() takes coroutines.
                           if (auto held = weak.lock(); held && held->mounted()) held->findOnline();
                         },
                     .icon = fx::searchIcon()});
    return view::Box{
        .padding = view::Insets::vertical(40),
        .align = view::Alignment::topCenter(),
        .child = view::Column{
            .children = {fx::FxIcon{.icon = fx::namedIcon("mic-vocal"), .size = 28, .color = fx.colors.faint},
                         view::Gap{12},
                         view::Text{failed ? "Lyrics could not be read" : "No lyrics",
                                    theme::displayStyle(15, 20).withColor(fx.colors.text)},
                         view::Gap{6},
                         view::Text{looked_ || settingOn ? "Nothing was found for this track online either."
                                                         : "Paste them in, or look them up online.",
                                    fx.row.withSize(13).withColor(fx.colors.faint)},
                         view::Gap{14}, view::Row{.children = std::move(pills), .gap = 8, .shrink = true}},
            .shrink = true}};
  }

  View build(view::Context& context) override {
    switch (phase_) {
      case Phase::reading:
        return view::Box{.padding = view::Insets::vertical(48),
                         .align = view::Alignment::center(),
                         .child = fx::FxSpinner{.size = 18}};
      case Phase::shown:
        return shown(context);
      case Phase::none:
      case Phase::failed:
        break;
    }
    return none(context, phase_ == Phase::failed);
  }

  int lookups_ = 0;
  Phase phase_ = Phase::reading;
  std::optional<kz::Lyrics> lyrics_;
  bool looked_ = false;
};

}  // namespace

std::string lyricsFrom(const kz::Lyrics& lyrics) {
  switch (lyrics->source) {
    case kz::LyricsSource::user:
      return "Added by you";
    case kz::LyricsSource::sidecar:
      return "From a .lrc file beside the track";
    case kz::LyricsSource::embedded:
      return "From the file\u2019s tags";
    case kz::LyricsSource::server:
      // A missing and an empty provider name both fall back to the general wording.
      return lyrics->provider && !lyrics->provider->empty() ? "From " + *lyrics->provider : "From the server";
    case kz::LyricsSource::online:
      return "From LRCLIB";
  }
  // A source without a case above gives an empty text.
  return "";
}

std::shared_ptr<view::StateBase> InfoLyrics::createState() const { return std::make_shared<InfoLyricsState>(); }

}  // namespace ui::info
