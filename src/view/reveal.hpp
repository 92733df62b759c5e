// Bringing a view into sight: every viewport around it scrolls as little as needed for the whole view to show, below
// the headers pinned at the viewport's start. The stage does it for each view the keyboard focuses; assistive
// technology asks for it of a node it reads.
#pragma once

#include <optional>

#include "view/core.hpp"

namespace view {

/// Scrolls the viewports around `element`, the innermost first; animated unless the desktop asks for less motion.
void revealOnScreen(Element& element, bool animate);
/// Scrolls the viewports around `element` as `revealOnScreen` does, for `global` (a rectangle in window
/// coordinates) in place of the element's own: a place in a lazy list whose item is not built yet.
void revealOnScreen(Element& element, Rect global, bool animate);
/// The window rectangle of the innermost vertical viewport around `element`, if any.
std::optional<Rect> viewportAround(const Element& element);
/// The innermost vertical viewport around `element`, if any.
Element* scrollAround(const Element& element);
/// The segment of a viewport that `element` lies in (the list or grid whose item it is, the innermost), if any.
Element* segmentAround(const Element& element);

}  // namespace view
