// A child shown at its own height, where a change of that height glides over a short time instead of jumping;
// meanwhile the child is clipped to the height of the moment.
#pragma once

#include <memory>

#include "base/clock.hpp"
#include "view/animation.hpp"
#include "view/core.hpp"

namespace sources {

struct GlideHeight {
  view::View child;
  base::Duration duration{180};
  view::Curve curve = view::curves::easeOut;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace sources
