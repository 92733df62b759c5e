/*
 * Turns artist names into lines of links and opens the artist behind a name. The credit views
 * build spans whose taps run `openArtistRef`: a reference with an id opens at once, one without is
 * first looked up by name in the combined library, with a fallback artist or a toast when nothing
 * is found. `LinkLine` gives these spans one shared behaviour for keyboard and assistive
 * technology. Since a lookup can finish after its view has gone, taps hold the state weakly and
 * pass along a `Shown` function that is asked again after the wait.
 */
#include "ui/browse/credit_links.hpp"

#include <utility>

#include "app/app_state.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/credit_spans.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/keyboard.hpp"
#include "view/semantics.hpp"

namespace ui::browse {

using view::View;

namespace {

constexpr double kCountGap = 10;
constexpr double kHeadingBelow = 14;
constexpr view::Color kCountColor = 0xFF8C8995;

// Fills in just what a credit knows; `name` is copied because it also serves as the sort name.
kz::Artist artistOf(std::string id, std::string name, kz::Library library) {
  return kz::Artist(kz::ArtistData{.id = std::move(id), .name = name, .sortName = name, .library = std::move(library)});
}

// Takes everything by value, because the coroutine can outlive the caller's variables while it
// waits. The found artist comes first, then `instead`, then the toast.
base::Task<> lookUpAndOpen(Shown shown, std::shared_ptr<core::CombinedBackend> combined,
                           std::weak_ptr<view::ToastsState> toasts, kz::Library library, kz::ArtistRef ref,
                           ArtistAction onArtist, std::optional<kz::Artist> instead) {
  std::optional<kz::Artist> found;
  if (combined) {
    // A lookup that throws counts as not found, so the tap still ends in the fallback or the
    // toast.
    try {
      found = co_await combined->artistNamed(ref.name, library);
    } catch (const std::exception&) {
      found.reset();
    }
  }
  // Asked after the wait and before anything visible happens, so a page already left neither
  // navigates nor shows a toast. An empty `shown` counts as still shown.
  if (shown && !shown()) co_return;
  if (!found) found = instead;
  if (!found) {
    fx::showToast(toasts, ref.name + " isn\u2019t in your library");
    co_return;
  }
  if (onArtist) onArtist(*found);
}

/// A line whose tappable runs are links. Assistive technology reads it as one link: its press opens the first name
/// and, with several names, an "Open <name>" action opens each. As a Tab stop Enter or Space opens the chosen name,
/// Left and Right choose among several, and the chosen one is underlined while the ring shows.
struct LinkLine {
  view::RichText text;
  bool tabStop = false;
  std::shared_ptr<view::StateBase> createState() const;
};

// `chosen_` counts links, not spans, and is turned into a span position through `links`.
class LinkLineState final : public view::State<LinkLine> {
 protected:
  View build(view::Context&) override {
    // Positions of the tappable spans: for "Ann", ", ", "Bob" this is 0 and 2, so a `chosen_` of 1
    // means span 2.
    std::vector<std::size_t> links;
    for (std::size_t i = 0; i < view().text.spans.size(); ++i)
      if (view().text.spans[i].onTap) links.push_back(i);
    // Without a link the text is returned as it is, with no link role or Tab stop. The code below
    // relies on at least one entry, as `links.size() - 1` would wrap at zero.
    if (links.empty()) return view().text;
    // A rebuild may bring fewer links than before, so the choice is pulled back to the last one.
    chosen_ = std::min(chosen_, links.size() - 1);
    // The link says the line; the text below says nothing more.
    auto text = view().text;
    // Moved out of the local copy; if the caller gave no label, the texts of all spans are joined,
    // separators included.
    std::string label = std::move(text.label);
    text.label.clear();
    if (label.empty())
      for (const auto& span : text.spans) label += span.text;
    std::vector<view::SemanticsAction> opens;
    // A single link needs no extra action, since the line's own press opens it.
    if (links.size() > 1)
      for (auto i : links) opens.push_back({.name = "Open " + text.spans[i].text, .run = text.spans[i].onTap});
    View line = text;
    if (view().tabStop) {
      // The focus callbacks are held by the tree below this state, so they refer back to it
      // weakly.
      auto weak = std::weak_ptr<LinkLineState>(base::sharedFrom(this));
      line = view::Focusable{
          .onKey = [weak, text, links](const view::KeyEvent& event) { return keyed(weak, text, links, event); },
          .builder = [weak, text, links](view::Context& c, bool, bool ring) -> View {
            auto shown = text;
            const auto state = weak.lock();
            // The underline goes on a copy made for this drawing, so it disappears with the ring.
            // A single link needs none, as there is nothing to choose.
            if (ring && links.size() > 1 && state) {
              auto& span = shown.spans[links[state->chosen_]];
              // Starts from the span's own style or else the line's, so the underline is the only
              // change.
              auto style = span.style.value_or(shown.style);
              style.underline = true;
              span.style = style;
            }
            return fx::withFocusRing(c, View(std::move(shown)), ring, 4, false, 2);
          },
          .onFocusChange =
              [weak](bool focused) {
                // The next visit starts again at the first name.
                if (auto state = weak.lock(); state && !focused && state->chosen_ != 0)
                  state->setState([&] { state->chosen_ = 0; });
              }};
    }
    // Assistive technology's press opens the first name, whatever the arrow keys have chosen.
    return view::Semantics{.role = view::Role::link,
                           .label = label,
                           .onPress = text.spans[links.front()].onTap,
                           .actions = opens,
                           .child = line};
  }

 private:
  // True means the key was used. It works on the text and links captured by the build that made
  // the handler.
  static bool keyed(const std::weak_ptr<LinkLineState>& weak, const view::RichText& text,
                    const std::vector<std::size_t>& links, const view::KeyEvent& event) {
    auto state = weak.lock();
    if (!state || event.action == view::KeyAction::up) return false;
    if (view::isActivation(event)) {
      // A held key opens once.
      if (event.action == view::KeyAction::down) {
        // Copied out before the call, since opening a page may tear down the view that holds it.
        // The index is limited again because `chosen_` is read from the live state and `links`
        // from the build.
        auto open = text.spans[links[std::min(state->chosen_, links.size() - 1)]].onTap;
        open();
      }
      return true;
    }
    // With any modifier held the arrows are left to other handlers.
    if (event.modifiers.any() || (event.key != "Left" && event.key != "Right")) return false;
    const std::size_t chosen = state->chosen_;
    // No wrapping: Left on the first name and Right on the last are left unhandled, and so are
    // both when there is a single link. With two names and `chosen` at 1, Right tests 2 >= 2 and
    // stops.
    if (event.key == "Left" ? chosen == 0 : chosen + 1 >= links.size()) return false;
    state->setState([&] { state->chosen_ = event.key == "Left" ? chosen - 1 : chosen + 1; });
    return true;
  }

  std::size_t chosen_ = 0;
};

std::shared_ptr<view::StateBase> LinkLine::createState() const { return base::make<LinkLineState>(); }

/// Opens the artist's page from the view of `context`; only for actions that this view's own input runs.
ArtistAction openArtistPage(view::Context& context) {
  return [&context](const kz::Artist& artist) { base::spawn(openArtist(context, artist)); };
}

/// The link views' shared part: each link acts through the state, which tells whether the view is still shown.
template <class V>
class LinkState : public view::State<V> {
 protected:
  // Typed as the common base, so that `shownWhile` accepts it whatever `V` is.
  std::weak_ptr<view::StateBase> weakSelf() {
    return std::weak_ptr<view::StateBase>(base::sharedFrom(static_cast<view::StateBase*>(this)));
  }

  /// A link that opens the referenced artist within `library`.
  view::Span link(std::string text, kz::ArtistRef ref, kz::Library library, ArtistAction onArtist,
                  std::optional<kz::Artist> instead) {
    // The view is checked twice: here at the tap, before its context is used, and through
    // `shownWhile` once a lookup has finished.
    auto weak = weakSelf();
    return view::Span{.text = std::move(text), .onTap = [weak, ref, library, onArtist, instead] {
                        auto state = weak.lock();
                        if (!state || !state->mounted()) return;
                        openArtistRef(state->context(), shownWhile(weak), library, ref, onArtist, instead);
                      }};
  }

  /// The action given, else one that opens the artist's page from this view.
  ArtistAction orOpenPage(ArtistAction given) {
    // The fallback takes its context from the state when it runs, so it does nothing after the
    // view has gone.
    if (given) return given;
    auto weak = weakSelf();
    return [weak](const kz::Artist& artist) {
      if (auto state = weak.lock(); state && state->mounted()) base::spawn(openArtist(state->context(), artist));
    };
  }
};

class ArtistCreditsState final : public LinkState<ArtistCredits> {
 protected:
  View build(view::Context&) override {
    const auto& track = view().track;
    std::vector<view::Span> spans;
    // For an item that `isOpenedItem` accepts the artist name stays plain text, without lookups.
    if (core::ids::isOpenedItem(track->id)) {
      spans.push_back(view::Span{.text = track->artistName});
    } else {
      const auto onArtist = view().onArtist;
      // A track has no fallback artist, so a name that is not found ends in the toast.
      spans = creditSpans(track->artistName, namedRefs(track.credits()),
                          [&](const std::string& text, const kz::ArtistRef& ref) {
                            return link(text, ref, track->library, onArtist, std::nullopt);
                          });
    }
    // The dot is a span of its own without a tap, so it never becomes a link; the extra text is
    // one only if `onExtra` is set.
    if (view().extra) {
      spans.push_back(view::Span{.text = " \u00B7 "});
      spans.push_back(view::Span{.text = *view().extra, .onTap = view().onExtra});
    }
    // Held to the left like the lines around it, also in a right-to-left script.
    return LinkLine{.text = {.spans = std::move(spans),
                             .style = view().style,
                             .options = view::kSingleLineLeft,
                             .label = track->artistName},
                    .tabStop = view().tabStop};
  }
};

class AlbumArtistCreditsState final : public LinkState<AlbumArtistCredits> {
 protected:
  View build(view::Context&) override {
    const auto& album = view().album;
    const auto onArtist = orOpenPage(view().onArtist);
    // Held to the left like the lines around it, also in a right-to-left script.
    const view::TextOptions options{
        .maxLines = view().maxLines, .ellipsis = true, .wrap = view().maxLines != 1, .align = view::TextAlign::left};
    const auto refs = namedRefs(album->artists);
    // Without a usable reference the whole line is a single text. It becomes a link only on
    // request and only if the album has an artist id; the link is then labelled with the artist
    // alone, without prefix or suffix.
    if (album->artists.empty() || refs.empty()) {
      View text = view::Text{view().prefix + album->artistName + view().suffix, view().style, options};
      if (view().linkWhenEmpty && album->artistId) {
        const auto artist = artistOf(*album->artistId, album->artistName, album->library);
        text = fx::FxFocusable{
            .onTap = [onArtist, artist] { onArtist(artist); },
            .builder = [text](view::Context& c, bool ring) { return fx::withFocusRing(c, text, ring, 4, false, 2); },
            .label = album->artistName,
            .role = view::Role::link};
      }
      return text;
    }
    std::vector<view::Span> spans;
    if (!view().prefix.empty()) spans.push_back(view::Span{.text = view().prefix});
    // Used for a credited name that has no id and is not found in the library: the tap then opens
    // the artist the album is filed under, if it has one.
    const auto instead = filedUnderArtist(album);
    for (auto& span : creditSpans(album->artistName, refs, [&](const std::string& text, const kz::ArtistRef& ref) {
           return link(text, ref, album->library, onArtist, instead);
         }))
      spans.push_back(std::move(span));
    // Prefix and suffix carry no tap, so the keyboard choice passes over them.
    if (!view().suffix.empty()) spans.push_back(view::Span{.text = view().suffix});
    return LinkLine{.text = {.spans = std::move(spans), .style = view().style, .options = options},
                    .tabStop = view().tabStop};
  }
};

}  // namespace

std::optional<kz::Artist> filedUnderArtist(const kz::Album& album) {
  if (!album->artistId) return std::nullopt;
  // The album's artist line may name several people while its id means one. If the first credit
  // has that id, its name is the fitting one: with the line "Ann & Bob" and the first credit
  // "Ann", the result is "Ann".
  const bool firstIsIt = !album->artists.empty() && album->artists.front().id == album->artistId;
  return artistOf(*album->artistId, firstIsIt ? album->artists.front().name : album->artistName, album->library);
}

// The returned function holds the owner weakly, so keeping it does not keep the view's state
// alive; it gives false once the state is destroyed or unmounted.
Shown shownWhile(std::weak_ptr<view::StateBase> owner) {
  return [owner = std::move(owner)] {
    auto state = owner.lock();
    return state && state->mounted();
  };
}

void openArtistRef(view::Context& context, Shown shown, kz::Library library, kz::ArtistRef ref, ArtistAction onArtist,
                   std::optional<kz::Artist> instead) {
  // An id needs no lookup, so the action runs before this call returns and `shown` is not asked.
  if (ref.id) {
    if (onArtist) onArtist(artistOf(*ref.id, ref.name, std::move(library)));
    return;
  }
  // Services and toast host are taken from the context now, because the view may be gone by the
  // time the lookup ends.
  auto appState = context.service<app::AppState>();
  base::spawn(lookUpAndOpen(std::move(shown), appState ? appState->library() : nullptr, fx::toastHostOf(context),
                            std::move(library), std::move(ref), std::move(onArtist), std::move(instead)));
}

void openArtistCredit(view::Context& context, Shown shown, const kz::Track& track, kz::ArtistRef ref,
                      ArtistAction onArtist) {
  openArtistRef(context, std::move(shown), track->library, std::move(ref), std::move(onArtist));
}

std::shared_ptr<view::StateBase> ArtistCredits::createState() const { return base::make<ArtistCreditsState>(); }
std::shared_ptr<view::StateBase> AlbumArtistCredits::createState() const {
  return base::make<AlbumArtistCreditsState>();
}

// "Ann" with the note "guitar" and "Bob" without one give "Ann (guitar), Bob", where only the two
// names are tappable.
View CreditLinks::build(view::Context&) const {
  std::vector<view::Span> spans;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) spans.push_back(view::Span{.text = ", "});
    view::Action tap;
    // Captures copies of the function and the position; the tap comes after this view value may be
    // gone, so `this` must not be captured.
    if (onTap) tap = [onTap = onTap, i] { onTap(i); };
    spans.push_back(view::Span{.text = names[i].name, .onTap = tap});
    if (!names[i].note.empty()) {
      // Left empty without a note colour, so the note follows the style of the line.
      std::optional<view::TextStyle> noteStyle;
      if (noteColor) noteStyle = style.withColor(*noteColor);
      spans.push_back(view::Span{.text = " (" + names[i].note + ")", .style = noteStyle});
    }
  }
  view::TextOptions options;
  if (maxLines) options = {.maxLines = *maxLines, .ellipsis = true};
  return LinkLine{.text = {.spans = std::move(spans), .style = style, .options = options}, .tabStop = tabStop};
}

// Heads a group of albums of one artist with the name and the number of albums; an empty group
// gives an empty view.
View ArtistHeading::build(view::Context& context) const {
  if (albums.empty()) return View();
  const auto& fx = theme::fxOf(context);
  // Prefers the first album that has an artist id, so the heading can open the artist even when
  // the leading album lacks one; with no id anywhere the first album stays.
  auto shown = albums.front();
  for (const auto& album : albums)
    if (album->artistId) {
      shown = album;
      break;
    }
  View name;
  if (!base::text::trim(albums.front()->artistName).empty()) {
    name =
        AlbumArtistCredits{.album = shown, .style = fx.heading, .linkWhenEmpty = true, .maxLines = 1, .tabStop = true};
  } else {
    // A blank name can still lead to a page if an id is known and the context can open artists.
    // The words "Unknown artist" are only shown and spoken; the artist passed on keeps the name as
    // filed.
    name = view::Text{"Unknown artist", fx.heading, view::kSingleLine};
    if (shown->artistId && canOpenArtist(context)) {
      const auto artist = artistOf(*shown->artistId, shown->artistName, shown->library);
      auto open = openArtistPage(context);
      // The builder captures the plain text by copy before `name` is replaced, so the link wraps
      // the text and not itself.
      name = fx::FxFocusable{
          .onTap = [open, artist] { open(artist); },
          .builder = [name](view::Context& c, bool ring) { return fx::withFocusRing(c, name, ring, 4, false, 2); },
          .label = "Unknown artist",
          .role = view::Role::link};
    }
  }
  // The name is flexible, so a long one gives way and the count stays visible. Both stand on one
  // baseline, as their sizes differ.
  return view::Box{
      .padding = view::Insets{0, 0, 0, kHeadingBelow},
      .align = view::Alignment::bottomLeft(),
      .child = view::Row{
          .children = {view::Flexible{.child = name}, view::Gap{kCountGap},
                       fx::Mono{
                           .text = std::to_string(albums.size()), .size = 12, .color = kCountColor, .weight = 500}},
          .cross = view::CrossAxis::baseline,
          .shrink = true}};
}

}  // namespace ui::browse
