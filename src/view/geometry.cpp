/*
 * Prints points, sizes and rectangles as short readable text on a stream, with the size written as
 * width, x and height.
 */
#include "view/geometry.hpp"

#include <ostream>

namespace view {

std::ostream& operator<<(std::ostream& out, Point p) { return out << '(' << p.x << ", " << p.y << ')'; }
std::ostream& operator<<(std::ostream& out, Size s) { return out << s.width << "x" << s.height; }
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << '(' << r.x << ", " << r.y << ", " << r.width << "x" << r.height << ')';
}

}  // namespace view
