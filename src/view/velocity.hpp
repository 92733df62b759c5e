// A pointer's speed as a drag lets go: fed the positions of the drag, it answers how fast the pointer moved over
// its last 100 ms, so that what the drag moved can fling on. On the replaceable clock. UI thread only.
#pragma once

#include <deque>
#include <utility>

#include "base/clock.hpp"
#include "view/geometry.hpp"

namespace view {

class VelocityTracker {
 public:
  static constexpr base::Duration kWindow{100};

  void reset() { samples_.clear(); }
  /// The pointer is at `position` now.
  void add(Point position);
  /// Logical pixels a second over the last 100 ms of movement; none when the pointer rested that long.
  Point velocity() const;

 private:
  std::deque<std::pair<base::TimePoint, Point>> samples_;
};

}  // namespace view
