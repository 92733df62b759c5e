// The program's one page transition: the new page rises 2% and fades in while the page it covers shrinks a
// little under a panel-coloured cover.
#pragma once

#include "view/navigator.hpp"

namespace theme {

/// For every navigator of the program; the route gives the length, this gives the motion.
view::TransitionBuilder fxPageTransition();

}  // namespace theme
