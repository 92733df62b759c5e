// The play history of the open library, newest first under day headings ("Today", "Yesterday", "Tue, Mar 3"),
// without the track playing now at its top. A double click plays a track again; its menu removes that one play.
// Drawn anew from the history whenever it, the player or the sources change. UI thread only.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "playback/play_history.hpp"
#include "ui/tracks/track_list.hpp"
#include "view/core.hpp"

namespace core {
class CombinedBackend;
}

namespace ui::tracks {

struct HistoryList {
  /// Where pages opened from a row's menu go; with it rows offer the whole track menu.
  NavigatorFor navigator;
  /// Without a navigator: the menu of a row's track, ending with `tail` (its "Remove from history"); none: that
  /// entry alone.
  std::function<std::vector<fx::FxMenuEntry>(view::Context&, const kz::Track&, std::vector<fx::FxMenuEntry> tail)>
      menuFor;
  /// Denser spacing for narrow places.
  bool compact = false;
  /// The place is wide after all: rows keep their full height.
  bool wide = false;

  /// The plays listed: the library's plays without the newest when it is the track playing now.
  static std::vector<playback::Play> shown(const playback::PlayHistory* history, const playback::PlayerService* player,
                                           const core::CombinedBackend* library);
  /// "Today", "Yesterday", else the abbreviated weekday, month and day, with the year when it is not `today`'s.
  static std::string dayLabel(std::chrono::year_month_day day, std::chrono::year_month_day today);
  /// The local time of day of a play: "14:05", or "2:05 PM" where the system shows 12-hour times.
  static std::string timeOfDay(std::int64_t atMs);

  view::View build(view::Context& context) const;
};

}  // namespace ui::tracks
