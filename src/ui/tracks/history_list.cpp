/*
 * Turns the library's stored plays into a scrolling list of day headings and rows. `build` takes
 * the player, app state and history as watched services, filters the plays through `shown`, then
 * flattens them into one sequence of headings and plays that a builder turns into views by index.
 * Row actions hold weak references to the library, player and history and lock them when used, so
 * the list keeps none of them alive. Day grouping, headings and clock times all go through
 * `localOf`, so they agree on the local time zone.
 */
#include "ui/tracks/history_list.hpp"

#include <ctime>
#include <langinfo.h>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/item_entries.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/tracks/track_menus.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::tracks {

using view::Box;
using view::View;

namespace {

// Size passed to `imageUri` for a row's artwork. Rows draw it at 36 or 28 a side, so one request
// size serves both heights.
constexpr int kArtSize = 72;
// Starts at Sunday because `dayLabel` indexes it with `c_encoding()`, where Sunday is 0.
constexpr std::array kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Takes milliseconds since the Unix epoch and drops the part below a second. `localtime_r` fills
// the caller's own struct, not the shared buffer that `localtime` uses.
std::tm localOf(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm out{};
  localtime_r(&seconds, &out);
  return out;
}

// The local calendar day, so plays at 23:59 and 00:01 fall on different days. `tm_year` counts
// from 1900 and `tm_mon` from 0: March 2026 arrives as 126 and 2 and becomes 2026 and 3.
std::chrono::year_month_day dayOf(std::int64_t ms) {
  const auto tm = localOf(ms);
  return std::chrono::year{tm.tm_year + 1900} / std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)} /
         std::chrono::day{static_cast<unsigned>(tm.tm_mday)};
}

/// Whether the locale writes times with a 12-hour clock.
bool twelveHours() {
  // Copied into a string because the buffer `nl_langinfo` returns may be overwritten by later
  // calls.
  const std::string format = nl_langinfo(T_FMT);
  // `%r` is the locale's full 12-hour time, `%I` and `%l` are 12-hour hours, and `%p` is the AM/PM
  // mark. One of them is enough.
  return format.find("%p") != std::string::npos || format.find("%r") != std::string::npos ||
         format.find("%I") != std::string::npos || format.find("%l") != std::string::npos;
}

// One play as a row. It draws only what it is given: `build` below resolves the art and supplies
// both actions.
struct Row {
  playback::Play play;
  bool dense = false;
  std::optional<std::string> art;
  view::Action onPlay;
  std::function<void(view::Point)> onMenu;

  View build(view::Context&) const {
    // The hover builder runs again as the pointer enters and leaves, so it holds its own copy of
    // the row and doesn't rely on `this`.
    const auto row = *this;
    return view::Hover{.builder = [row](view::Context& c, bool hovered) -> View {
      const auto& fx = theme::fxOf(c);
      const double side = row.dense ? 28 : 36;
      const auto& track = row.play.track;
      View texts = view::Column{
          .children = {view::Text{track->title, fx.rowTitle, view::kSingleLine},
                       view::Text{track->artistName, theme::makeStyle("Geist", 400, 12, 16, {.color = fx.colors.muted}),
                                  view::kSingleLine}},
          .main = view::MainAxis::center,
          .cross = view::CrossAxis::start};
      // The semantic press and the double tap share `onPlay`, and long press and secondary tap
      // share `onMenu`. Without hover the fill is the same colour at zero opacity, so the
      // animation fades only the opacity and passes through no other colour.
      return view::Semantics{
          .role = view::Role::button,
          .label = track->title,
          .onPress = row.onPlay,
          .child = view::Gestures{
              .onDoubleTap = row.onPlay,
              .onLongPress = row.onMenu,
              .onSecondaryTap = row.onMenu,
              .child = view::AnimatedBox{
                  .box = Box{.height = row.dense ? 40.0 : 52.0,
                             .padding = view::Insets::horizontal(row.dense ? 4 : 12),
                             .fill = hovered ? fx.colors.raised : fx.colors.raised.withOpacity(0),
                             .radius = 9,
                             .child =
                                 view::Row{.children = {Box{.width = side,
                                                            .height = side,
                                                            .child = fx::FxArt{.uri = row.art, .radius = 4}},
                                                        view::Gap{row.dense ? 8.0 : 10.0},
                                                        view::Expanded{.child = texts}, view::Gap{10},
                                                        fx::Mono{.text = HistoryList::timeOfDay(row.play.atMs),
                                                                 .size = 11.5,
                                                                 .color = fx.colors.faint,
                                                                 .weight = 500}},
                                           .cross = view::CrossAxis::center}},
                  .duration = fx.motion.hover}}};
    }};
  }
};

}  // namespace

std::vector<playback::Play> HistoryList::shown(const playback::PlayHistory* history,
                                               const playback::PlayerService* player,
                                               const core::CombinedBackend* library) {
  // Without a history or an open library there is nothing to list. A missing player only skips the
  // check for the current track.
  if (!history || !library) return {};
  auto plays = history->playsFor(library);
  if (!plays.empty() && player) {
    const auto current = player->currentEntry();
    // Only the front play can go. Earlier plays of the same track stay: with A playing, A, B, A
    // becomes B, A.
    if (current && current->track->id == plays.front().track->id) plays.erase(plays.begin());
  }
  return plays;
}

std::string HistoryList::dayLabel(std::chrono::year_month_day day, std::chrono::year_month_day today) {
  using std::chrono::sys_days;
  if (day == today) return "Today";
  // Adding a day to `sys_days` carries over month and year ends, so Dec 31 is "Yesterday" on Jan
  // 1.
  if (sys_days(day) + std::chrono::days(1) == sys_days(today)) return "Yesterday";
  const std::chrono::weekday weekday{sys_days(day)};
  std::string out = fmt::format("{}, {} {}", kWeekdays[weekday.c_encoding()],
                                kMonths[static_cast<unsigned>(day.month()) - 1], static_cast<unsigned>(day.day()));
  // March 3, 2026 reads "Tue, Mar 3" during 2026 and "Tue, Mar 3, 2026" from the next year on.
  if (day.year() != today.year()) out += fmt::format(", {}", static_cast<int>(day.year()));
  return out;
}

std::string HistoryList::timeOfDay(std::int64_t atMs) {
  const auto tm = localOf(atMs);
  if (!twelveHours()) return fmt::format("{:02}:{:02}", tm.tm_hour, tm.tm_min);
  // Hours 0 and 12 both show as 12: 00:07 gives "12:07 AM", 12:07 gives "12:07 PM" and 13:05 gives
  // "1:05 PM".
  const int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  return fmt::format("{}:{:02} {}", hour, tm.tm_min, tm.tm_hour < 12 ? "AM" : "PM");
}

View HistoryList::build(view::Context& context) const {
  auto player = context.watchService<playback::PlayerService>();
  auto appState = context.watchService<app::AppState>();
  auto history = context.watchService<playback::PlayHistory>();
  auto library = appState ? appState->library() : nullptr;
  const auto plays = shown(history.get(), player.get(), library.get());
  if (plays.empty())
    return fx::FxEmpty{.title = "Nothing played yet",
                       .message = "Tracks show here once they have played, newest first."};

  // Headings and plays in one sequence: a heading before each play of a new day.
  struct Item {
    // Each item sets exactly one of the two. The builder tests `day` first and otherwise reads
    // `play` without a check.
    std::optional<std::chrono::year_month_day> day;
    std::optional<playback::Play> play;
  };
  std::vector<Item> items;
  std::optional<std::chrono::year_month_day> last;
  for (const auto& play : plays) {
    const auto day = dayOf(play.atMs);
    // `last` starts empty and so differs from any day, which gives the first play a heading. Two
    // plays today and one yesterday make five items: heading, play, play, heading, play. Plays of
    // one day must be adjacent, or the day's heading would repeat.
    if (day != last) items.push_back({.day = day});
    last = day;
    items.push_back({.play = play});
  }
  const auto today = dayOf(base::wallMs());
  // `wide` restores the full row height only. The heading inset and the outer spacing still follow
  // `compact`.
  const bool dense = compact && !wide;
  const bool narrow = compact;
  const auto navigatorFor = navigator;
  const auto compactMenu = menuFor;
  std::weak_ptr<core::CombinedBackend> weakLibrary = library;
  std::weak_ptr<playback::PlayerService> weakPlayer = player;
  std::weak_ptr<playback::PlayHistory> weakHistory = history;
  auto builder = [items, today, dense, narrow, navigatorFor, compactMenu, weakLibrary, weakPlayer, weakHistory](
                     view::Context& c, std::size_t i) -> View {
    const auto& item = items[i];
    if (item.day) {
      return Box{
          .padding = view::Insets{.left = narrow ? 4.0 : 12.0, .top = i == 0 ? 6.0 : 16.0, .right = 12, .bottom = 6},
          .child = view::Row{.children = {view::Expanded{.child = fx::FxLabel{dayLabel(*item.day, today)}}}}};
    }
    const auto play = *item.play;
    // Locked once while the row is built, for its artwork and to decide whether it can play at
    // all. With the library gone, `onPlay` stays empty.
    auto held = weakLibrary.lock();
    view::Action onPlay;
    if (held) {
      onPlay = [weakLibrary, weakPlayer, track = play.track] {
        // Locked again on the press, since the library or the player may have gone away after the
        // row was built.
        auto lib = weakLibrary.lock();
        auto player = weakPlayer.lock();
        if (lib && player) base::spawn(player->playNow(lib, track));
      };
    }
    // Attached to the finished row by `withHandle` below, which lets the menu callback find the
    // row's element when it opens.
    view::Handle<> anchor;
    auto onMenu = [anchor, play, onPlay, navigatorFor, compactMenu, weakHistory](view::Point at) {
      auto* element = anchor.element();
      if (!element) return;
      fx::FxMenuEntry remove{.label = "Remove from history",
                             .icon = fx::crossIcon(),
                             .onTap =
                                 [weakHistory, play] {
                                   if (auto history = weakHistory.lock()) history->remove(play);
                                 },
                             .danger = true};
      // The fallback menu. A navigator takes precedence over `menuFor`, and each of the two menus
      // receives the remove entry as its tail.
      std::vector<fx::FxMenuEntry> entries{remove};
      if (!navigatorFor && compactMenu)
        entries = compactMenu(*element, play.track, {remove});
      else if (navigatorFor)
        entries =
            trackMenu(*element, play.track,
                      {.play = onPlay ? onPlay : view::Action([] {}), .navigator = navigatorFor, .tail = {remove}});
      base::spawn(fx::showFxMenu(*element, at, std::move(entries)));
    };
    return View(Row{.play = play,
                    .dense = dense,
                    .art = held && play.track->thumb ? held->imageUri(*play.track->thumb, kArtSize) : std::nullopt,
                    .onPlay = onPlay,
                    .onMenu = onMenu})
        .withHandle(anchor);
  };
  // Left, top, right, bottom.
  const view::Insets space = compact ? view::Insets{0, 2, 0, 8} : view::Insets{8, 8, 8, 16};
  return fx::SmoothWheel{.builder = [items, builder, space](view::Context&,
                                                            const std::shared_ptr<fx::SmoothWheelController>& wheel) {
    // The sides pad the scroll view from outside, while top and bottom space are pieces inside it
    // and scroll with the rows. The controller has to be the one `SmoothWheel` hands in, which
    // links the wheel to this scroll view.
    return View(Box{.padding = view::Insets{.left = space.left, .right = space.right},
                    .child = view::Scroll{.segments = {view::Piece{.child = Box{.height = space.top}},
                                                       view::VariableItems{.count = items.size(), .builder = builder},
                                                       view::Piece{.child = Box{.height = space.bottom}}},
                                          .controller = wheel}});
  }};
}

}  // namespace ui::tracks
