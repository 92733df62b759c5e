// Touchpad pinches: a window hands each step of a two-finger pinch to the innermost PinchListener under the fingers.
#pragma once

#include <functional>
#include <memory>

#include "view/core.hpp"

namespace view {

class Stage;

/// Where a pinch is: its fingers came down, spread or closed, or lifted.
enum class PinchPhase { begin, update, end };

struct PinchListener {
  Action onStart;
  /// How far the fingers spread since the pinch began: 1 at its start, 2 twice as far apart.
  std::function<void(double scale)> onUpdate;
  Action onEnd;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// One step of a pinch at `position` (window coordinates) to the listener under it; false when none takes it.
bool dispatchPinch(Stage& stage, Point position, PinchPhase phase, double scale);

}  // namespace view
