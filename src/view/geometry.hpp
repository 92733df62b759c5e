// Plain geometry values of the view layer: sizes, points, rectangles, insets, constraints and transforms.
#pragma once

#include <algorithm>
#include <cmath>
#include <iosfwd>
#include <limits>

namespace view {

// Means "no limit" as a maximum in Constraints; a side counts as bounded when its maximum is below
// this.
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Point {
  double x = 0;
  double y = 0;
  friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr bool operator==(Point, Point) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  // A negative side counts as empty too, so a size that was reduced too far needs no check of its
  // own.
  constexpr bool empty() const { return width <= 0 || height <= 0; }
  friend constexpr bool operator==(Size, Size) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  static constexpr Rect of(Point origin, Size size) { return {origin.x, origin.y, size.width, size.height}; }
  constexpr double left() const { return x; }
  constexpr double top() const { return y; }
  constexpr double right() const { return x + width; }
  constexpr double bottom() const { return y + height; }
  constexpr Point origin() const { return {x, y}; }
  constexpr Size size() const { return {width, height}; }
  constexpr Point center() const { return {x + width / 2, y + height / 2}; }
  constexpr bool empty() const { return width <= 0 || height <= 0; }
  // The left and top edges belong to the rectangle, the right and bottom ones do not, so a point
  // on the edge two neighbours share falls in only one of them.
  constexpr bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }
  // Rectangles that merely touch do not intersect, and an empty one intersects nothing.
  constexpr bool intersects(const Rect& o) const {
    return !empty() && !o.empty() && o.x < right() && x < o.right() && o.y < bottom() && y < o.bottom();
  }
  /// True when all of `o` lies inside this rectangle.
  constexpr bool covers(const Rect& o) const {
    // Edges may coincide. Emptiness is not considered: an empty rectangle counts as covered only
    // if its position lies within the bounds.
    return o.x >= x && o.y >= y && o.right() <= right() && o.bottom() <= bottom();
  }
  constexpr Rect translated(Point d) const { return {x + d.x, y + d.y, width, height}; }
  // A negative d shrinks the rectangle and can take its size below zero: a width of 10 with d = -6
  // becomes -2, which empty() reports.
  constexpr Rect inflated(double d) const { return {x - d, y - d, width + 2 * d, height + 2 * d}; }
  Rect united(const Rect& o) const {
    // An empty side is left out, whatever its position. A default Rect can thus start a running
    // union without pulling the bounds to (0, 0).
    if (empty()) return o;
    if (o.empty()) return *this;
    const double l = std::min(x, o.x), t = std::min(y, o.y);
    return {l, t, std::max(right(), o.right()) - l, std::max(bottom(), o.bottom()) - t};
  }
  Rect intersected(const Rect& o) const {
    const double l = std::max(x, o.x), t = std::max(y, o.y);
    const double r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    // Without a real overlap the result is the default rectangle at the origin; it keeps no trace
    // of where the two were.
    if (r <= l || b <= t) return {};
    return {l, t, r - l, b - t};
  }
  /// The smallest rectangle of whole pixels that covers this one.
  Rect roundedOut() const {
    // The right and bottom edges are rounded, not the size: x = 1.5 with width 2 ends at 3.5, so
    // the result runs from 1 to 4 with width 3. Rounding the width alone would give 2 and miss the
    // last pixel.
    const double l = std::floor(x), t = std::floor(y);
    return {l, t, std::ceil(right()) - l, std::ceil(bottom()) - t};
  }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

/// Space on the four sides of a box.
struct Insets {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  static constexpr Insets all(double v) { return {v, v, v, v}; }
  static constexpr Insets horizontal(double v) { return {v, 0, v, 0}; }
  static constexpr Insets vertical(double v) { return {0, v, 0, v}; }
  static constexpr Insets symmetric(double h, double v) { return {h, v, h, v}; }
  constexpr double width() const { return left + right; }
  constexpr double height() const { return top + bottom; }
  friend constexpr Insets operator+(Insets a, Insets b) {
    return {a.left + b.left, a.top + b.top, a.right + b.right, a.bottom + b.bottom};
  }
  friend constexpr bool operator==(const Insets&, const Insets&) = default;
};

/// Where a child sits in a larger box: -1 is the start edge, 0 the centre, 1 the end edge.
struct Alignment {
  double x = 0;
  double y = 0;

  static constexpr Alignment topLeft() { return {-1, -1}; }
  static constexpr Alignment topCenter() { return {0, -1}; }
  static constexpr Alignment topRight() { return {1, -1}; }
  static constexpr Alignment centerLeft() { return {-1, 0}; }
  static constexpr Alignment center() { return {0, 0}; }
  static constexpr Alignment centerRight() { return {1, 0}; }
  static constexpr Alignment bottomLeft() { return {-1, 1}; }
  static constexpr Alignment bottomCenter() { return {0, 1}; }
  static constexpr Alignment bottomRight() { return {1, 1}; }
  /// The offset of a child of size `inner` within a box of size `outer`.
  constexpr Point place(Size outer, Size inner) const {
    // Adding 1 and halving turns -1, 0 and 1 into 0, a half and 1 of the spare room: 40 inside 100
    // lands at 0, 30 or 60. A child larger than the box gets a negative offset, so a centred one
    // sticks out equally on both sides.
    return {(outer.width - inner.width) * (x + 1) / 2, (outer.height - inner.height) * (y + 1) / 2};
  }
  friend constexpr bool operator==(Alignment, Alignment) = default;
};

/// The sizes a parent allows its child; the child picks one within them.
struct Constraints {
  double minWidth = 0;
  double maxWidth = kInfinity;
  double minHeight = 0;
  double maxHeight = kInfinity;

  // Minimum and maximum are equal, which leaves the child no choice of size.
  static constexpr Constraints tight(Size s) { return {s.width, s.width, s.height, s.height}; }
  static constexpr Constraints loose(Size s) { return {0, s.width, 0, s.height}; }
  constexpr bool boundedWidth() const { return maxWidth < kInfinity; }
  constexpr bool boundedHeight() const { return maxHeight < kInfinity; }
  // Drops the minimums and keeps the maximums, so a child may be smaller than its parent has to
  // be.
  constexpr Constraints loosened() const { return {0, maxWidth, 0, maxHeight}; }
  Size constrain(Size s) const {
    // std::clamp requires a lower bound no greater than the upper one. Raising the maximum to the
    // minimum ensures that, and lets the minimum win when the two conflict.
    return {std::clamp(s.width, minWidth, std::max(minWidth, maxWidth)),
            std::clamp(s.height, minHeight, std::max(minHeight, maxHeight))};
  }
  /// The biggest size allowed, with unbounded sides falling back to the smallest.
  Size biggest() const { return {boundedWidth() ? maxWidth : minWidth, boundedHeight() ? maxHeight : minHeight}; }
  Size smallest() const { return {minWidth, minHeight}; }
  Constraints deflated(const Insets& in) const {
    const double w = in.width(), h = in.height();
    // Neither bound goes below zero, and the maximum never below the minimum: 50 to 100 less
    // insets of 60 gives 0 to 40, less 120 gives 0 to 0. An infinite maximum stays infinite.
    const double minW = std::max(0.0, minWidth - w), minH = std::max(0.0, minHeight - h);
    return {minW, std::max(minW, maxWidth - w), minH, std::max(minH, maxHeight - h)};
  }
  /// These constraints narrowed to lie within `outer`.
  Constraints enforced(const Constraints& outer) const {
    // Both bounds are moved into the outer range, so the outer limits win: 50 to 200 within 80 to
    // 120 becomes 80 to 120, and 10 to 20 becomes 80 to 80.
    auto c = [](double v, double lo, double hi) { return std::clamp(v, lo, std::max(lo, hi)); };
    return {c(minWidth, outer.minWidth, outer.maxWidth), c(maxWidth, outer.minWidth, outer.maxWidth),
            c(minHeight, outer.minHeight, outer.maxHeight), c(maxHeight, outer.minHeight, outer.maxHeight)};
  }
  friend constexpr bool operator==(const Constraints&, const Constraints&) = default;
};

/// A 2-D affine transform: x' = xx·x + xy·y + x0, y' = yx·x + yy·y + y0.
struct Matrix {
  // The order is x0 and y0 last, and before them the factors of x (xx, yx), then those of y (xy,
  // yy). The brace initialisers below depend on it. The defaults are the identity.
  double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;

  static constexpr Matrix translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
  static constexpr Matrix scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // A positive angle turns the x axis towards the y axis, which is clockwise where y grows
  // downwards.
  static Matrix rotation(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
  }
  /// This transform applied after `inner` (so `inner` acts first).
  constexpr Matrix operator*(const Matrix& inner) const {
    // Order matters: translation(10, 0) * scaling(2, 2) takes x = 3 to 16, while the factors
    // swapped take it to 26.
    return {xx * inner.xx + xy * inner.yx, yx * inner.xx + yy * inner.yx,      xx * inner.xy + xy * inner.yy,
            yx * inner.xy + yy * inner.yy, xx * inner.x0 + xy * inner.y0 + x0, yx * inner.x0 + yy * inner.y0 + y0};
  }
  constexpr Point apply(Point p) const { return {xx * p.x + xy * p.y + x0, yx * p.x + yy * p.y + y0}; }
  constexpr double determinant() const { return xx * yy - xy * yx; }
  constexpr bool invertible() const { return determinant() != 0; }
  constexpr Matrix inverted() const {
    // The determinant is a divisor, so invertible() must hold before this is called.
    const double d = determinant();
    const double ixx = yy / d, ixy = -xy / d, iyx = -yx / d, iyy = xx / d;
    // The new offset is the old one sent through the inverse factors and negated: x' = 2x + 10
    // inverts to a factor of 0.5 and an offset of -5, which takes 16 back to 3.
    return {ixx, iyx, ixy, iyy, -(ixx * x0 + ixy * y0), -(iyx * x0 + iyy * y0)};
  }
  // The comparison is exact, and the identity counts as a translation by zero.
  constexpr bool isTranslation() const { return xx == 1 && yy == 1 && xy == 0 && yx == 0; }
  /// The bounding box of a rectangle after this transform.
  Rect apply(const Rect& r) const {
    // All four corners are needed, since a rotation or a negative scale can make any of them the
    // outermost. A quarter turn of a 4x2 rectangle at the origin gives about (-2, 0, 2x4).
    const Point a = apply(r.origin()), b = apply(Point{r.right(), r.y}), c = apply(Point{r.x, r.bottom()}),
                d = apply(Point{r.right(), r.bottom()});
    const double l = std::min({a.x, b.x, c.x, d.x}), t = std::min({a.y, b.y, c.y, d.y});
    return {l, t, std::max({a.x, b.x, c.x, d.x}) - l, std::max({a.y, b.y, c.y, d.y}) - t};
  }
  friend constexpr bool operator==(const Matrix&, const Matrix&) = default;
};

/// Written as test failures and logs show them: "(x, y)", "wxh", "(x, y, wxh)".
std::ostream& operator<<(std::ostream& out, Point p);
std::ostream& operator<<(std::ostream& out, Size s);
std::ostream& operator<<(std::ostream& out, const Rect& r);

}  // namespace view
