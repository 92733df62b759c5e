#include "view/sight.hpp"

#include <vector>

#include "view/paint.hpp"
#include "view/stage.hpp"

namespace view {

namespace {

/// True for a group painted at no opacity: nothing below it shows.
bool paintsNothing(const Element& element) {
  const auto* opacity = element.view().as<Opacity>();
  return opacity && opacity->opacity <= 0;
}

}  // namespace

Sight Sight::ofWindow(const Stage& stage) {
  Sight sight;
  sight.area_ = Rect::of({}, stage.windowSize());
  return sight;
}

Matrix Sight::toWindow(const Element& element) const {
  return element.parent() ? parentToWindow_ * element.parent()->childTransform(element) : Matrix{};
}

Rect Sight::paintedArea(const Element& element) const {
  if (!element.hasSize()) return {};
  return toWindow(element).apply(element.visualRect());
}

Sight Sight::below(const Element& element) const {
  Sight sight;
  const Rect area = paintedArea(element);
  // An element that clips its children paints no further than its own box, so what it paints is also the clip it
  // sets for what lies below it.
  sight.area_ = area_.intersected(area);
  // Below what paints nothing, or what clips to no area at all (a header folded away), nothing is painted.
  sight.paints_ = paints_ && !paintsNothing(element) && !area.empty();
  sight.parentToWindow_ = toWindow(element);
  return sight;
}

bool Sight::painted(const Element& element) const {
  return paints_ && !paintsNothing(element) && !paintedArea(element).empty();
}

bool Sight::onScreen(const Element& element) const {
  return painted(element) && paintedArea(element).intersects(area_);
}

Sight sightAbove(const Element& element) {
  std::vector<const Element*> above;
  for (const Element* e = element.parent(); e; e = e->parent()) above.push_back(e);
  Sight sight = Sight::ofWindow(element.stage());
  for (auto it = above.rbegin(); it != above.rend(); ++it) sight = sight.below(**it);
  return sight;
}

}  // namespace view
