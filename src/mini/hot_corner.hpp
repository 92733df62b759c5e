// The hot corner of the auto mini player: the pointer resting in the screen's corner square for a moment brings
// the mini player out, and leaving the region it stands in lets it go again. Plain state over times passed in.
#pragma once

#include <optional>

#include "base/clock.hpp"

namespace mini {

/// What a tick of the watch found.
enum class HotCornerEvent { none, entered, left };

class HotCornerWatch {
 public:
  /// How long the pointer must rest in the corner.
  base::Duration dwell{200};

  /// The pointer is `inside` the corner (or, once triggered, the region of the mini player) at `now`.
  HotCornerEvent tick(base::TimePoint now, bool inside);
  /// After a dismiss: the corner triggers again only once the pointer has left it.
  void disarm() { armed_ = false; }
  void reset();

  bool triggered() const { return triggered_; }
  bool armed() const { return armed_; }

 private:
  std::optional<base::TimePoint> since_;
  bool triggered_ = false;
  bool armed_ = true;
};

}  // namespace mini
