/*
 * Stores each changed value before emitting its signal, so that listeners read the new one.
 */
#include "view/surroundings.hpp"

#include <cmath>

#include "view/core.hpp"
#include "view/stage.hpp"

namespace view {

Surroundings& Surroundings::of(Stage& stage) { return stage.slot<Surroundings>(); }

Surroundings& Surroundings::of(Context& context) { return of(context.stage()); }

void Surroundings::setResumed(bool resumed) {
  if (resumed == resumed_) return;
  resumed_ = resumed;
  resumedSignal_.emit();
}

void Surroundings::setTextScale(double scale) {
  // The negated test also catches NaN, for which `scale > 0` is false.
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  if (scale == textScale_) return;
  textScale_ = scale;
  textScaleSignal_.emit();
}

}  // namespace view
