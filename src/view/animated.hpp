// Implicit animations: views that move to their new look over a duration when rebuilt with new values, and
// cross-fades between children. Under the desktop's reduce-motion setting they change at once.
#pragma once

#include <functional>

#include "base/clock.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/core.hpp"

namespace view {

/// A number that glides to each new `value`; the builder gets the value of the moment.
struct AnimatedValue {
  double value = 0;
  base::Duration duration{200};
  Curve curve = curves::easeOut;
  std::function<View(Context&, double)> builder;
  std::shared_ptr<StateBase> createState() const;
};

/// A box whose fill, border colour, radius, padding and fixed size glide to new values.
struct AnimatedBox {
  Box box;
  base::Duration duration{120};
  Curve curve = curves::easeOut;
  std::shared_ptr<StateBase> createState() const;
};

/// The child's opacity glides to each new value.
struct AnimatedOpacity {
  double opacity = 1;
  base::Duration duration{200};
  Curve curve = curves::easeOut;
  View child;
  std::shared_ptr<StateBase> createState() const;
};

/// When the child changes (by type or key), the old one fades out while the new one fades in.
struct CrossFade {
  View child;
  base::Duration duration{200};
  Curve curve = curves::easeOut;
  std::shared_ptr<StateBase> createState() const;
};

/// The box `t` of the way from `a` to `b` (colours, radius, padding, margin and fixed sizes; the rest from `b`).
Box lerp(const Box& a, const Box& b, double t);

}  // namespace view
