/*
 * Builds the mini player's panel: a cover and two text lines that act as button and drag handle,
 * controls that fade in over them, and a progress line along the bottom. MiniPlayerWindow binds a
 * MiniPlayer's methods and notifiers to a MiniPlayerBar, which reads the services and stacks the
 * layers. Changes are followed apart by how often they come: track and play state rebuild the bar,
 * the hover and shown notifiers rebuild one layer each, and the position concerns the progress
 * line alone.
 */
#include "mini/mini_bar.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "mini/mini_player.hpp"
#include "playback/player_service.hpp"
#include "state/library_filter.hpp"
#include "theme/fx_theme.hpp"
#include "theme/window_root.hpp"
#include "ui/bar/now_playing_bar.hpp"
#include "ui/bar/seek_bar.hpp"
#include "ui/bar/seek_row.hpp"
#include "ui/books/book_now.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/play/shuffle_everything.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace mini {

using view::View;

namespace {

constexpr double kBarHeight = 68;
constexpr double kCover = 48;
constexpr double kCoverRadius = 6;
constexpr double kCoverGap = 12;
constexpr double kLineGap = 2;
constexpr double kProgress = 2;
constexpr double kEdge = 1;
// The share of the controls' width over which the window colour fades in, so that long text runs
// out softly under the buttons; at a width of 200 the fade takes 70.
constexpr double kFadeShare = 0.35;
constexpr base::Duration kFade{120};
const view::Insets kAreaPadding{10, 10, 12, 10};
const view::Insets kControlsPadding{28, 0, 6, 0};

/// The progress line's colours, left to right: the bar's seek ramp, so that the played part reads alike in the
/// main window, the tray's popover and here.
const std::vector<view::Gradient::Stop> kProgressStops{{0, ui::bar::kSeekRamp[0]},
                                                       {0.35, ui::bar::kSeekRamp[1]},
                                                       {0.68, ui::bar::kSeekRamp[2]},
                                                       {1.0, ui::bar::kSeekRamp[3]}};

/// What the bar shows of the player; it rebuilds only when this changes.
struct Now {
  std::optional<kz::Track> track;
  bool book = false;
  bool playing = false;
  std::string title;
  std::string line;
  // Compares each field, so one added here takes part in the rebuild decision by itself. The
  // playback position must stay out, or the whole bar would rebuild as it moves.
  friend bool operator==(const Now&, const Now&) = default;
};

// Takes the snapshot with its texts already chosen, so that the bar needs no fallbacks of its own.
// The second line is the book line, else the track's artist, else the program's name.
Now nowOf(const playback::PlayerService& player) {
  Now now{.track = player.current(), .book = player.book().has_value(), .playing = player.playing()};
  now.title = ui::audiobooks::BookNow::nowTitle(player).value_or("Nothing playing");
  now.line = ui::audiobooks::BookNow::nowBookLine(player).value_or("");
  // Trimmed before the next test, so an artist name of blanks alone also falls through to
  // "Kestrune".
  if (now.line.empty() && now.track) now.line = base::text::trimmed((*now.track)->artistName);
  if (now.line.empty()) now.line = "Kestrune";
  return now;
}

/// The 2 px line along the bottom, the played share of the gradient.
View progressLine(const std::shared_ptr<playback::PlayerService>& player) {
  return ui::bar::PlaybackProgress{
      .service = player,
      .builder = [](view::Context&, ui::bar::Micros position, ui::bar::Micros length) -> View {
        const double played = playedFraction(position, length);
        return view::LayoutBuilder{.builder = [played](view::Context&, const view::Constraints& c) -> View {
          // Without a bounded width there is nothing to take a share of, so the line shrinks to
          // nothing.
          const double width = c.boundedWidth() ? c.maxWidth : 0;
          // The gradient box keeps the full width and the box around it cuts it off at the played
          // share. At a width of 400 and 0.25 played, 100 px show the first quarter of the ramp;
          // sizing the gradient itself to 100 px would squeeze all its colours into them.
          return view::Box{
              .width = width,
              .height = kProgress,
              .align = view::Alignment::centerLeft(),
              .child = view::Box{.width = width * played,
                                 .height = kProgress,
                                 .clip = true,
                                 .child = view::Box{.width = width,
                                                    .height = kProgress,
                                                    .align = view::Alignment::centerLeft(),
                                                    .gradient = view::Gradient{.from = view::Alignment::centerLeft(),
                                                                               .to = view::Alignment::centerRight(),
                                                                               .stops = kProgressStops}}}};
        }};
      },
      // A movement smaller than one pixel of the bar's width changes nothing drawn.
      .step = [](ui::bar::Micros length) { return length / static_cast<int>(kMiniSize.width); }};
}

// The play, next and close buttons. The texts and icons come from the snapshot passed in, while
// the app state and the filter are fetched during the build.
struct Controls {
  std::shared_ptr<playback::PlayerService> player;
  Now now;
  view::Action onClose;
  View build(view::Context& c) const {
    const auto& fx = theme::fxOf(c);
    const auto app = c.service<app::AppState>();
    view::Action playPause;
    // Without a library the play action stays empty, even if a track is loaded.
    if (app && app->library()) {
      // The action holds the app state and the filter weakly, so a button still in the view tree
      // does not keep them alive; the player is held strongly.
      std::weak_ptr<app::AppState> weakApp = app;
      std::weak_ptr<state::LibraryFilter> weakFilter = c.service<state::LibraryFilter>();
      playPause = [player = player, weakApp, weakFilter, toasts = fx::toastHostOf(c)] {
        auto held = weakApp.lock();
        // The library is tested again, since it may have gone between the build and the tap.
        if (!held || !held->library()) return;
        // The filter is handed over as a function, so the selection is read when playPause asks
        // for it and not when the button was built. If the filter has gone, there is no selection.
        base::spawn(ui::play::playPause(
            player, held->library(),
            [weakFilter]() -> kz::LibraryFilter {
              auto filter = weakFilter.lock();
              return filter ? filter->selection() : std::nullopt;
            },
            toasts));
      };
    }
    // Empty without a current track. A book uses the same call, and only the icon and tooltip
    // change to "Forward 30 s", so that promise rests on what the player's next does for books.
    const view::Action next =
        now.track ? view::Action([player = player] { base::spawn(base::ignoringFailure(player->next())); }) : nullptr;
    const std::string playLabel = now.playing ? "Pause" : "Play";
    return view::Box{
        .padding = kControlsPadding,
        .gradient = view::Gradient{.from = view::Alignment::centerLeft(),
                                   .to = view::Alignment::centerRight(),
                                   .stops = {{0, fx.colors.window.withOpacity(0)}, {kFadeShare, fx.colors.window}}},
        .child = view::Row{.children = {fx::FxIconButton{.icon = fx::namedIcon(now.playing ? "pause" : "play"),
                                                         .onTap = playPause,
                                                         .tooltip = playLabel,
                                                         .box = 36,
                                                         .iconSize = 18,
                                                         .filled = true},
                                        view::Gap{4},
                                        fx::FxIconButton{.icon = fx::namedIcon(now.book ? "rotate-cw" : "skip-forward"),
                                                         .onTap = next,
                                                         .tooltip = now.book ? "Forward 30 s" : "Next",
                                                         .box = 32,
                                                         .iconSize = 18,
                                                         .color = fx.colors.text},
                                        fx::FxIconButton{.icon = fx::namedIcon("x"),
                                                         .onTap = onClose,
                                                         .tooltip = "Close mini player",
                                                         .box = 26,
                                                         .iconSize = 14,
                                                         .color = fx.colors.faint}},
                           .cross = view::CrossAxis::center}};
  }
};

}  // namespace

// The played share from 0 to 1, computed in whole milliseconds: 45 s of 180 s gives 0.25.
double playedFraction(std::chrono::microseconds position, std::chrono::microseconds length) {
  const auto lengthMs = std::chrono::duration_cast<std::chrono::milliseconds>(length).count();
  // Covers an unknown length of zero and also one under a millisecond, which the cast rounds down
  // to zero; both would otherwise divide by zero.
  if (lengthMs <= 0) return 0;
  const auto positionMs = std::chrono::duration_cast<std::chrono::milliseconds>(position).count();
  // A position past the end or before the start is held to the range, so the line is never wider
  // than the bar.
  return std::clamp(static_cast<double>(positionMs) / static_cast<double>(lengthMs), 0.0, 1.0);
}

View MiniPlayerBar::build(view::Context& c) const {
  const auto& fx = theme::fxOf(c);
  const auto player = c.service<playback::PlayerService>();
  if (!player) return View();
  // The player itself was fetched above without following it; this selection is what ties the bar
  // to its changes.
  const Now now = c.selectService<playback::PlayerService>([](playback::PlayerService& p) { return nowOf(p); });
  // Watched, not just fetched, because the cover and the play button depend on the library, which
  // can come or go while the bar stands.
  const auto app = c.watchService<app::AppState>();
  const auto library = app ? app->library() : nullptr;
  const auto art = ui::bar::artFor(library.get(), now.track ? &*now.track : nullptr);

  View cover = view::Box{.width = kCover,
                         .height = kCover,
                         .child = fx::FxArt{.uri = art, .radius = kCoverRadius, .icon = fx::namedIcon("eighth-note")}};
  View lines = view::Column{
      .children = {view::Text{now.title, fx.cardTitle.withColor(now.track ? fx.colors.text : fx.colors.muted),
                              view::kSingleLineLeft},
                   view::Gap{kLineGap}, view::Text{now.line, fx.rowSub, view::kSingleLineLeft}},
      .main = view::MainAxis::center,
      .cross = view::CrossAxis::start};
  // The closures below capture copies of the callbacks instead of this view, so they do not depend
  // on it still existing when a gesture arrives.
  auto may = mayDrag;
  auto start = dragStart;
  auto update = dragUpdate, end = dragEnd;
  // The whole area is one button for assistive technology: its label already speaks the title and
  // line, the cover is hidden from it, and a press does the same as a tap.
  View area = view::Gestures{
      .onTap = onTap,
      .onDragStart =
          [may, start](view::Point at) {
            if (may && may() && start) start(at);
          },
      .onDragUpdate =
          [may, update](view::Point, view::Point) {
            if (may && may() && update) update();
          },
      .onDragEnd =
          [end] {
            // Unlike start and update, the end does not ask mayDrag, so a drag under way is still
            // finished if dragging was forbidden meanwhile.
            if (end) end();
          },
      .child =
          view::Semantics{
              .role = view::Role::button,
              .label = now.track ? "Show Kestrune: " + now.title + ", " + now.line : "Show Kestrune",
              .onPress = onTap,
              .child = view::Box{.height = kBarHeight,
                                 .padding = kAreaPadding,
                                 .child = view::Row{.children = {view::Semantics{.hidden = true, .child = cover},
                                                                 view::Gap{kCoverGap}, view::Flexible{.child = lines}},
                                                    .cross = view::CrossAxis::center}}}};

  auto hovered = hover;
  auto onScreen = shown;
  // Listening here confines a hover change to this layer. The controls stay built at opacity 0,
  // which lets them fade out as well as in.
  View controls =
      view::Listen{.notifier = hovered, .builder = [hovered, player, now, close = onClose](view::Context&) -> View {
                     // Without a notifier the controls stay hidden.
                     const bool on = hovered && hovered->value();
                     return view::AnimatedOpacity{.opacity = on ? 1.0 : 0.0,
                                                  .duration = kFade,
                                                  .child = Controls{.player = player, .now = now, .onClose = close}};
                   }};
  // Later layers lie over earlier ones: the controls cover the text, and the progress line comes
  // last. The insets of kEdge keep them off the border.
  std::vector<View> layers = {area, view::Positioned{.top = kEdge, .right = kEdge, .bottom = kEdge, .child = controls}};
  if (now.track) {
    // Inside the hairline edge, which stays whole around the panel.
    layers.push_back(view::Positioned{
        .left = kEdge,
        .right = kEdge,
        .bottom = kEdge,
        .height = kProgress,
        .child = view::Listen{.notifier = onScreen, .builder = [onScreen, player](view::Context&) -> View {
                                // While the panel is off the screen, an empty box of the same
                                // height stands in, so no progress view follows the position
                                // unseen.
                                return onScreen && onScreen->value() ? progressLine(player)
                                                                     : View(view::Box{.height = kProgress});
                              }}});
  }
  // The region encloses all layers, so moving from the text onto a button does not count as
  // leaving and the controls stay.
  return view::MouseRegion{
      .onEnter =
          [hovered] {
            if (hovered) hovered->set(true);
          },
      .onExit =
          [hovered] {
            if (hovered) hovered->set(false);
          },
      // A hairline edge keeps the panel apart from a dark desktop behind it.
      .child = view::Box{.fill = fx.colors.window,
                         .border = {kEdge, fx.colors.border},
                         .child = view::Stack{.children = std::move(layers), .fit = view::StackFit::expand}}};
}

// Gives an empty view if the mini player has already gone. The handlers hold it weakly and lock it
// anew on each event, so the views neither extend its life nor reach it after its end.
View MiniPlayerWindow::build(view::Context&) const {
  auto weak = player;
  auto held = weak.lock();
  if (!held) return View();
  // Turns a function on the mini player into an action that does nothing once the player is gone;
  // the handlers that take an argument or return a value are written out instead.
  auto act = [weak](auto fn) -> view::Action {
    return [weak, fn] {
      if (auto self = weak.lock()) fn(*self);
    };
  };
  auto bar = MiniPlayerBar{.hover = held->hover(),
                           .shown = held->shown(),
                           .onTap = act([](MiniPlayer& p) { base::spawn(p.showApp()); }),
                           .onClose = act([](MiniPlayer& p) { p.dismiss(); }),
                           .mayDrag =
                               [weak] {
                                 auto self = weak.lock();
                                 return self && self->mayDrag();
                               },
                           .dragStart =
                               [weak](view::Point at) {
                                 if (auto self = weak.lock()) self->dragStart(at);
                               },
                           .dragUpdate = act([](MiniPlayer& p) { p.dragUpdate(); }),
                           .dragEnd = act([](MiniPlayer& p) { p.dragEnd(); })};
  return theme::TagSheetWindowRoot{.title = "Kestrune mini player",
                                   .child = view::KeyHandler{.onKey =
                                                                 [weak](const view::KeyEvent& event) {
                                                                   auto self = weak.lock();
                                                                   // With the mini player gone the answer is false, so
                                                                   // the key is not claimed as handled.
                                                                   return self && self->handleKey(event);
                                                                 },
                                                             .phase = view::KeyPhase::global,
                                                             .child = std::move(bar)}};
}

}  // namespace mini
