// When the tray popover hides: the timing of a popover opened by a click (focused, hidden once it has lost the
// focus for a moment, or turned into a hover popover when the focus never comes) and of one opened by hovering
// (hidden once the pointer has been away from it and the icon for a moment). Plain state over times passed in, so
// that it is driven without a window or a clock.
#pragma once

#include <optional>

#include "base/clock.hpp"

namespace tray {

/// How the popover is open: not at all, for a pointer resting on the icon, or for a click.
enum class PopoverMode { hidden, hover, click };
/// What a watch tick asks of the popover.
enum class PopoverStep { none, hide, watchPointer };

class PopoverWatch {
 public:
  /// After having had the focus, the popover hides once it has been without it this long.
  base::Duration focusGrace{140};
  /// A hover popover hides once the pointer has been away this long.
  base::Duration pointerGrace{400};
  /// A click popover that has not had the focus this long becomes a hover popover.
  base::Duration focusWait{400};

  /// A new opening in `mode`; answers its generation.
  int open(PopoverMode mode);
  /// Whether the opening of `generation` is still the one shown.
  bool wanted(int generation) const { return mode_ != PopoverMode::hidden && generation == generation_; }
  /// A click on the icon: false when the popover is hidden; otherwise it becomes a click popover, true.
  bool click();
  /// True when it was open.
  bool hide();
  void watchFocus(base::TimePoint now);
  void watchPointer() { pointerAwaySince_.reset(); }
  PopoverStep focusTick(base::TimePoint now, bool focused);
  PopoverStep pointerTick(base::TimePoint now, bool inside);

  PopoverMode mode() const { return mode_; }
  int generation() const { return generation_; }

 private:
  PopoverMode mode_ = PopoverMode::hidden;
  int generation_ = 0;
  std::optional<base::TimePoint> focusWatchStart_;
  bool hadFocus_ = false;
  std::optional<base::TimePoint> focusLostSince_;
  std::optional<base::TimePoint> pointerAwaySince_;
};

}  // namespace tray
