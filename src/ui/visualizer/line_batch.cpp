/*
 * Lines become triangles here, built up in three working arrays of positions, colours and 16-bit
 * indices that the shape methods share. A shape calls `room` once for all it needs, then adds
 * corners with `v` and joins them with `t`. `room` may seal the current batch and restart the
 * counts at zero, so a vertex number is good only until the next seal and must be taken after
 * `room`. `draw` seals what is left, sends the batches to the canvas in the order they were sealed
 * and drops them.
 */
#include "ui/visualizer/line_batch.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui::visualizer {

namespace {

/// Half of one 8-bit step of alpha: fainter lines are left out.
constexpr double kFaintest = 0.5 / 255;
// Points closer than this have no usable direction, and dividing by such a length would give huge
// or undefined numbers.
constexpr double kDegenerate = 1e-9;
/// Caps of lines at least this wide are half octagons; thinner ones are squares.
constexpr double kRoundCapWidth = 3;

/// The direction from (x0, y0) to (x1, y1) at unit length; (1, 0) where the two points meet.
std::pair<double, double> direction(double x0, double y0, double x1, double y1) {
  const double tx = x1 - x0, ty = y1 - y0, length = std::sqrt(tx * tx + ty * ty);
  if (length <= kDegenerate) return {1, 0};
  return {tx / length, ty / length};
}

}  // namespace

// Two floats and one colour a vertex: `positions_` stays exactly twice as long as
// `vertexColours_`, which lets `room` test only the first of them.
LineBatch::LineBatch() : positions_(8192), vertexColours_(4096), indices_(12288) {}

// Writes without a bounds check, so `room` must have made space. The returned number counts from
// the start of the current batch.
int LineBatch::v(std::uint32_t colour, double x, double y) {
  positions_[2 * static_cast<std::size_t>(vertexCount_)] = static_cast<float>(x);
  positions_[2 * static_cast<std::size_t>(vertexCount_) + 1] = static_cast<float>(y);
  vertexColours_[static_cast<std::size_t>(vertexCount_)] = static_cast<std::int32_t>(colour);
  return vertexCount_++;
}

void LineBatch::t(int a, int b, int c) {
  indices_[static_cast<std::size_t>(indexCount_)] = static_cast<std::uint16_t>(a);
  indices_[static_cast<std::size_t>(indexCount_) + 1] = static_cast<std::uint16_t>(b);
  indices_[static_cast<std::size_t>(indexCount_) + 2] = static_cast<std::uint16_t>(c);
  indexCount_ += 3;
}

// With 59,995 vertices held, a line asking for 10 would reach 60,005, so the batch is sealed first
// and the line starts a new one at vertex 0. Arrays at least double when they grow, which keeps
// resizing rare.
void LineBatch::room(int vertices, int indices) {
  if (vertexCount_ + vertices > kMaxVertices) seal();
  const auto needed = 2 * (static_cast<std::size_t>(vertexCount_) + static_cast<std::size_t>(vertices));
  if (positions_.size() < needed) {
    const std::size_t length = std::max(2 * positions_.size(), needed);
    positions_.resize(length);
    vertexColours_.resize(length / 2);
  }
  // Counted after the possible seal, when `indexCount_` may have gone back to zero.
  const auto neededIndices = static_cast<std::size_t>(indexCount_) + static_cast<std::size_t>(indices);
  if (indices_.size() < neededIndices) indices_.resize(std::max(2 * indices_.size(), neededIndices));
}

// Copies only the used front of the arrays and keeps their full length for the next batch. With no
// indices nothing is stored, but the counts are still reset.
void LineBatch::seal() {
  if (indexCount_ > 0) {
    Sealed s;
    s.positions.assign(positions_.begin(), positions_.begin() + 2 * vertexCount_);
    s.colours.resize(static_cast<std::size_t>(vertexCount_));
    std::transform(vertexColours_.begin(), vertexColours_.begin() + vertexCount_, s.colours.begin(),
                   [](std::int32_t c) { return static_cast<std::uint32_t>(c); });
    s.indices.assign(indices_.begin(), indices_.begin() + indexCount_);
    batches_.push_back(std::move(s));
  }
  vertexCount_ = 0;
  indexCount_ = 0;
}

// Closes a band end whose corners `a` and `b` already exist at the centre plus and minus (nx, ny).
// Both vectors are half the width long, and (tx, ty) points outwards. The wide form is a fan from
// `a`, and 0.7071 puts its outer corners at 45 degrees on the same circle: with n = (0, 2) and t =
// (2, 0) they are (1.41, 1.41), (2, 0) and (1.41, -1.41).
void LineBatch::cap(int a, int b, std::uint32_t colour, double cx, double cy, double nx, double ny, double tx,
                    double ty, double width) {
  if (width >= kRoundCapWidth) {
    const int pa = v(colour, cx + (nx + tx) * 0.7071, cy + (ny + ty) * 0.7071);
    const int pb = v(colour, cx + tx, cy + ty);
    const int pc = v(colour, cx + (tx - nx) * 0.7071, cy + (ty - ny) * 0.7071);
    t(a, pa, pb);
    t(a, pb, pc);
    t(a, pc, b);
  } else {
    const int pa = v(colour, cx + nx + tx, cy + ny + ty);
    const int pb = v(colour, cx - nx + tx, cy - ny + ty);
    t(a, pa, pb);
    t(a, pb, b);
  }
}

void LineBatch::line(double x0, double y0, double x1, double y1, const Ink& colour, double width, bool round) {
  if (colour.a < kFaintest || width <= 0) return;
  double tx = x1 - x0, ty = y1 - y0;
  const double length = std::sqrt(tx * tx + ty * ty);
  // A segment without length has no band to show, but with `round` its caps still make a dot, laid
  // along an arbitrary direction.
  if (length <= kDegenerate) {
    if (!round) return;
    tx = 1, ty = 0;
  } else {
    tx /= length, ty /= length;
  }
  // Worst case: 4 band corners and 3 for each cap make 10; 6 band indices and 9 for each cap make
  // 24.
  room(10, 24);
  const std::uint32_t c = colour.packed();
  // The normal is the direction turned a quarter and scaled to half the width: (0,0) to (10,0) at
  // width 2 gives (0, 1), so the edges lie at y = 1 and y = -1.
  const double h = width / 2, nx = -ty * h, ny = tx * h;
  if (round && width < kRoundCapWidth) {
    // Square caps are the band run on by half the width at both ends: the same pixels in two triangles, not six
    // (most of a frame's lines are short thin ones, and a software rasteriser's cost goes with the triangles).
    x0 -= tx * h, y0 -= ty * h, x1 += tx * h, y1 += ty * h;
    round = false;
  }
  const int l0 = v(c, x0 + nx, y0 + ny), r0 = v(c, x0 - nx, y0 - ny);
  const int l1 = v(c, x1 + nx, y1 + ny), r1 = v(c, x1 - nx, y1 - ny);
  t(l0, l1, r1);
  t(l0, r1, r0);
  if (round) {
    cap(l1, r1, c, x1, y1, nx, ny, tx * h, ty * h, width);
    // The start cap is the end cap turned half round: both vectors are negated and the corners
    // swapped, so the first corner is still on the positive normal side.
    cap(r0, l0, c, x0, y0, -nx, -ny, -tx * h, -ty * h, width);
  }
}

void LineBatch::strip(std::span<const double> points, std::span<const std::uint32_t> colours, int count, double width,
                      double scale) {
  if (count < 2 || width <= 0) return;
  // Two vertices a point plus 3 a cap; 6 (count - 1) band indices plus 18 for the caps is 6 count
  // + 12.
  room(2 * count + 6, 6 * count + 12);
  const double h = width / 2;
  auto px = [&](int i) { return points[2 * static_cast<std::size_t>(i)] * scale; };
  auto py = [&](int i) { return points[2 * static_cast<std::size_t>(i) + 1] * scale; };
  int first = 0, previousLeft = 0, previousRight = 0;
  double firstNx = 0, firstNy = 0, firstTx = 0, firstTy = 0, lastNx = 0, lastNy = 0, lastTx = 0, lastTy = 0;
  for (int i = 0; i < count; ++i) {
    // The direction at a point runs from its previous to its next neighbour, or to itself at an
    // end. Neighbouring quads share the resulting pair of corners, so bends leave no gaps.
    const int a = std::max(i - 1, 0), b = std::min(i + 1, count - 1);
    const auto [tx, ty] = direction(px(a), py(a), px(b), py(b));
    const double nx = -ty * h, ny = tx * h;
    const std::uint32_t c = colours[static_cast<std::size_t>(i)];
    const int left = v(c, px(i) + nx, py(i) + ny);
    const int right = v(c, px(i) - nx, py(i) - ny);
    if (i == 0) {
      first = left;
      firstNx = nx, firstNy = ny, firstTx = tx * h, firstTy = ty * h;
    } else {
      t(previousLeft, left, right);
      t(previousLeft, right, previousRight);
    }
    previousLeft = left;
    previousRight = right;
    lastNx = nx, lastNy = ny, lastTx = tx * h, lastTy = ty * h;
  }
  cap(previousLeft, previousRight, colours[static_cast<std::size_t>(count - 1)], px(count - 1), py(count - 1), lastNx,
      lastNy, lastTx, lastTy, width);
  // `first + 1` is the first point's right corner, as `v` numbers the pair consecutively.
  cap(first + 1, first, colours[0], px(0), py(0), -firstNx, -firstNy, -firstTx, -firstTy, width);
}

void LineBatch::loop(std::span<const double> points, int count, double width, const Ink& colour) {
  if (count <= 2 || width <= 0 || colour.a < kFaintest) return;
  room(2 * count, 6 * count);
  const std::uint32_t c = colour.packed();
  const double h = width / 2;
  auto px = [&](int i) { return points[2 * static_cast<std::size_t>(i)]; };
  auto py = [&](int i) { return points[2 * static_cast<std::size_t>(i) + 1]; };
  const int base = vertexCount_;
  for (int i = 0; i < count; ++i) {
    // Adding `count` keeps the remainder from going negative: for 5 points, the one before point 0
    // is (0 - 1 + 5) % 5 = 4.
    const int a = (i - 1 + count) % count, b = (i + 1) % count;
    const auto [tx, ty] = direction(px(a), py(a), px(b), py(b));
    v(c, px(i) - ty * h, py(i) + tx * h);
    v(c, px(i) + ty * h, py(i) - tx * h);
  }
  for (int i = 0; i < count; ++i) {
    const int j = (i + 1) % count;
    t(base + 2 * i, base + 2 * j, base + 2 * j + 1);
    t(base + 2 * i, base + 2 * j + 1, base + 2 * i + 1);
  }
}

void LineBatch::ribbon(std::span<const double> inner, std::span<const double> outer,
                       std::span<const std::uint32_t> colours, int count) {
  if (count <= 1) return;
  // The bands between `count` pairs number one fewer than the pairs, at 6 indices each.
  room(2 * count, 6 * count - 6);
  const int base = vertexCount_;
  for (int j = 0; j < count; ++j) {
    const auto k = static_cast<std::size_t>(j);
    v(colours[k], inner[2 * k], inner[2 * k + 1]);
    v(colours[k], outer[2 * k], outer[2 * k + 1]);
  }
  for (int j = 0; j + 1 < count; ++j) {
    const int i0 = base + 2 * j, o0 = i0 + 1, i1 = i0 + 2, o1 = i0 + 3;
    t(i0, o0, o1);
    t(i0, o1, i1);
  }
}

void LineBatch::draw(view::MeshCanvas& canvas, view::MeshBlend blend) {
  seal();
  for (const auto& b : batches_) canvas.drawTriangles(b.positions, b.colours, b.indices, blend);
  batches_.clear();
}

}  // namespace ui::visualizer
