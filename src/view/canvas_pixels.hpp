// What the canvas's painting shares between its sources (shapes, images and groups in one; shadows and frosted
// backdrops in the other): colours and rounded shapes set on the drawing context, and whether, and where, a picture
// drawn under the current transform lands on whole pixels of the surface. Only the canvas includes it.
#pragma once

#include <cairo.h>

#include "view/color.hpp"
#include "view/geometry.hpp"
#include "view/path.hpp"

namespace view::detail {

void setColor(cairo_t* cr, Color c);
/// Makes a rectangle with these corners the current path (a plain rectangle when none is rounded).
void traceRounded(cairo_t* cr, const Rect& r, const Radii& radii);
/// Whether a picture of `perUnitX` by `perUnitY` pixels per unit of the current user space maps one to one onto
/// the pixels of the surface being painted (no rotation, no scaling on the way).
bool oneToOne(cairo_t* cr, double perUnitX, double perUnitY);
/// The point of user space nearest to `p` that lies on a corner of the surface's pixels. A picture that maps one
/// to one (see `oneToOne`) drawn from there is copied; from anywhere else it is resampled, which costs many times
/// more for what is a blur of less than a pixel.
Point onWholePixels(cairo_t* cr, Point p);

}  // namespace view::detail
