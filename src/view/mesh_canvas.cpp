#include "view/mesh_canvas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

namespace view {

namespace {

/// Corners of a circle of `radius` device pixels: chords stray from the arc by at most a quarter pixel.
int cornersFor(double radius) {
  return std::clamp(static_cast<int>(std::ceil(std::numbers::pi * std::sqrt(2 * std::max(radius, 0.0)))), 8, 256);
}

/// Whether the band round a closed outline, a quad from each point's two mitre corners (left, right) to the next
/// point's, covers each pixel once. It does where every quad is convex and all turn the same way, and the corners on
/// either side wind once round their mean, always the same way as the other side's, so that neither outline crosses
/// itself: the quads then tile the ring between the two outlines.
bool tilesOnce(const std::vector<std::optional<std::pair<std::uint32_t, std::uint32_t>>>& corners,
               const std::vector<MeshFrame::Vertex>& vertices) {
  const std::size_t n = corners.size();
  if (n < 3) return false;
  const auto at = [&](std::size_t i, bool left) {
    const auto& v = vertices[left ? corners[i % n]->first : corners[i % n]->second];
    return Point{v.x, v.y};
  };
  const auto cross = [](Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
  int turn = 0;
  const auto same = [&turn](double c) {
    const int sign = c > 0 ? 1 : c < 0 ? -1 : 0;
    if (sign == 0 || (turn != 0 && sign != turn)) return false;
    turn = sign;
    return true;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Point q[4] = {at(i, true), at(i + 1, true), at(i + 1, false), at(i, false)};
    for (int k = 0; k < 4; ++k)
      if (!same(cross(q[k], q[(k + 1) % 4], q[(k + 2) % 4]))) return false;
  }
  int round = 0;
  for (const bool left : {true, false}) {
    Point centre{0, 0};
    for (std::size_t i = 0; i < n; ++i) {
      centre.x += at(i, left).x / static_cast<double>(n);
      centre.y += at(i, left).y / static_cast<double>(n);
    }
    // Every step goes round the centre the same way; the number of times the outline passes the ray to the right
    // of it is then how many times it winds round.
    int side = 0, passes = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const Point a = at(i, left), b = at(i + 1, left);
      const double c = cross(centre, a, b);
      const int sign = c > 0 ? 1 : c < 0 ? -1 : 0;
      if (sign == 0 || (side != 0 && sign != side)) return false;
      side = sign;
      if ((a.y < centre.y) != (b.y < centre.y) && a.x + (centre.y - a.y) * (b.x - a.x) / (b.y - a.y) > centre.x)
        ++passes;
    }
    if (passes != 1 || (round != 0 && side != round)) return false;
    round = side;
  }
  return true;
}

/// Pieces of a flattened Bézier curve.
constexpr int kCurvePieces = 16;
/// A stroke that bends by less than this angle's cosine at a point is joined by a mitre instead of a disc: the two
/// differ by far less than a pixel there.
constexpr double kMitreCos = 0.866;

/// The corners of a unit circle of n corners, made once for each n and kept for the thread (canvases record on the
/// UI thread; tests may record on theirs).
const std::vector<Point>& unitCircle(int n) {
  thread_local std::array<std::vector<Point>, 257> circles;
  auto& points = circles[static_cast<std::size_t>(n)];
  if (points.empty()) {
    points.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const double t = 2 * std::numbers::pi * i / n;
      points.push_back({std::cos(t), std::sin(t)});
    }
  }
  return points;
}

}  // namespace

SoftPlan planSoft(const MeshFrame& frame) {
  const auto& draws = frame.draws;
  SoftPlan plan;
  if (frame.softDivisor <= 1 || std::ranges::none_of(draws, &MeshFrame::Draw::soft)) return plan;
  const auto additive = [&](std::size_t from) {
    return std::all_of(draws.begin() + static_cast<std::ptrdiff_t>(from), draws.end(),
                       [](const MeshFrame::Draw& d) { return d.blend == MeshBlend::plus; });
  };
  while (plan.under < draws.size() && draws[plan.under].soft) ++plan.under;
  plan.firstOver = plan.under;
  while (plan.firstOver < draws.size() && !draws[plan.firstOver].soft) ++plan.firstOver;
  plan.over = plan.firstOver < draws.size() && additive(plan.firstOver);
  plan.additiveAbove = plan.under > 0 && additive(plan.under);
  plan.merged = plan.additiveAbove && plan.over;
  return plan;
}

MeshCanvas::MeshCanvas(Size size, double scale)
    : frame_(std::make_shared<MeshFrame>()),
      matrix_(Matrix::scaling(scale, scale)),
      started_(std::chrono::steady_clock::now()) {
  frame_->width = std::max(1, static_cast<int>(std::ceil(size.width * scale)));
  frame_->height = std::max(1, static_cast<int>(std::ceil(size.height * scale)));
  frame_->scale = scale;
}

void MeshCanvas::reuse(std::shared_ptr<MeshFrame> storage) {
  if (!storage || storage == frame_ || !frame_->draws.empty() || !frame_->vertices.empty()) return;
  storage->vertices.clear();
  storage->indices.clear();
  storage->draws.clear();
  storage->width = frame_->width;
  storage->height = frame_->height;
  storage->scale = frame_->scale;
  storage->softDivisor = 1;
  storage->recordTime = {};
  frame_ = std::move(storage);
}

void MeshCanvas::save() { saved_.push_back(matrix_); }

void MeshCanvas::restore() {
  if (saved_.empty()) return;
  matrix_ = saved_.back();
  saved_.pop_back();
}

void MeshCanvas::translate(double dx, double dy) { matrix_ = matrix_ * Matrix::translation(dx, dy); }
void MeshCanvas::rotate(double radians) { matrix_ = matrix_ * Matrix::rotation(radians); }
void MeshCanvas::scale(double sx, double sy) { matrix_ = matrix_ * Matrix::scaling(sx, sy); }

std::uint32_t MeshCanvas::vertex(Point device, Color c) {
  auto& v = frame_->vertices;
  v.push_back({static_cast<float>(device.x), static_cast<float>(device.y), static_cast<std::uint8_t>(c.argb >> 16),
               static_cast<std::uint8_t>(c.argb >> 8), static_cast<std::uint8_t>(c.argb),
               static_cast<std::uint8_t>(c.argb >> 24)});
  return static_cast<std::uint32_t>(v.size() - 1);
}

void MeshCanvas::setPaint(MeshFrame::Draw& d, const RadialPaint* paint) const {
  if (!paint || paint->stops.empty()) return;
  d.gradient = true;
  // Device pixels back to the drawing's coordinates, then onto the gradient's unit circle.
  const Matrix inverse = matrix_.invertible() ? matrix_.inverted() : Matrix{};
  const double r = paint->radius > 0 ? paint->radius : 1e-9;
  const Matrix unit = Matrix::scaling(1 / r, 1 / r) * Matrix::translation(-paint->centre.x, -paint->centre.y);
  const Matrix m = unit * inverse;
  const float rows[6] = {static_cast<float>(m.xx), static_cast<float>(m.xy), static_cast<float>(m.x0),
                         static_cast<float>(m.yx), static_cast<float>(m.yy), static_cast<float>(m.y0)};
  std::copy(std::begin(rows), std::end(rows), d.toGradient);
  const auto count = std::min(paint->stops.size(), RadialPaint::kMaxStops);
  d.stopCount = static_cast<int>(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& stop = paint->stops[i];
    const double a = stop.color.alpha();
    d.stopColours[i][0] = static_cast<float>(stop.color.red() * a);
    d.stopColours[i][1] = static_cast<float>(stop.color.green() * a);
    d.stopColours[i][2] = static_cast<float>(stop.color.blue() * a);
    d.stopColours[i][3] = static_cast<float>(a);
    d.stopAt[i] = static_cast<float>(stop.at);
  }
}

void MeshCanvas::convex(const std::vector<Point>& points, Color c, const RadialPaint* paint, MeshBlend blend) {
  if (points.size() < 3) return;
  MeshFrame::Draw d{.kind = MeshFrame::Kind::triangles, .blend = blend};
  setPaint(d, paint);
  d.first = static_cast<std::uint32_t>(frame_->indices.size());
  const Color colour = d.gradient ? Color::white : c;
  const std::uint32_t base = vertex(matrix_.apply(points[0]), colour);
  std::uint32_t previous = vertex(matrix_.apply(points[1]), colour);
  for (std::size_t i = 2; i < points.size(); ++i) {
    const std::uint32_t next = vertex(matrix_.apply(points[i]), colour);
    frame_->indices.insert(frame_->indices.end(), {base, previous, next});
    previous = next;
  }
  d.count = static_cast<std::uint32_t>(frame_->indices.size()) - d.first;
  add(d);
}

void MeshCanvas::fillRect(const Rect& r, Color c, MeshBlend blend) {
  convex({r.origin(), {r.right(), r.y}, {r.right(), r.bottom()}, {r.x, r.bottom()}}, c, nullptr, blend);
}

namespace {

std::vector<Point> circlePoints(Point centre, double radius, double deviceRadius) {
  std::vector<Point> points;
  for (const auto& u : unitCircle(cornersFor(deviceRadius)))
    points.push_back({centre.x + radius * u.x, centre.y + radius * u.y});
  return points;
}

double meanScale(const Matrix& m) { return std::sqrt(std::abs(m.determinant())); }

/// Whether `paint` is clear everywhere outside the circle of `radius` around `centre`: its last stop is clear and
/// lies within the circle, about the same centre.
bool clearBeyond(const RadialPaint& paint, Point centre, double radius) {
  if (paint.stops.empty() || paint.stops.size() > RadialPaint::kMaxStops) return false;
  const auto& last = paint.stops.back();
  return last.color.alpha() == 0 && paint.centre.x == centre.x && paint.centre.y == centre.y &&
         last.at * paint.radius <= radius;
}

}  // namespace

void MeshCanvas::fillCircle(Point centre, double radius, Color c, MeshBlend blend) {
  if (radius <= 0 || !c.visible()) return;
  // An ellipse under a stretching transform needs corners for its longer axis.
  const double stretch = std::max(std::hypot(matrix_.xx, matrix_.yx), std::hypot(matrix_.xy, matrix_.yy));
  convex(circlePoints(centre, radius, radius * stretch), c, nullptr, blend);
}

void MeshCanvas::fillCircle(Point centre, double radius, const RadialPaint& paint, MeshBlend blend) {
  if (radius <= 0) return;
  if (clearBeyond(paint, centre, radius)) {
    // Clear outside the circle: the square around it paints the same pixels, in two triangles rather than a fan
    // of slivers, each of which a software rasteriser shades over every block it touches.
    convex({{centre.x - radius, centre.y - radius},
            {centre.x + radius, centre.y - radius},
            {centre.x + radius, centre.y + radius},
            {centre.x - radius, centre.y + radius}},
           Color::white, &paint, blend);
    return;
  }
  const double stretch = std::max(std::hypot(matrix_.xx, matrix_.yx), std::hypot(matrix_.xy, matrix_.yy));
  convex(circlePoints(centre, radius, radius * stretch), Color::white, &paint, blend);
}

std::vector<std::vector<Point>> MeshCanvas::flatten(const Path& p, std::vector<bool>& closed) const {
  std::vector<std::vector<Point>> out;
  closed.clear();
  Point current, start;
  for (const auto& step : p.steps()) {
    switch (step.op) {
      case Path::Op::move:
        out.push_back({matrix_.apply(step.a)});
        closed.push_back(false);
        current = start = step.a;
        break;
      case Path::Op::line:
        if (out.empty()) {
          out.push_back({matrix_.apply(current)});
          closed.push_back(false);
        }
        out.back().push_back(matrix_.apply(step.a));
        current = step.a;
        break;
      case Path::Op::curve: {
        if (out.empty()) {
          out.push_back({matrix_.apply(current)});
          closed.push_back(false);
        }
        for (int i = 1; i <= kCurvePieces; ++i) {
          const double t = static_cast<double>(i) / kCurvePieces, u = 1 - t;
          const Point q{
              u * u * u * current.x + 3 * u * u * t * step.a.x + 3 * u * t * t * step.b.x + t * t * t * step.c.x,
              u * u * u * current.y + 3 * u * u * t * step.a.y + 3 * u * t * t * step.b.y + t * t * t * step.c.y};
          out.back().push_back(matrix_.apply(q));
        }
        current = step.c;
        break;
      }
      case Path::Op::close:
        if (!out.empty()) closed.back() = true;
        current = start;
        break;
    }
  }
  return out;
}

void MeshCanvas::stencilled(MeshFrame::Kind kind, std::uint32_t first, const RadialPaint* paint, MeshBlend blend) {
  const auto count = static_cast<std::uint32_t>(frame_->indices.size()) - first;
  if (count == 0) return;
  MeshFrame::Draw d{.kind = kind, .blend = blend, .first = first, .count = count};
  setPaint(d, paint);
  add(d);
}

void MeshCanvas::fillPath(const Path& p, Color c, MeshBlend blend) {
  if (c.visible()) fan(p, c, nullptr, blend);
}

void MeshCanvas::fillPath(const Path& p, const RadialPaint& paint, MeshBlend blend) {
  fan(p, Color::white, &paint, blend);
}

void MeshCanvas::fillAround(const Path& p, Point centre, const RadialPaint& paint, MeshBlend blend) {
  std::vector<bool> closed;
  const auto subpaths = flatten(p, closed);
  MeshFrame::Draw d{.kind = MeshFrame::Kind::triangles, .blend = blend};
  setPaint(d, &paint);
  d.first = static_cast<std::uint32_t>(frame_->indices.size());
  const Color colour = d.gradient ? Color::white : Color::transparent;
  const auto middle = vertex(matrix_.apply(centre), colour);
  for (const auto& points : subpaths) {
    if (points.size() < 3) continue;
    const auto first = vertex(points[0], colour);
    auto previous = first;
    for (std::size_t i = 1; i < points.size(); ++i) {
      const auto next = vertex(points[i], colour);
      frame_->indices.insert(frame_->indices.end(), {middle, previous, next});
      previous = next;
    }
    frame_->indices.insert(frame_->indices.end(), {middle, previous, first});
  }
  d.count = static_cast<std::uint32_t>(frame_->indices.size()) - d.first;
  if (d.count && d.gradient) add(d);
}

void MeshCanvas::fan(const Path& p, Color c, const RadialPaint* paint, MeshBlend blend) {
  std::vector<bool> closed;
  const auto subpaths = flatten(p, closed);
  const auto first = static_cast<std::uint32_t>(frame_->indices.size());
  const Color colour = paint ? Color::white : c;
  // A fan from each sub-path's first point: the stencil counts the winding of every pixel.
  for (const auto& points : subpaths) {
    if (points.size() < 3) continue;
    const auto base = vertex(points[0], colour);
    auto previous = vertex(points[1], colour);
    for (std::size_t i = 2; i < points.size(); ++i) {
      const auto next = vertex(points[i], colour);
      frame_->indices.insert(frame_->indices.end(), {base, previous, next});
      previous = next;
    }
  }
  stencilled(MeshFrame::Kind::fill, first, paint, blend);
}

void MeshCanvas::disc(Point centre, double radius, Color c) {
  const auto& unit = unitCircle(std::clamp(cornersFor(radius), 6, 48));
  const auto middle = vertex(centre, c);
  const auto first = vertex({centre.x + radius * unit[0].x, centre.y + radius * unit[0].y}, c);
  auto previous = first;
  for (std::size_t i = 1; i < unit.size(); ++i) {
    const auto next = vertex({centre.x + radius * unit[i].x, centre.y + radius * unit[i].y}, c);
    frame_->indices.insert(frame_->indices.end(), {middle, previous, next});
    previous = next;
  }
  frame_->indices.insert(frame_->indices.end(), {middle, previous, first});
}

void MeshCanvas::strokePath(const Path& p, double width, Color c, MeshBlend blend) {
  if (!c.visible() || width <= 0) return;
  std::vector<bool> closed;
  auto subpaths = flatten(p, closed);
  const double half = width * meanScale(matrix_) / 2;
  if (half <= 0) return;
  const auto first = static_cast<std::uint32_t>(frame_->indices.size());
  // The stroke as the union of a band along each segment and a disc where the path turns sharply or ends, which
  // the stencil draws once per pixel however they overlap: round joins and caps. Where it bends a little the bands
  // of the two segments meet at a mitre instead, sharing their corners there: its point lies outside the round join
  // by as little as a chord would lie inside it (3.5 % of the half width at the sharpest such bend), and it needs no
  // triangles of its own. Most points of a smooth line are such, and a software rasteriser's cost goes with the
  // triangles.
  std::vector<std::optional<std::pair<std::uint32_t, std::uint32_t>>> mitres;
  // A single closed outline mitred at every point may need no stencil to paint once per pixel (see `tilesOnce`).
  bool tiles = subpaths.size() == 1;
  for (std::size_t s = 0; s < subpaths.size(); ++s) {
    auto& points = subpaths[s];
    // A closed outline that ends where it began: the two points are one, joined as any other.
    if (closed[s] && points.size() > 3 && points.back().x == points.front().x && points.back().y == points.front().y)
      points.pop_back();
    const std::size_t n = points.size();
    if (n == 0) continue;
    const bool loop = closed[s] && n > 2;
    const std::size_t segments = loop ? n : n - 1;
    auto normal = [&](std::size_t i) -> std::optional<Point> {
      const Point a = points[i % n], b = points[(i + 1) % n];
      const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
      if (length <= 1e-9) return std::nullopt;
      return Point{-dy / length * half, dx / length * half};
    };
    // Each point's mitre corners (left, right) where it bends a little, else none: it gets a disc.
    mitres.assign(n, std::nullopt);
    for (std::size_t i = 0; i < n; ++i) {
      if (!loop && (i == 0 || i + 1 == n)) continue;
      const auto before = normal((i + n - 1) % n), after = normal(i);
      if (!before || !after) continue;
      const double dot = before->x * after->x + before->y * after->y;
      if (dot <= kMitreCos * half * half) continue;
      // Along the two normals' sum, as far as makes its projection on either normal the half width.
      const double k = half * half / (half * half + dot);
      const Point m{(before->x + after->x) * k, (before->y + after->y) * k};
      const Point at = points[i];
      mitres[i] = std::pair{vertex({at.x + m.x, at.y + m.y}, c), vertex({at.x - m.x, at.y - m.y}, c)};
    }
    for (std::size_t i = 0; i < segments; ++i) {
      const auto nrm = normal(i);
      if (!nrm) continue;
      const std::size_t j = (i + 1) % n;
      const Point a = points[i], b = points[j];
      const auto [v0, v3] =
          mitres[i] ? *mitres[i]
                    : std::pair{vertex({a.x + nrm->x, a.y + nrm->y}, c), vertex({a.x - nrm->x, a.y - nrm->y}, c)};
      const auto [v1, v2] =
          mitres[j] ? *mitres[j]
                    : std::pair{vertex({b.x + nrm->x, b.y + nrm->y}, c), vertex({b.x - nrm->x, b.y - nrm->y}, c)};
      frame_->indices.insert(frame_->indices.end(), {v0, v1, v2, v0, v2, v3});
    }
    for (std::size_t i = 0; i < n; ++i)
      if (!mitres[i]) {
        disc(points[i], half, c);
        tiles = false;
      }
    tiles = tiles && loop && tilesOnce(mitres, frame_->vertices);
  }
  if (tiles) {
    const auto count = static_cast<std::uint32_t>(frame_->indices.size()) - first;
    if (count) add({.kind = MeshFrame::Kind::triangles, .blend = blend, .first = first, .count = count});
    return;
  }
  stencilled(MeshFrame::Kind::cover, first, nullptr, blend);
}

void MeshCanvas::drawTriangles(std::span<const float> xy, std::span<const std::uint32_t> argb,
                               std::span<const std::uint16_t> indices, MeshBlend blend) {
  const std::size_t count = std::min(xy.size() / 2, argb.size());
  if (count == 0 || indices.size() < 3) return;
  MeshFrame::Draw d{.kind = MeshFrame::Kind::triangles, .blend = blend};
  const auto base = static_cast<std::uint32_t>(frame_->vertices.size());
  for (std::size_t i = 0; i < count; ++i) vertex(matrix_.apply(Point{xy[2 * i], xy[2 * i + 1]}), Color(argb[i]));
  d.first = static_cast<std::uint32_t>(frame_->indices.size());
  const std::size_t whole = indices.size() / 3 * 3;
  for (std::size_t i = 0; i < whole; i += 3) {
    // A triangle naming a vertex that was not given is left out.
    if (indices[i] >= count || indices[i + 1] >= count || indices[i + 2] >= count) continue;
    frame_->indices.insert(frame_->indices.end(), {base + indices[i], base + indices[i + 1], base + indices[i + 2]});
  }
  d.count = static_cast<std::uint32_t>(frame_->indices.size()) - d.first;
  if (d.count) add(d);
}

void MeshCanvas::add(MeshFrame::Draw d) {
  d.soft = soft_;
  frame_->draws.push_back(d);
}

void MeshCanvas::beginSoft(int divisor) {
  soft_ = divisor > 1;
  frame_->softDivisor = std::max(1, divisor);
}

void MeshCanvas::endSoft() { soft_ = false; }

std::shared_ptr<const MeshFrame> MeshCanvas::finish() {
  auto done = std::exchange(frame_, std::make_shared<MeshFrame>());
  frame_->width = done->width;
  frame_->height = done->height;
  frame_->scale = done->scale;
  soft_ = false;
  const auto now = std::chrono::steady_clock::now();
  done->recordTime = std::chrono::duration_cast<std::chrono::microseconds>(now - started_);
  started_ = now;
  return done;
}

}  // namespace view
