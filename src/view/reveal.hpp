// Bringing a view into sight: every viewport around it scrolls as little as needed for the whole view to show, below
// the headers pinned at the viewport's start. The stage does it for each view the keyboard focuses; assistive
// technology asks for it of a node it reads.
#pragma once

#include "view/core.hpp"

namespace view {

/// Scrolls the viewports around `element`, the innermost first; animated unless the desktop asks for less motion.
void revealOnScreen(Element& element, bool animate);

}  // namespace view
