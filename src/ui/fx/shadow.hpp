// Shadows as the kit's design states them (a blur radius, as style sheets write it) turned into the canvas's
// blurred shadows (a standard deviation).
#pragma once

#include "view/canvas.hpp"

namespace fx {

inline view::Shadow boxShadow(view::Color color, view::Point offset, double blurRadius, double spread = 0) {
  return {.color = color, .offset = offset, .blur = blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0, .spread = spread};
}

}  // namespace fx
