/*
 * Keeps the lyrics service on the player's current track and draws the state the service is in.
 * Player changes go through show() to showNow(), which hands the track to the service; changes of
 * the service run live() again through the Listen in build(), for the body and footer. A card that
 * goes off stage releases the service, and coming back shows the current track anew. Queued
 * callbacks hold the card weakly and test that it is mounted, and the buttons start the flows of
 * add_lyrics the same way.
 */
#include "ui/lyrics/lyrics_card.hpp"

#include <cstdint>

#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "playback/player_service.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/lyrics/add_lyrics.hpp"
#include "ui/lyrics/lyrics_parts.hpp"
#include "ui/lyrics/synced_lyrics.hpp"
#include "ui/queue/pin_button.hpp"
#include "ui/shell/screens.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/keyboard.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace ui::lyrics {

using core::lyrics::LrclibException;
using core::lyrics::LrclibPaused;
using core::lyrics::LyricsFailed;
using core::lyrics::LyricsFound;
using core::lyrics::LyricsIdle;
using core::lyrics::LyricsLoading;
using core::lyrics::LyricsNone;
using core::lyrics::LyricsService;
using core::lyrics::OnlineSearch;
using view::Box;
using view::View;

namespace {

constexpr double kCardRadius = 16;
constexpr double kPillHeight = 34;

/// A view key for one lyrics object, so that new lyrics make new views.
view::Key keyOf(const kz::Lyrics& lyrics) {
  return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(lyrics.operator->()));
}

View pill(std::string label, view::Action onTap) {
  return fx::FxPill{.label = std::move(label), .onTap = std::move(onTap), .height = kPillHeight, .compact = true};
}

class LyricsCardState final : public view::State<LyricsCard> {
 protected:
  void init() override {
    auto& c = context();
    player_ = c.service<playback::PlayerService>();
    wantsFocus_ = view().autofocus;
    if (player_) {
      // These callbacks hold a bare this, so dispose() must drop both subscriptions.
      playerListen_ = player_->listen([this] { show(); });
      positions_ = player_->player().positionStream([this](Micros at) { prefetchNext(at); });
    }
    auto weak = self();
    // Focus needs the element behind focus_, which is there only after the first build, so both
    // steps wait for the frame's end.
    c.afterFrame([weak] {
      auto held = weak.lock();
      if (!held || !held->mounted()) return;
      if (held->wantsFocus_) held->requestFocus();
      held->showNow();
    });
  }

  void updated(const LyricsCard& previous) override {
    if (previous.service != view().service) {
      // Makes the current entry count as new, so prefetched_ is cleared and the next track is
      // fetched ahead through the new service too.
      lastEntry_.reset();
      showAfterBuild();
    }
    checkActive();
  }

  void dispose() override {
    playerListen_ = {};
    positions_ = {};
    if (view().service) view().service->release();
  }

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    auto weak = self();
    View live = Box{};
    if (const auto& service = view().service) {
      live = view::Listen{.notifier = service, .builder = [weak](view::Context& c) -> View {
                            auto held = weak.lock();
                            return held ? held->live(c) : View(Box{});
                          }};
    }
    View content = live;
    if (!view().bare) {
      std::vector<View> header = {
          view::Semantics{
              .role = view::Role::heading, .label = "Lyrics", .child = view::Text{"Lyrics", fx.heading.withSize(20)}},
          view::Spacer{}};
      if (view().onTogglePin)
        header.push_back(ui::queue::PinButton{
            .panel = "lyrics", .pinned = view().pinned, .canPin = view().canPin, .onToggle = view().onTogglePin});
      content = Box{
          .fill = fx.colors.panel,
          .radius = kCardRadius,
          .border = {1, fx.colors.hairline},
          .shadows = view().onClose ? std::vector<view::Shadow>{{.color = 0x59000000, .offset = {-8, 0}, .blur = 24}}
                                    : std::vector<view::Shadow>{},
          .clip = true,
          .child = view::Column{
              .children = {Box{.height = 56,
                               .padding = {20, 0, 12, 0},
                               .child = view::Row{.children = std::move(header), .cross = view::CrossAxis::center}},
                           Box{.height = 1, .fill = fx.colors.hairline}, view::Expanded{.child = live}},
              .cross = view::CrossAxis::stretch}};
    }
    // focus_ is put on the outermost view, so cardElement() spans header and body, and focus on
    // either counts as inside the card.
    return View(view::Semantics{
                    .role = view::Role::group,
                    .label = "Lyrics card",
                    .child = view::Focusable{.builder = [content](view::Context&, bool, bool) { return content; },
                                             .tabStop = false}})
        .withHandle(focus_);
  }

 private:
  std::weak_ptr<LyricsCardState> self() { return std::static_pointer_cast<LyricsCardState>(shared_from_this()); }

  // ---- following the player ----

  bool onStage() const { return !static_cast<view::Element&>(context()).isOffstage(); }

  /// A hidden card lets the service forget what it shows; shown again, it shows the track of now.
  void checkActive() {
    const bool now = onStage();
    if (now == active_) return;
    // Stored before the show is scheduled, so the showNow() that follows finds no change and the
    // two don't schedule each other without end. On hiding, that same showNow() stops at its
    // active_ test.
    active_ = now;
    if (!now && view().service) view().service->release();
    showAfterBuild();
  }

  void showAfterBuild() {
    auto weak = self();
    // Waits for the frame's end because updated() runs while views are being replaced, and a show
    // can change what the Listen draws.
    context().afterFrame([weak] {
      if (auto held = weak.lock(); held && held->mounted()) held->showNow();
    });
  }

  /// Many notifications of the player in one turn of the loop make one show.
  void show() {
    // Three notifications in one turn: the first posts, the other two return here, and showNow()
    // runs once with the state of then.
    if (showScheduled_) return;
    showScheduled_ = true;
    auto weak = self();
    base::post([weak] {
      auto held = weak.lock();
      if (!held) return;
      // Cleared before showNow(), so a notification raised during it can schedule another.
      held->showScheduled_ = false;
      if (held->mounted()) held->showNow();
    });
  }

  void showNow() {
    // The card can leave or enter the stage between updates, so this is asked again here.
    checkActive();
    if (!active_ || !view().service) return;
    const auto entry = player_ ? player_->currentEntry() : std::nullopt;
    const std::optional<std::int64_t> id = entry ? std::optional(entry->id) : std::nullopt;
    // Compared by entry, not track: the same track queued twice counts as a new entry and allows a
    // new prefetch.
    if (id != lastEntry_) {
      lastEntry_ = id;
      prefetched_ = false;
    }
    // Called for an unchanged entry too, since a service released while the card was hidden has to
    // be told its track again.
    view().service->show(entry ? std::optional(entry->track) : std::nullopt);
  }

  void prefetchNext(Micros position) {
    // Runs at each position report, so the cheap tests come first. A position equal to
    // kPrefetchAfter already counts.
    if (prefetched_ || !mounted() || position < kPrefetchAfter) return;
    checkActive();
    if (!active_ || !player_ || !view().service || !player_->currentEntry()) return;
    // Set before the lookup, so an entry with nothing after it is not searched again at each
    // position.
    prefetched_ = true;
    if (auto next = player_->nextEntry()) base::spawn(view().service->prefetch(next->track));
  }

  // ---- focus ----

  view::Element* cardElement() const { return focus_.element(); }

  void requestFocus() {
    if (auto* e = cardElement(); e) {
      // Depth first, and an element's own node is taken before its children are looked at; a
      // std::function lets the lambda call itself.
      std::function<view::FocusNode*(view::Element&)> find = [&](view::Element& el) -> view::FocusNode* {
        if (auto* n = el.focusNode()) return n;
        view::FocusNode* found = nullptr;
        el.forEachChild([&](view::Element& child) {
          if (!found) found = find(child);
        });
        return found;
      };
      if (auto* node = find(*e)) node->request(false);
    }
  }

  /// True while the card was opened with a key and the focus has not left it since.
  bool wantsFocus() {
    if (!wantsFocus_ || !mounted()) return false;
    auto* focused = context().stage().focused();
    // No focus anywhere counts as inside; else the loop climbs the parents until it meets the
    // card's element or runs out.
    bool inside = !focused;
    for (view::Element* e = focused ? focused->element() : nullptr; e && !inside; e = e->parent())
      inside = e == cardElement();
    // One way: only init() sets it, so once the user has moved on, lyrics that arrive late cannot
    // claim the focus.
    if (!inside) wantsFocus_ = false;
    return wantsFocus_;
  }

  // ---- what shows ----

  std::optional<std::string> server() const {
    // None also while there is no track or library, and the messages then speak of this folder.
    const auto& track = view().service->track();
    auto lib = view().service->library();
    return track && lib ? serverOf(lib, *track) : std::nullopt;
  }

  View live(view::Context& c) {
    const auto& service = view().service;
    const auto& state = service->state();
    const auto server = this->server();
    View body = this->body(c, state, server);
    const auto* found = state.as<LyricsFound>();
    // Found lyrics get a footer even when they are instrumental or have no lines, so they can
    // still be replaced or removed there.
    if (!found) return body;
    auto weak = self();
    return view::Column{
        .children = {view::Expanded{.child = body}, View(LyricsFooter{.lyrics = found->lyrics,
                                                                      .track = service->track(),
                                                                      .server = server,
                                                                      .service = service,
                                                                      .onAddFile = action(&LyricsCardState::addFile),
                                                                      .onPaste = action(&LyricsCardState::paste),
                                                                      .onRemove = action(&LyricsCardState::remove)})
                                                        .keyed(keyOf(found->lyrics))},
        .cross = view::CrossAxis::stretch};
  }

  // The weak hold lets a button outlive the card: a tap after it has gone does nothing.
  view::Action action(void (LyricsCardState::*step)()) {
    auto weak = self();
    return [weak, step] {
      if (auto held = weak.lock(); held && held->mounted()) (held.get()->*step)();
    };
  }

  View body(view::Context& c, const core::lyrics::LyricsState& state, const std::optional<std::string>& server) {
    const auto& service = view().service;
    auto weak = self();
    std::function<bool()> wants = [weak] {
      auto held = weak.lock();
      return held && held->wantsFocus();
    };
    if (state.is<LyricsIdle>()) return Box{};
    if (state.is<LyricsLoading>()) return LyricsMessage{.skeleton = true, .label = "Loading lyrics"};
    if (const auto* failed = state.as<LyricsFailed>()) {
      std::vector<View> actions = {pill("Retry", [service] { service->retry(); })};
      // Adding lyrics is offered here only when LRCLIB failed; for other failures Retry stands
      // alone.
      if (failed->is<LrclibException>()) {
        actions.push_back(pill("Add .lrc file…", action(&LyricsCardState::addFile)));
        actions.push_back(pill("Paste lyrics", action(&LyricsCardState::paste)));
      }
      return LyricsMessage{.title = failureTitle(*failed, server), .actions = std::move(actions)};
    }
    if (const auto* none = state.as<LyricsNone>()) return noneMessage(c, none->search, server);
    // Dereferenced without a test, since the four states above have returned; a new state has to
    // be handled before this line.
    const auto& lyrics = state.as<LyricsFound>()->lyrics;
    // Comes before the test for lines, or an instrumental without lines would be called not found.
    if (lyrics->instrumental) return LyricsMessage{.title = "Instrumental"};
    // Passing unavailable leaves out both the LRCLIB remark and the online search.
    if (lyrics->lines.empty()) return noneMessage(c, OnlineSearch::unavailable, server);
    if (lyrics->synced) {
      const auto& track = service->track();
      const Micros duration = track ? Micros((*track)->duration) : Micros{0};
      return View(SyncedLyrics{.lyrics = lyrics, .duration = duration, .wantsFocus = wants}).keyed(keyOf(lyrics));
    }
    return View(PlainLyrics{.lyrics = lyrics, .wantsFocus = wants}).keyed(keyOf(lyrics));
  }

  View noneMessage(view::Context& c, OnlineSearch search, const std::optional<std::string>& server) {
    // With server Home and asked, the text starts: None found for this track on Home, and LRCLIB
    // has none either.
    const std::string also = search == OnlineSearch::asked ? ", and LRCLIB has none either" : "";
    const std::string text =
        server ? "None found for this track on " + *server + also + ". Lyrics the server has for a track show here."
               : "None found for this track in this folder" + also +
                     ". Kestrune reads a matching .lrc file next to the audio, or embedded lyrics tags.";
    std::vector<View> actions = {pill("Add .lrc file…", action(&LyricsCardState::addFile)),
                                 pill("Paste lyrics", action(&LyricsCardState::paste))};
    if (search == OnlineSearch::offered) {
      const auto service = view().service;
      actions.push_back(pill("Search online", [service] { service->searchOnline(); }));
      if (ui::shell::screensOf(c).openSettings)
        actions.push_back(QuietLink{.label = "Always search online…", .onTap = action(&LyricsCardState::settings)});
    }
    return LyricsMessage{.title = "Synced lyrics show here, current line brightest.",
                         .text = text,
                         .actions = std::move(actions),
                         .skeleton = true};
  }

  // ---- actions ----

  void addFile() {
    // The flow gets its own copy of the track, so a change of track while a dialog is open does
    // not redirect the lyrics.
    const auto& track = view().service->track();
    if (track)
      base::spawn(addLyricsFromFile(FlowPlace::of(std::static_pointer_cast<view::StateBase>(shared_from_this())),
                                    view().service, *track));
  }

  void paste() {
    const auto& track = view().service->track();
    if (track)
      base::spawn(pasteLyrics(FlowPlace::of(std::static_pointer_cast<view::StateBase>(shared_from_this())),
                              view().service, *track, server()));
  }

  void remove() {
    const auto& track = view().service->track();
    if (track)
      base::spawn(removeAddedLyrics(FlowPlace::of(std::static_pointer_cast<view::StateBase>(shared_from_this())),
                                    view().service, *track));
  }

  void settings() {
    const auto& open = ui::shell::screensOf(context()).openSettings;
    if (open) open(context(), std::string("lyrics.online"));
  }

  std::shared_ptr<playback::PlayerService> player_;
  base::Subscription playerListen_;
  base::Subscription positions_;
  view::Handle<view::StateBase> focus_;
  bool wantsFocus_ = false;
  // Starts true, so a card first mounted off stage meets a change in checkActive() and releases
  // the service.
  bool active_ = true;
  std::optional<std::int64_t> lastEntry_;
  bool prefetched_ = false;
  bool showScheduled_ = false;
};

}  // namespace

std::optional<std::string> serverOf(const std::shared_ptr<core::CombinedBackend>& library, const kz::Track& track) {
  // An id tagged f is answered with no server straight away, without looking up its owner.
  if (!library || core::ids::tagOf(track->id) == std::optional<std::string>("f")) return std::nullopt;
  auto owner = core::ownerFor(library, track->id);
  if (!owner) return std::nullopt;
  return owner->displayName();
}

std::string failureTitle(const LyricsFailed& failed, const std::optional<std::string>& server) {
  // Tested first, so a failure that matches both LRCLIB types gets the busy message.
  if (failed.is<LrclibPaused>()) return "LRCLIB is busy. Try again in a minute.";
  if (failed.is<LrclibException>()) return "Couldn't reach LRCLIB for lyrics.";
  if (!server) return "Couldn't read lyrics from this folder.";
  return "Couldn't reach " + *server + " for lyrics.";
}

std::string attribution(const kz::Lyrics& lyrics, const std::optional<std::string>& server) {
  switch (lyrics->source) {
    case kz::LyricsSource::user:
      return "Added by you";
    case kz::LyricsSource::sidecar:
      return "From a .lrc file";
    case kz::LyricsSource::embedded:
      return "From the file's tags";
    case kz::LyricsSource::server:
      // Provider X and server Home give From X on Home; without a server it is From X.
      if (lyrics->provider) return "From " + *lyrics->provider + (server ? " on " + *server : "");
      return server ? "From " + *server : "From the server";
    case kz::LyricsSource::online:
      return "From LRCLIB";
  }
  return "";
}

std::shared_ptr<view::StateBase> LyricsCard::createState() const { return base::make<LyricsCardState>(); }

}  // namespace ui::lyrics
