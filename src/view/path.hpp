// Paths of lines and curves for the canvas to fill, stroke or clip to, built step by step or read from SVG path
// data, and the corner radii of rounded rectangles. Plain values; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "view/geometry.hpp"

namespace view {

/// Corner radii of a rounded rectangle.
struct Radii {
  double topLeft = 0;
  double topRight = 0;
  double bottomRight = 0;
  double bottomLeft = 0;

  static constexpr Radii all(double r) { return {r, r, r, r}; }
  static constexpr Radii left(double r) { return {r, 0, 0, r}; }
  static constexpr Radii right(double r) { return {0, r, r, 0}; }
  static constexpr Radii top(double r) { return {r, r, 0, 0}; }
  static constexpr Radii bottom(double r) { return {0, 0, r, r}; }
  constexpr bool zero() const { return topLeft <= 0 && topRight <= 0 && bottomRight <= 0 && bottomLeft <= 0; }
  friend constexpr bool operator==(const Radii&, const Radii&) = default;
};

/// The squares at the rounded corners of `r` that the rounding cuts into (with a pixel to spare for the smoothed
/// edge).
std::vector<Rect> cornerSquares(const Rect& r, const Radii& radii);

/// A path of lines and curves, built step by step or read from SVG path data.
class Path {
 public:
  Path& moveTo(Point p);
  Path& lineTo(Point p);
  Path& curveTo(Point c1, Point c2, Point end);
  Path& quadTo(Point c, Point end);
  /// An elliptical arc as SVG writes it, from the current point to `end`.
  Path& arcTo(double rx, double ry, double rotationDegrees, bool largeArc, bool sweep, Point end);
  Path& close();
  Path& addRect(const Rect& r);
  Path& addRounded(const Rect& r, const Radii& radii);
  Path& addOval(const Rect& r);
  /// Appends SVG path data ("M20 6 9 17l-5-5"); throws std::invalid_argument on malformed data.
  Path& addSvg(std::string_view data);
  static Path svg(std::string_view data) { return Path().addSvg(data); }
  /// The same path transformed.
  Path transformed(const Matrix& m) const;
  Rect bounds() const;
  bool empty() const { return ops_.empty(); }

  enum class Op : unsigned char { move, line, curve, close };
  struct Step {
    Op op;
    Point a, b, c;
  };
  const std::vector<Step>& steps() const { return ops_; }
  friend bool operator==(const Path& a, const Path& b);

 private:
  Point current_;
  Point start_;
  std::vector<Step> ops_;
};

bool operator==(const Path::Step& a, const Path::Step& b);

}  // namespace view
