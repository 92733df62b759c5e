/*
 * Builds outlines as a list of move, line, cubic curve and close steps. Quadratic curves, arcs and
 * rounded corners are all turned into cubics, so code that walks the steps has just four kinds to
 * handle. The building methods share `current_`, where the next step starts, and `start_`, where
 * `close` returns to, and they return the path so that calls can be chained. `addSvg` reads its
 * text through a small reader and feeds the same methods, so relative commands depend on
 * `current_` being right after each step.
 */
#include "view/path.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>
#include <string>

namespace view {

// Gives one square for each rounded corner, clockwise from the top left; a radius of 0 or less
// gives none.
std::vector<Rect> cornerSquares(const Rect& r, const Radii& radii) {
  std::vector<Rect> squares;
  const auto add = [&](double radius, bool left, bool top) {
    if (radius <= 0) return;
    // One unit is added to the radius, and the side never exceeds the rectangle. In a box 20 by
    // 10, a radius of 4 gives a side of 5, and a radius of 12 is held to 10.
    const double side = std::min({radius + 1, r.width, r.height});
    squares.push_back({left ? r.x : r.right() - side, top ? r.y : r.bottom() - side, side, side});
  };
  add(radii.topLeft, true, true);
  add(radii.topRight, false, true);
  add(radii.bottomRight, false, false);
  add(radii.bottomLeft, true, false);
  return squares;
}

bool operator==(const Path::Step& a, const Path::Step& b) {
  return a.op == b.op && a.a == b.a && a.b == b.b && a.c == b.c;
}

bool operator==(const Path& a, const Path& b) { return a.ops_ == b.ops_; }

Path& Path::moveTo(Point p) {
  ops_.push_back({Op::move, p, {}, {}});
  // A move also begins a new subpath, so `close` returns here and no longer to an earlier start.
  current_ = start_ = p;
  return *this;
}

Path& Path::lineTo(Point p) {
  // A path has to begin with a move, so a first line only sets the starting point.
  if (ops_.empty()) return moveTo(p);
  ops_.push_back({Op::line, p, {}, {}});
  current_ = p;
  return *this;
}

Path& Path::curveTo(Point c1, Point c2, Point end) {
  if (ops_.empty()) moveTo(c1);
  ops_.push_back({Op::curve, c1, c2, end});
  current_ = end;
  return *this;
}

// Raises the quadratic curve to a cubic of the same shape by placing each control two thirds of
// the way from an end to `c`. From (0, 0) by (3, 6) to (6, 0), the controls are (2, 4) and (4, 4).
Path& Path::quadTo(Point c, Point end) {
  const Point p0 = current_;
  const Point c1{p0.x + 2.0 / 3 * (c.x - p0.x), p0.y + 2.0 / 3 * (c.y - p0.y)};
  const Point c2{end.x + 2.0 / 3 * (c.x - end.x), end.y + 2.0 / 3 * (c.y - end.y)};
  return curveTo(c1, c2, end);
}

Path& Path::arcTo(double rx, double ry, double rotationDegrees, bool largeArc, bool sweep, Point end) {
  // The endpoint parameterisation of SVG, turned into centre form and then into cubic pieces.
  const Point p0 = current_;
  // Equal endpoints do not define an ellipse and would make `den` zero below, so nothing is added.
  // A zero radius becomes a straight line, which also avoids dividing by it.
  if (p0 == end) return *this;
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (rx == 0 || ry == 0) return lineTo(end);
  const double phi = rotationDegrees * std::numbers::pi / 180;
  const double cphi = std::cos(phi), sphi = std::sin(phi);
  // Half the chord, turned into the ellipse's own axes with the chord's midpoint as origin. There
  // the start is (x1, y1) and the end is (-x1, -y1), which the angles below rely on.
  const double dx = (p0.x - end.x) / 2, dy = (p0.y - end.y) / 2;
  const double x1 = cphi * dx + sphi * dy, y1 = -sphi * dx + cphi * dy;
  double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Radii too small to span the chord are enlarged in proportion until they just do. From (0, 0)
  // to (10, 0) with both radii 3, `lambda` is 25/9 and the radii become 5.
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // After such an enlargement `num` should be 0 but may round to just below it; the maximum keeps
  // the square root from giving NaN.
  double coef = std::sqrt(std::max(0.0, num / den));
  // Two ellipses pass through both endpoints, with centres on opposite sides of the chord; the two
  // flags together pick one.
  if (largeArc == sweep) coef = -coef;
  const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
  const double cx = cphi * cx1 - sphi * cy1 + (p0.x + end.x) / 2;
  const double cy = sphi * cx1 + cphi * cy1 + (p0.y + end.y) / 2;
  auto angle = [](double ux, double uy, double vx, double vy) {
    const double a = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    return a;
  };
  const double theta1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  // The angle comes back between minus and plus half a turn, so its sign may go against `sweep`.
  // With `sweep` set, -90 degrees becomes 270, the long way round.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  // One cubic covers at most a quarter turn, to keep the error small. The tiny subtraction stops
  // rounding from adding a piece: a half turn gives 2, not 3.
  const int pieces = static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9));
  const double step = delta / std::max(1, pieces);
  auto pointAt = [&](double t) {
    return Point{cx + rx * std::cos(t) * cphi - ry * std::sin(t) * sphi,
                 cy + rx * std::cos(t) * sphi + ry * std::sin(t) * cphi};
  };
  auto derivative = [&](double t) {
    return Point{-rx * std::sin(t) * cphi - ry * std::cos(t) * sphi,
                 -rx * std::sin(t) * sphi + ry * std::cos(t) * cphi};
  };
  // Length of the control arms relative to the derivative, chosen to fit the arc. It takes the
  // sign of `step`, so both directions work; a quarter turn gives about 0.5523.
  const double k = 4.0 / 3 * std::tan(step / 4);
  double t = theta1;
  for (int i = 0; i < std::max(1, pieces); ++i) {
    const Point a = pointAt(t), b = pointAt(t + step);
    const Point da = derivative(t), db = derivative(t + step);
    // The last piece ends on the given point rather than the computed one, so rounding does not
    // leak into `current_` and the steps after it.
    curveTo({a.x + k * da.x, a.y + k * da.y}, {b.x - k * db.x, b.y - k * db.y}, i == pieces - 1 ? end : b);
    t += step;
  }
  return *this;
}

Path& Path::close() {
  // The drawing point goes back to the start of the subpath, so a relative command after a close
  // counts from there.
  if (!ops_.empty()) ops_.push_back({Op::close, {}, {}, {}});
  current_ = start_;
  return *this;
}

Path& Path::addRect(const Rect& r) {
  return moveTo(r.origin()).lineTo({r.right(), r.y}).lineTo({r.right(), r.bottom()}).lineTo({r.x, r.bottom()}).close();
}

Path& Path::addRounded(const Rect& r, const Radii& radii) {
  if (radii.zero()) return addRect(r);
  // Each radius is held to half the shorter side, so neighbouring corners cannot overlap: in a box
  // 20 by 10, a radius of 8 becomes 5.
  const double maxR = std::min(r.width, r.height) / 2;
  const double tl = std::min(radii.topLeft, maxR), tr = std::min(radii.topRight, maxR);
  const double br = std::min(radii.bottomRight, maxR), bl = std::min(radii.bottomLeft, maxR);
  // The arm length for a quarter circle, 4/3 × tan(22.5°), as `arcTo` computes it for a quarter
  // turn.
  constexpr double k = 0.5522847498;
  moveTo({r.x + tl, r.y});
  lineTo({r.right() - tr, r.y});
  if (tr > 0) curveTo({r.right() - tr + k * tr, r.y}, {r.right(), r.y + tr - k * tr}, {r.right(), r.y + tr});
  lineTo({r.right(), r.bottom() - br});
  if (br > 0)
    curveTo({r.right(), r.bottom() - br + k * br}, {r.right() - br + k * br, r.bottom()}, {r.right() - br, r.bottom()});
  lineTo({r.x + bl, r.bottom()});
  if (bl > 0) curveTo({r.x + bl - k * bl, r.bottom()}, {r.x, r.bottom() - bl + k * bl}, {r.x, r.bottom() - bl});
  lineTo({r.x, r.y + tl});
  if (tl > 0) curveTo({r.x, r.y + tl - k * tl}, {r.x + tl - k * tl, r.y}, {r.x + tl, r.y});
  return close();
}

Path& Path::addOval(const Rect& r) { return addRounded(r, Radii::all(std::min(r.width, r.height) / 2)); }

namespace {

/// Reads SVG path data: commands, numbers separated by blanks or commas, flags as single digits.
class SvgReader {
 public:
  explicit SvgReader(std::string_view d) : d_(d) {}
  void skip() {
    while (i_ < d_.size() && (d_[i_] == ' ' || d_[i_] == ',' || d_[i_] == '\n' || d_[i_] == '\t' || d_[i_] == '\r'))
      ++i_;
  }
  bool done() {
    skip();
    return i_ >= d_.size();
  }
  bool atNumber() {
    skip();
    if (i_ >= d_.size()) return false;
    const char c = d_[i_];
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
  }
  // Takes the next character whatever it is, without a bounds check: call it only after `done`
  // returned false.
  char command() {
    skip();
    return d_[i_++];
  }
  // Stops at the first character that cannot continue the number, so no separator is needed:
  // "10-5" reads as 10 and -5, "1.5.5" as 1.5 and .5. A sign or dot without digits throws.
  double number() {
    skip();
    const std::size_t start = i_;
    if (i_ < d_.size() && (d_[i_] == '-' || d_[i_] == '+')) ++i_;
    bool dot = false, digits = false;
    while (i_ < d_.size()) {
      const char c = d_[i_];
      if (c >= '0' && c <= '9') {
        digits = true;
        ++i_;
      } else if (c == '.' && !dot) {
        dot = true;
        ++i_;
      } else {
        break;
      }
    }
    if (digits && i_ < d_.size() && (d_[i_] == 'e' || d_[i_] == 'E')) {
      ++i_;
      if (i_ < d_.size() && (d_[i_] == '-' || d_[i_] == '+')) ++i_;
      while (i_ < d_.size() && d_[i_] >= '0' && d_[i_] <= '9') ++i_;
    }
    if (!digits) throw std::invalid_argument("malformed SVG path data");
    // Copied into a string because `strtod` needs a terminating zero, which a view does not
    // promise.
    return std::strtod(std::string(d_.substr(start, i_ - start)).c_str(), nullptr);
  }
  // Takes exactly one digit, so flags may be run together with what follows: "0110" is 0, then 1,
  // then the number 10.
  bool flag() {
    skip();
    if (i_ >= d_.size() || (d_[i_] != '0' && d_[i_] != '1')) throw std::invalid_argument("malformed SVG arc flag");
    return d_[i_++] == '1';
  }

 private:
  std::string_view d_;
  std::size_t i_ = 0;
};

}  // namespace

// Appends to what the path already holds, starting from its `current_`. Malformed data throws, and
// the steps added before that point stay.
Path& Path::addSvg(std::string_view data) {
  SvgReader in(data);
  char cmd = 0;
  Point lastControl = current_;
  char lastCmd = 0;
  while (!in.done()) {
    // A number where a command could stand repeats the last command with new arguments.
    if (!in.atNumber()) {
      cmd = in.command();
    } else if (cmd == 0) {
      throw std::invalid_argument("SVG path data must start with a command");
    }
    const bool rel = cmd >= 'a' && cmd <= 'z';
    // Fixed once per command: all points of a relative curve count from where the curve starts,
    // not from each other.
    const Point base = rel ? current_ : Point{};
    auto pt = [&] {
      const double x = in.number();
      const double y = in.number();
      return Point{base.x + x, base.y + y};
    };
    switch (cmd) {
      case 'M':
      case 'm':
        moveTo(pt());
        cmd = rel ? 'l' : 'L';  // further pairs are lines
        break;
      case 'L':
      case 'l':
        lineTo(pt());
        break;
      case 'H':
      case 'h':
        lineTo({(rel ? current_.x : 0) + in.number(), current_.y});
        break;
      case 'V':
      case 'v':
        lineTo({current_.x, (rel ? current_.y : 0) + in.number()});
        break;
      case 'C':
      case 'c': {
        // Read into separate variables because their initialisers run in order, whereas the order
        // of evaluating call arguments is unspecified.
        const Point c1 = pt(), c2 = pt(), e = pt();
        curveTo(c1, c2, e);
        lastControl = c2;
        break;
      }
      case 'S':
      case 's': {
        const bool smooth = lastCmd == 'C' || lastCmd == 'c' || lastCmd == 'S' || lastCmd == 's';
        // Mirrors the previous control point through the current point, so the curves join
        // smoothly: a control at (8, 2) and a current point of (10, 5) give (12, 8). After a
        // command of another kind the current point itself serves.
        const Point c1 = smooth ? Point{2 * current_.x - lastControl.x, 2 * current_.y - lastControl.y} : current_;
        const Point c2 = pt(), e = pt();
        curveTo(c1, c2, e);
        lastControl = c2;
        break;
      }
      case 'Q':
      case 'q': {
        const Point c = pt(), e = pt();
        quadTo(c, e);
        lastControl = c;
        break;
      }
      case 'T':
      case 't': {
        const bool smooth = lastCmd == 'Q' || lastCmd == 'q' || lastCmd == 'T' || lastCmd == 't';
        const Point c = smooth ? Point{2 * current_.x - lastControl.x, 2 * current_.y - lastControl.y} : current_;
        const Point e = pt();
        quadTo(c, e);
        lastControl = c;
        break;
      }
      case 'A':
      case 'a': {
        const double rx = in.number(), ry = in.number(), rot = in.number();
        const bool large = in.flag(), sweep = in.flag();
        arcTo(rx, ry, rot, large, sweep, pt());
        break;
      }
      case 'Z':
      case 'z':
        close();
        break;
      default:
        throw std::invalid_argument(std::string("unknown SVG path command ") + cmd);
    }
    lastCmd = cmd;
    if (cmd != 'C' && cmd != 'c' && cmd != 'S' && cmd != 's' && cmd != 'Q' && cmd != 'q' && cmd != 'T' && cmd != 't')
      lastControl = current_;
  }
  return *this;
}

Path Path::transformed(const Matrix& m) const {
  Path p;
  for (const auto& s : ops_) p.ops_.push_back({s.op, m.apply(s.a), m.apply(s.b), m.apply(s.c)});
  p.current_ = m.apply(current_);
  p.start_ = m.apply(start_);
  return p;
}

// Takes in control points as well as ends, so the box encloses each curve but may be larger. From
// (0, 0) by (0, 10) and (10, 10) to (10, 0) it is 10 high, though the curve reaches only 7.5. An
// empty path gives a zero rectangle.
Rect Path::bounds() const {
  bool any = false;
  double l = 0, t = 0, r = 0, b = 0;
  auto add = [&](Point p) {
    if (!any) {
      l = r = p.x;
      t = b = p.y;
      any = true;
    }
    l = std::min(l, p.x);
    r = std::max(r, p.x);
    t = std::min(t, p.y);
    b = std::max(b, p.y);
  };
  for (const auto& s : ops_) {
    // The points of a close step are only fillers; counting them would stretch the box to the
    // origin.
    if (s.op == Op::close) continue;
    add(s.a);
    if (s.op == Op::curve) {
      add(s.b);
      add(s.c);
    }
  }
  return {l, t, r - l, b - t};
}

}  // namespace view
