// Following the playback position without rebuilding what surrounds it: PlaybackProgress rebuilds only the view
// its builder gives on each position report, and SeekRow lays a seek bar between the elapsed and the remaining
// time, bound to the player service (while a book plays: to the current chapter). UI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "ui/bar/seek_bar.hpp"
#include "ui/fx/value_notifier.hpp"
#include "view/core.hpp"

namespace playback {
class PlayerService;
}

namespace ui::bar {

/// The least width of a time label.
inline constexpr double kTimeSlotMin = 38;
/// The space between a time label and the bar.
inline constexpr double kTimeGap = 10;

/// The track length the progress views use: what the player reports, else the current entry's own duration, else 0.
Micros lengthNow(const playback::PlayerService& service);

/// Rebuilds `builder` with the position and the track length whenever the player reports a position (and when the
/// track or its length changes), never the views around it.
struct PlaybackProgress {
  std::shared_ptr<playback::PlayerService> service;
  std::function<view::View(view::Context&, Micros position, Micros length)> builder;
  /// The position shown until the first report; none: the player's position when the view starts.
  std::optional<Micros> initialPosition;
  /// The smallest movement worth showing for a track of that length (the time one pixel of a bar stands for, at
  /// most a second); a report that moves less than that rebuilds nothing. None: every report rebuilds.
  std::function<Micros(Micros length)> step;
  std::shared_ptr<view::StateBase> createState() const;
};

/// A shared true/false value, for a row that follows the position only while its surface is open.
using LiveFlag = fx::ValueNotifier<bool>;

/// The elapsed time, the seek bar and the remaining time of the playing track; while a book plays, of its chapter.
struct SeekRow {
  std::shared_ptr<playback::PlayerService> service;
  /// Follows the position only while true (a popover passes one that is true while it is open); none: always.
  std::shared_ptr<const LiveFlag> live;

  /// The bar between the two labels for `position` of `length`; the book row lays its own bar out with it.
  static view::View layout(view::Context& context, Micros position, view::View bar, Micros length);
  /// The same with the label width given, worked out once for the length by the caller.
  static view::View layout(view::Context& context, Micros position, view::View bar, Micros length, double slot);
  /// The width of one time label for a track `length` long: "-" and its time with every digit a 0, in the mono
  /// face at 11 px, raised to the next whole pixel and at least 38, so the labels never jitter.
  static double slotWidth(Micros length);

  view::View build(view::Context& context) const;
};

/// The seek row of a playing book: the position in the current chapter (in the whole book when it has one), and
/// a bar that seeks within the book.
struct BookSeekRow {
  std::shared_ptr<playback::PlayerService> service;
  std::shared_ptr<const LiveFlag> live;
  view::View build(view::Context& context) const;
};

}  // namespace ui::bar
