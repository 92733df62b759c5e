#include "view/surroundings.hpp"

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

}  // namespace view
