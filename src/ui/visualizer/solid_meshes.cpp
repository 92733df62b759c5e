/*
 * Assembles closed polygon solids from simple parts and keeps the finished ones for the life of
 * the program. The part makers list corners and index faces without caring which way a face winds;
 * `at` and `turned` return moved copies, so calls chain from left to right. `SolidMesh::of` then
 * joins the parts into one vertex list, centres and scales it, and settles each face's winding and
 * normal against the centroid of its own part. That test relies on parts being convex. Each named
 * mesh is a function-local static, so references and pointers to it stay valid.
 */
#include "ui/visualizer/solid_meshes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui::visualizer {

namespace {

constexpr double kPi = std::numbers::pi;

// Angle of step k of n around the circle, from +x towards +y; theta(1, 8) is a quarter of pi.
// Multiplying by kPi before dividing keeps the division in floating point.
double theta(int k, int n) { return k * 2 * kPi / n; }

}  // namespace

// The arguments are half extents: box(0.35, 0.35, 0.3) is 0.7 by 0.7 by 0.6. Corners 0 to 3 lie at
// -c and 4 to 7 at +c. The -c face as listed winds inward, which `SolidMesh::of` turns round.
MeshPart MeshPart::box(double a, double b, double c) {
  return {{{-a, -b, -c}, {a, -b, -c}, {a, b, -c}, {-a, b, -c}, {-a, -b, c}, {a, -b, c}, {a, b, c}, {-a, b, c}},
          {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}};
}

// The apex is point 0 and the base ring points 1 to n. apexZ may lie below baseZ, which makes the
// pyramid point towards -z.
MeshPart MeshPart::pyramid(int n, double r, double baseZ, double apexZ) {
  MeshPart p;
  p.points.push_back({0, 0, apexZ});
  std::vector<int> base;
  for (int k = 0; k < n; ++k) {
    p.points.push_back({r * std::cos(theta(k, n)), r * std::sin(theta(k, n)), baseZ});
    base.push_back(k + 1);
  }
  p.faces.push_back(base);
  // The modulo closes the ring: with n = 4, j = 4 gives {0, 4, 1}.
  for (int j = 1; j <= n; ++j) p.faces.push_back({0, j, (j % n) + 1});
  return p;
}

// h is half the height, with the ends at z = h and z = -h. Points 0 to n-1 form the upper ring and
// n to 2n-1 the lower, corner k directly above corner n + k.
MeshPart MeshPart::prism(int n, double r, double h) {
  MeshPart p;
  for (double z : {h, -h})
    for (int k = 0; k < n; ++k) p.points.push_back({r * std::cos(theta(k, n)), r * std::sin(theta(k, n)), z});
  std::vector<int> top, bottom;
  for (int k = 0; k < n; ++k) {
    top.push_back(k);
    bottom.push_back(n + k);
  }
  p.faces.push_back(top);
  p.faces.push_back(bottom);
  // Each side runs along the upper edge and back along the lower one; for n = 6 the last is {5, 0,
  // 6, 11}.
  for (int j = 0; j < n; ++j) p.faces.push_back({j, (j + 1) % n, n + (j + 1) % n, n + j});
  return p;
}

// Two hexagonal pyramids sharing a ring at z = 0. Points 0 and 1 are the tips, so ring corner i is
// point i + 2, and the last triangle at the upper tip is {0, 7, 2}.
MeshPart MeshPart::bipyramid(double r, double h) {
  MeshPart p;
  p.points = {{0, 0, h}, {0, 0, -h}};
  for (int i = 0; i < 6; ++i) p.points.push_back({r * std::cos(theta(i, 6)), r * std::sin(theta(i, 6)), 0});
  for (int apex : {0, 1})
    for (int i = 0; i < 6; ++i) p.faces.push_back({apex, i + 2, ((i + 1) % 6) + 2});
  return p;
}

// Tips at z = 1 and -1 are points 0 and 1, the upper ring is 2 to 9 and the lower 10 to 17. Eight
// triangles close each end and eight quads join the rings.
MeshPart MeshPart::capsule() {
  MeshPart p;
  p.points = {{0, 0, 1}, {0, 0, -1}};
  for (double z : {0.55, -0.55})
    for (int k = 0; k < 8; ++k) p.points.push_back({0.42 * std::cos(theta(k, 8)), 0.42 * std::sin(theta(k, 8)), z});
  for (int j = 0; j < 8; ++j) p.faces.push_back({0, j + 2, ((j + 1) % 8) + 2});
  for (int j = 0; j < 8; ++j) p.faces.push_back({1, j + 10, ((j + 1) % 8) + 10});
  for (int j = 0; j < 8; ++j) p.faces.push_back({j + 2, ((j + 1) % 8) + 2, ((j + 1) % 8) + 10, j + 10});
  return p;
}

// The outline must go round its edge in order, in either direction. y has to differ from 0.03, or
// the side faces have no area; -0.03 gives a plate 0.06 thick.
MeshPart MeshPart::slab(const std::vector<std::array<double, 2>>& outline, double y) {
  MeshPart p;
  const int n = static_cast<int>(outline.size());
  for (const auto& o : outline) p.points.push_back({o[0], y, o[1]});
  for (const auto& o : outline) p.points.push_back({o[0], 0.03, o[1]});
  std::vector<int> a, b;
  for (int k = 0; k < n; ++k) {
    a.push_back(k);
    b.push_back(n + k);
  }
  p.faces.push_back(a);
  p.faces.push_back(b);
  for (int j = 0; j < n; ++j) p.faces.push_back({j, (j + 1) % n, n + (j + 1) % n, n + j});
  return p;
}

// Only points move; faces hold indices and stay valid as they are.
MeshPart MeshPart::at(double dx, double dy, double dz) const {
  MeshPart p = *this;
  for (auto& q : p.points) q = {q[0] + dx, q[1] + dy, q[2] + dz};
  return p;
}

// Turns about the origin, not the part's own middle, so order matters: `turned` before `at` spins
// a centred part in place, while `at` before `turned` swings it round. box(...).at(1.28, 0,
// 0).turned(0, 0, kPi / 8) ends up centred near (1.18, 0.49, 0).
MeshPart MeshPart::turned(double a, double b, double c) const {
  MeshPart p = *this;
  for (auto& q : p.points) {
    double x = q[0], y = q[1], z = q[2];
    // Both results are taken from the old y and z before either is overwritten; the two later
    // turns do the same.
    double y1 = y * std::cos(a) - z * std::sin(a), z1 = y * std::sin(a) + z * std::cos(a);
    y = y1, z = z1;
    double x1 = x * std::cos(b) + z * std::sin(b);
    z1 = -x * std::sin(b) + z * std::cos(b);
    x = x1, z = z1;
    x1 = x * std::cos(c) - y * std::sin(c);
    y1 = x * std::sin(c) + y * std::cos(c);
    q = {x1, y1, z};
  }
  return p;
}

// The mean of the corners, which lies inside a convex face. The face must have at least one index,
// as its size is the divisor.
Point3 SolidMesh::centre(const std::vector<Point3>& vertices, const std::vector<int>& face) {
  Point3 c{0, 0, 0};
  for (int i : face)
    for (int k = 0; k < 3; ++k) c[k] += vertices[static_cast<std::size_t>(i)][k];
  for (auto& v : c) v /= static_cast<double>(face.size());
  return c;
}

// Sums over the edges, the last one wrapping to the first corner, so it needs no choice of three
// corners that are not in line. The result points to the side from which the corners run
// counterclockwise: (-1,-1), (1,-1), (1,1), (-1,1) at z = 0 sums to nz = 8, hence {0, 0, 1}.
Point3 SolidMesh::newell(const std::vector<Point3>& vertices, const std::vector<int>& face) {
  double nx = 0, ny = 0, nz = 0;
  for (std::size_t i = 0; i < face.size(); ++i) {
    const auto& p = vertices[static_cast<std::size_t>(face[i])];
    const auto& q = vertices[static_cast<std::size_t>(face[(i + 1) % face.size()])];
    nx += (p[1] - q[1]) * (p[2] + q[2]);
    ny += (p[2] - q[2]) * (p[0] + q[0]);
    nz += (p[0] - q[0]) * (p[1] + q[1]);
  }
  const double l = std::sqrt(nx * nx + ny * ny + nz * nz);
  // A face without area has no direction; a fixed unit vector avoids dividing by zero.
  if (l == 0) return {0, 0, 1};
  return {nx / l, ny / l, nz / l};
}

SolidMesh SolidMesh::of(std::string name, const std::vector<MeshPart>& parts) {
  SolidMesh m;
  m.name = std::move(name);
  m.single = parts.size() == 1;
  std::vector<std::vector<int>> faces;
  std::vector<std::size_t> faceParts;
  std::vector<Point3> centroids;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    // Face indices are local to their part, so they shift by the vertices already stored: after a
    // six-sided prism with 12 points, the next part's index 0 becomes 12.
    const int offset = static_cast<int>(m.vertices.size());
    Point3 c{0, 0, 0};
    for (const auto& q : parts[p].points) {
      m.vertices.push_back(q);
      for (int k = 0; k < 3; ++k) c[k] += q[k];
    }
    // The floor of 1 keeps a part without points from dividing by zero.
    for (auto& v : c) v /= static_cast<double>(std::max<std::size_t>(parts[p].points.size(), 1));
    centroids.push_back(c);
    for (auto face : parts[p].faces) {
      for (auto& i : face) i += offset;
      faces.push_back(std::move(face));
      faceParts.push_back(p);
    }
  }
  // Inverted limits let the first vertex set both ends; with no vertices at all the centre still
  // comes out as 0.
  Point3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  for (const auto& q : m.vertices)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], q[k]);
      hi[k] = std::max(hi[k], q[k]);
    }
  // The middle of the bounding box, not the mean of the vertices, so a part with many corners does
  // not pull the mesh towards itself.
  const Point3 c{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  double reach = 0;
  for (const auto& q : m.vertices)
    reach = std::max(reach, std::sqrt((q[0] - c[0]) * (q[0] - c[0]) + (q[1] - c[1]) * (q[1] - c[1]) +
                                      (q[2] - c[2]) * (q[2] - c[2])));
  // All vertices in one place, or none, would otherwise divide by zero below.
  if (reach == 0) reach = 1;
  auto normalise = [&](Point3& q) {
    for (int k = 0; k < 3; ++k) q[k] = (q[k] - c[k]) / reach;
  };
  for (auto& q : m.vertices) normalise(q);
  // The centroids need the same shift and scale as the vertices, since the loop below compares the
  // two.
  for (auto& q : centroids) normalise(q);
  for (std::size_t f = 0; f < faces.size(); ++f) {
    auto face = faces[f];
    Point3 n = newell(m.vertices, face);
    const Point3 fc = centre(m.vertices, face);
    const Point3& pc = centroids[faceParts[f]];
    // Negative when the normal points back towards the part's centroid. In the monolith the -c
    // face is listed with normal +z and its centre is at z = -0.909, so d is -0.909 and the face
    // is reversed. The mesh centre would not do here: on a ring, faces towards the middle would be
    // turned the wrong way.
    const double d = n[0] * (fc[0] - pc[0]) + n[1] * (fc[1] - pc[1]) + n[2] * (fc[2] - pc[2]);
    if (d < 0) {
      std::reverse(face.begin(), face.end());
      n = newell(m.vertices, face);
    }
    // Faces and normals grow together, so normals[f] belongs to faces[f].
    m.faces.push_back(std::move(face));
    m.normals.push_back(n);
  }
  return m;
}

// The pyramid's apex lies below its base, so it opens towards +z with its tip inside the body. The
// long rod spans z -1.8 to -0.4, starting where the body ends.
const SolidMesh& SolidMesh::probe() {
  static const SolidMesh m =
      of("probe", {MeshPart::pyramid(8, 0.9, 0.5, 0.15), MeshPart::box(0.35, 0.35, 0.3).at(0, 0, -0.1),
                   MeshPart::box(0.03, 0.03, 0.7).at(0, 0, -1.1), MeshPart::box(0.5, 0.035, 0.035).at(0.5, 0, -0.3),
                   MeshPart::box(0.07, 0.07, 0.07).at(1.05, 0, -0.3)});
  return m;
}

const SolidMesh& SolidMesh::pod() {
  static const SolidMesh m = of("pod", {MeshPart::capsule()});
  return m;
}

// Each ring segment is turned first and then moved, which lays its long side along the circle.
// Segments are 0.84 long with centres about 0.77 apart, so neighbours overlap and leave no gaps.
const SolidMesh& SolidMesh::ringGate() {
  static const SolidMesh m = [] {
    std::vector<MeshPart> parts;
    for (int i = 0; i < 8; ++i) {
      const double a = theta(i, 8);
      parts.push_back(MeshPart::box(0.42, 0.14, 0.12).turned(0, 0, a + kPi / 2).at(std::cos(a), std::sin(a), 0));
    }
    // Moved first and then turned, these sit outside the ring at 22.5 degrees and each quarter
    // turn on, halfway between segments.
    for (int i = 0; i < 4; ++i)
      parts.push_back(MeshPart::box(0.1, 0.1, 0.22).at(1.28, 0, 0).turned(0, 0, i * kPi / 2 + kPi / 8));
    return of("ring gate", parts);
  }();
  return m;
}

// The stack meets end to end: the middle prism stops at z = 0.2, the next spans 0.2 to 0.7, and
// the pyramid runs from 0.7 to 1.05, mirrored below.
const SolidMesh& SolidMesh::reactor() {
  static const SolidMesh m =
      of("reactor", {MeshPart::prism(6, 0.7, 0.2), MeshPart::prism(6, 0.45, 0.25).at(0, 0, 0.45),
                     MeshPart::prism(6, 0.45, 0.25).at(0, 0, -0.45), MeshPart::pyramid(6, 0.45, 0.7, 1.05),
                     MeshPart::pyramid(6, 0.45, -0.7, -1.05), MeshPart::box(0.04, 0.04, 0.7).at(0.9, 0, 0),
                     MeshPart::box(0.04, 0.04, 0.7).at(-0.9, 0, 0), MeshPart::box(0.04, 0.04, 0.7).at(0, 0.9, 0),
                     MeshPart::box(0.04, 0.04, 0.7).at(0, -0.9, 0)});
  return m;
}

const SolidMesh& SolidMesh::crystals() {
  static const SolidMesh m =
      of("crystals",
         {MeshPart::bipyramid(0.22, 1), MeshPart::bipyramid(0.18, 0.8).turned(0.5, 0.2, 0),
          MeshPart::bipyramid(0.2, 0.85).turned(-0.4, 0, 0.7), MeshPart::bipyramid(0.14, 0.55).turned(0.9, 0.6, 0.3),
          MeshPart::bipyramid(0.12, 0.5).turned(-0.8, -0.5, 0)});
  return m;
}

// The eighth of a turn gives the hull flat sides facing x and y rather than edges. The second wing
// negates x, which reverses its winding; `SolidMesh::of` evens that out.
const SolidMesh& SolidMesh::fighter() {
  static const SolidMesh m =
      of("fighter",
         {MeshPart::pyramid(4, 0.28, -0.6, 1.1).turned(0, 0, kPi / 4),
          MeshPart::slab({{0.15, 0.45}, {1.3, -0.65}, {1.3, -0.85}, {0.15, -0.65}}, -0.03),
          MeshPart::slab({{-0.15, 0.45}, {-1.3, -0.65}, {-1.3, -0.85}, {-0.15, -0.65}}, -0.03),
          MeshPart::box(0.02, 0.26, 0.3).turned(0, 0, 0.35).at(0.22, 0.28, -0.6),
          MeshPart::box(0.02, 0.26, 0.3).turned(0, 0, -0.35).at(-0.22, 0.28, -0.6),
          MeshPart::prism(6, 0.09, 0.17).at(0.16, -0.04, -0.7), MeshPart::prism(6, 0.09, 0.17).at(-0.16, -0.04, -0.7)});
  return m;
}

// The narrow prisms span z 0.40 to 0.70 between sections ending at 0.42 and starting at 0.68, so
// they reach slightly into both.
const SolidMesh& SolidMesh::habStack() {
  static const SolidMesh m =
      of("hab stack", {MeshPart::prism(8, 0.4, 0.42).at(0, 0, -1.1), MeshPart::prism(8, 0.4, 0.42).at(0, 0, 0),
                       MeshPart::prism(8, 0.4, 0.42).at(0, 0, 1.1), MeshPart::prism(6, 0.13, 0.15).at(0, 0, -0.55),
                       MeshPart::prism(6, 0.13, 0.15).at(0, 0, 0.55), MeshPart::box(0.02, 0.8, 0.42).at(0, 0, 0),
                       MeshPart::pyramid(8, 0.4, 1.52, 1.85)});
  return m;
}

// The spokes run from 0.05 to 0.95, ending inside both the hub (radius 0.22) and the rim (inner
// side at 0.9).
const SolidMesh& SolidMesh::wheelStation() {
  static const SolidMesh m = [] {
    std::vector<MeshPart> parts;
    for (int i = 0; i < 10; ++i) {
      const double a = theta(i, 10);
      parts.push_back(MeshPart::box(0.33, 0.1, 0.16).turned(0, 0, a + kPi / 2).at(std::cos(a), std::sin(a), 0));
    }
    parts.push_back(MeshPart::prism(8, 0.22, 0.4));
    for (int i = 0; i < 4; ++i)
      parts.push_back(MeshPart::box(0.45, 0.035, 0.035).at(0.5, 0, 0).turned(0, 0, i * kPi / 2));
    return of("wheel station", parts);
  }();
  return m;
}

const SolidMesh& SolidMesh::satellite() {
  static const SolidMesh m =
      of("satellite", {MeshPart::box(0.45, 0.4, 0.55), MeshPart::box(1, 0.03, 0.38).at(-1.75, 0, 0),
                       MeshPart::box(1, 0.03, 0.38).at(1.75, 0, 0), MeshPart::box(0.32, 0.035, 0.035).at(-0.6, 0, 0),
                       MeshPart::box(0.32, 0.035, 0.035).at(0.6, 0, 0), MeshPart::box(0.04, 0.04, 0.12).at(0, 0, 0.67),
                       MeshPart::pyramid(6, 0.5, 1.05, 0.78)});
  return m;
}

const SolidMesh& SolidMesh::monolith() {
  static const SolidMesh m = of("monolith", {MeshPart::box(0.1, 0.4, 0.9)});
  return m;
}

// The first call builds all ten. Position is the number a mesh is picked by, so reordering changes
// which one a number shows.
const std::vector<const SolidMesh*>& SolidMesh::all() {
  static const std::vector<const SolidMesh*> list = {&monolith(), &satellite(), &wheelStation(), &habStack(),
                                                     &fighter(),  &crystals(),  &reactor(),      &ringGate(),
                                                     &pod(),      &probe()};
  return list;
}

}  // namespace ui::visualizer
