/*
 * Reports entered after an unbroken stay of the dwell time, then left on the first sample outside.
 */
#include "mini/hot_corner.hpp"

namespace mini {

HotCornerEvent HotCornerWatch::tick(base::TimePoint now, bool inside) {
  if (!inside) {
    since_.reset();
    armed_ = true;
    if (!triggered_) return HotCornerEvent::none;
    triggered_ = false;
    return HotCornerEvent::left;
  }
  if (!armed_ || triggered_) return HotCornerEvent::none;
  if (!since_) since_ = now;
  // With a dwell of 200, samples inside at 0, 150 and 210 give none, none, entered.
  if (now - *since_ < dwell) return HotCornerEvent::none;
  triggered_ = true;
  return HotCornerEvent::entered;
}

void HotCornerWatch::reset() {
  since_.reset();
  triggered_ = false;
  armed_ = true;
}

}  // namespace mini
