/*
 * Decides from the times passed in whether an open popover stays, hides or changes mode. After
 * open, a click popover is driven by watchFocus and then focusTick, a hover popover by
 * pointerTick; each tick answers none outside its own mode. The "since" marks are set at the first
 * tick that finds the focus or pointer missing and cleared when it returns.
 */
#include "tray/popover_watch.hpp"

namespace tray {

int PopoverWatch::open(PopoverMode mode) {
  mode_ = mode;
  focusLostSince_.reset();
  return ++generation_;
}

bool PopoverWatch::click() {
  focusLostSince_.reset();
  if (mode_ == PopoverMode::hidden) return false;
  mode_ = PopoverMode::click;
  return true;
}

bool PopoverWatch::hide() {
  const bool wasOpen = mode_ != PopoverMode::hidden;
  mode_ = PopoverMode::hidden;
  hadFocus_ = false;
  focusWatchStart_.reset();
  focusLostSince_.reset();
  pointerAwaySince_.reset();
  return wasOpen;
}

void PopoverWatch::watchFocus(base::TimePoint now) {
  focusWatchStart_ = now;
  hadFocus_ = false;
  focusLostSince_.reset();
}

PopoverStep PopoverWatch::focusTick(base::TimePoint now, bool focused) {
  if (mode_ != PopoverMode::click) return PopoverStep::none;
  if (focused) {
    hadFocus_ = true;
    focusLostSince_.reset();
    return PopoverStep::none;
  }
  if (hadFocus_) {
    // With a grace of 140, focus first found missing at 1000 gives none at 1139 and hide at 1140;
    // a focused tick in between starts the count anew.
    if (!focusLostSince_) focusLostSince_ = now;
    return now - *focusLostSince_ < focusGrace ? PopoverStep::none : PopoverStep::hide;
  }
  // The wait ends strictly after focusWait: 400 still waits, 401 does not.
  if (now - focusWatchStart_.value_or(now) <= focusWait) return PopoverStep::none;
  // The desktop never gave it the focus: the pointer decides instead.
  mode_ = PopoverMode::hover;
  pointerAwaySince_.reset();
  return PopoverStep::watchPointer;
}

PopoverStep PopoverWatch::pointerTick(base::TimePoint now, bool inside) {
  if (mode_ != PopoverMode::hover) return PopoverStep::none;
  if (inside) {
    pointerAwaySince_.reset();
    return PopoverStep::none;
  }
  if (!pointerAwaySince_) pointerAwaySince_ = now;
  return now - *pointerAwaySince_ < pointerGrace ? PopoverStep::none : PopoverStep::hide;
}

}  // namespace tray
