/*
 * Projects camera-space geometry to the screen and lays glowing paint on it. Ring corners come
 * from a plane, are clipped and divided by depth into runs, and become a path that neon strokes or
 * wash fills; solids take their own route from mesh to faces. The projected points are relative to
 * the view's middle, so the canvas must already be translated there. Brightness, glow and the
 * vertex count are read from the scene once, at construction, and hold for the whole frame.
 */
#include "ui/visualizer/tunnel_frame.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "visualizer/tunnel/tunnel_patterns.hpp"

namespace ui::visualizer {

LineBatch& sharedLines() {
  static LineBatch* const lines = new LineBatch;
  return *lines;
}

TunnelFrame::TunnelFrame(view::MeshCanvas& c, tunnel::TunnelScene& s, double w, double h)
    : canvas(c), scene(s), camera(s.camera), width(w), height(h) {
  // Lengths follow the shorter side: unit is 1 when that side is 900, and a point at depth 1 and x
  // = 0.5 lands 0.31 of that side from the middle.
  const double m = std::min(w, h);
  focal = 0.62 * m;
  unit = m / 900;
  glowWeight = glowShare(s.detail);
  glowOn = glowWeight > 0.02;
  hush = s.hush;
  lineBrightness = lineLevel(s.loudness, 0.3 * s.room);
  nv = vertsFor(s.detail);
  // Zeros mean nothing is cut, since runs takes away just the negative entries; one entry stands
  // for each of the nv corners.
  cutMask.assign(static_cast<std::size_t>(nv), 0);
}

CamPoint TunnelFrame::camOf(const tunnel::Vec3& p) const {
  const tunnel::Vec3 d = p - camera.position;
  return {d.dot(camera.right), -d.dot(camera.up), d.dot(camera.forward)};
}

// The axes are directions, so they are turned into camera space without subtracting the camera's
// position.
Plane TunnelFrame::planeOf(const tunnel::Vec3& origin, const tunnel::Vec3& a, const tunnel::Vec3& b) const {
  const CamPoint o = camOf(origin);
  return {o.x,
          o.y,
          o.z,
          a.dot(camera.right),
          -a.dot(camera.up),
          a.dot(camera.forward),
          b.dot(camera.right),
          -b.dot(camera.up),
          b.dot(camera.forward)};
}

namespace {

/// The angle of each of `count` corners round a ring, with its cosine and sine: worked out once for each count (rings
/// have 48, 64 or 96), as every ring of every frame asks for them.
struct CornerAngle {
  double t, cos, sin;
};

const std::vector<CornerAngle>& cornerAngles(int count) {
  // One set of tables per thread needs no lock, and a map keeps its elements in place, so a
  // returned reference survives the adding of another count.
  thread_local std::map<int, std::vector<CornerAngle>> tables;
  auto& table = tables[count];
  if (table.empty()) {
    table.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const double t = 2 * std::numbers::pi * i / count;
      table.push_back({t, std::cos(t), std::sin(t)});
    }
  }
  return table;
}

}  // namespace

void TunnelFrame::corners(const Plane& plane, double radius, double sides, double spin, double ripple, double roundness,
                          int count, std::vector<double>& out) const {
  out.resize(3 * static_cast<std::size_t>(count));
  const auto& angles = cornerAngles(count);
  for (int i = 0; i < count; ++i) {
    const auto& a = angles[static_cast<std::size_t>(i)];
    // Spin shifts where the shape is sampled, not the corner's direction: corner i stays at its
    // table angle and its distance from the centre changes. That lets the cached cosines serve any
    // spin.
    const double s = tunnel::ringShape(sides, a.t - spin, ripple, roundness);
    const double c = a.cos * s * radius, d = a.sin * s * radius;
    const auto k = 3 * static_cast<std::size_t>(i);
    out[k] = plane.x + plane.ax * c + plane.bx * d;
    out[k + 1] = plane.y + plane.ay * c + plane.by * d;
    out[k + 2] = plane.z + plane.az * c + plane.bz * d;
  }
}

void TunnelFrame::seg(std::vector<double>& out, double x0, double y0, double z0, double x1, double y1,
                      double z1) const {
  // Past this test at most one end is too near, so no more than one of the clips below runs and
  // its divisor cannot be zero. With z0 = 1 and z1 = 0, t = 0.2 and end 1 moves a fifth of the way
  // to end 0.
  if (z0 < kNear && z1 < kNear) return;
  if (z1 < kNear) {
    const double t = (kNear - z1) / (z0 - z1);
    x1 += (x0 - x1) * t;
    y1 += (y0 - y1) * t;
    z1 = kNear;
  }
  if (z0 < kNear) {
    const double t = (kNear - z0) / (z1 - z0);
    x0 += (x1 - x0) * t;
    y0 += (y1 - y0) * t;
    z0 = kNear;
  }
  out.insert(out.end(), {x0 * focal / z0, y0 * focal / z0, x1 * focal / z1, y1 * focal / z1});
}

// Walks the edges of the loop, the last one back to vertex 0, and narrows each to a visible
// stretch lo .. hi in camera space. Consecutive visible edges share a run; a gap ends it.
bool TunnelFrame::runs(const std::vector<double>& verts, int count, const std::vector<double>* cut, Runs& out) const {
  out.clear();
  bool whole = true, open = false, firstAtZero = false, lastAtZero = false;
  for (int i = 0; i < count; ++i) {
    const int j = i + 1 == count ? 0 : i + 1;
    const auto a = 3 * static_cast<std::size_t>(i), b = 3 * static_cast<std::size_t>(j);
    const double x0 = verts[a], y0 = verts[a + 1], z0 = verts[a + 2];
    const double x1 = verts[b], y1 = verts[b + 1], z1 = verts[b + 2];
    // Used only when exactly one end is in front of the near plane, where z0 and z1 differ.
    const double tc = (kNear - z0) / (z1 - z0);
    double lo = 0, hi = 1;
    bool visible = true;
    if (z0 >= kNear && z1 >= kNear) {
    } else if (z0 >= kNear) {
      hi = tc;
    } else if (z1 >= kNear) {
      lo = tc;
    } else {
      visible = false;
    }
    if (visible && cut) {
      // The mask is taken as linear along the edge, so it crosses zero at c0 / (c0 - c1): 1 and -3
      // cross at 0.25, leaving the first quarter. The min and max combine this with the near-plane
      // limits.
      const double c0 = (*cut)[static_cast<std::size_t>(i)], c1 = (*cut)[static_cast<std::size_t>(j)];
      if (c0 < 0 && c1 < 0)
        visible = false;
      else if (c0 >= 0 && c1 < 0)
        hi = std::min(hi, c0 / (c0 - c1));
      else if (c0 < 0 && c1 >= 0)
        lo = std::max(lo, c0 / (c0 - c1));
    }
    // The two cuts can leave nothing between them, as with lo = 0.6 from the near plane and hi =
    // 0.25 from the mask.
    if (!visible || hi <= lo) {
      open = false;
      whole = false;
      continue;
    }
    // Interpolates before dividing by depth, because lo and hi are fractions in camera space; an
    // end behind the near plane may have no usable projection.
    auto at = [&](double t) {
      const double z = z0 + (z1 - z0) * t;
      return std::pair{(x0 + (x1 - x0) * t) * focal / z, (y0 + (y1 - y0) * t) * focal / z};
    };
    if (lo > 0 || hi < 1) whole = false;
    // A continuing run already ends at this edge's start, so only the edge's end is added below.
    if (lo > 0 || !open) {
      out.emplace_back();
      const auto [px, py] = at(lo);
      out.back().insert(out.back().end(), {px, py});
      if (i == 0 && lo == 0) firstAtZero = true;
      open = true;
    }
    const auto [qx, qy] = at(hi);
    out.back().insert(out.back().end(), {qx, qy});
    if (hi >= 1 && j == 0) lastAtZero = true;
    if (hi < 1) open = false;
  }
  if (!whole && firstAtZero && lastAtZero && out.size() >= 2) {
    // The run that reaches vertex 0 and the one that leaves it are one.
    auto last = std::move(out.back());
    out.pop_back();
    // Skips the first two numbers, which are vertex 0 again. With four corners and corner 2 cut
    // away, the runs (0, 1, cut) and (cut, 3, 0) become (cut, 3, 0, 1, cut).
    last.insert(last.end(), out.front().begin() + 2, out.front().end());
    out.front() = std::move(last);
  }
  return whole && out.size() == 1;
}

std::optional<view::Path> TunnelFrame::outline(const std::vector<double>& verts, int count,
                                               const std::vector<double>* cut, bool* whole) {
  // runList holds this outline's runs until the next call overwrites it.
  const bool closed = runs(verts, count, cut, runList);
  if (whole) *whole = closed;
  if (runList.empty()) return std::nullopt;
  view::Path path;
  for (const auto& run : runList) {
    path.moveTo({run[0], run[1]});
    for (std::size_t k = 2; k + 1 < run.size(); k += 2) path.lineTo({run[k], run[k + 1]});
  }
  if (closed) path.close();
  return path;
}

Ink TunnelFrame::tint(double hue, double lightness, double boost) const {
  const auto [h, k] = offGreen(hue);
  const double saturation = std::clamp(scene.saturation * k * (1 - 0.25 * boost), 0.0, 1.0);
  return hsl(h, saturation, std::clamp(lightness + 0.12 * boost, 0.0, 1.0));
}

// Haze trades the core for width. With haloScale 1, halo, body and core are 4, 2 and 1 times w
// wide at haze 0, and 14, 5 and 0.65 times at haze 1, while the core's strength factor falls from
// 0.95 to 0.076.
void TunnelFrame::neon(const view::Path& path, const Ink& colour, double strength, double w, double haze, bool pure,
                       double haloScale) {
  using view::MeshBlend;
  if (glowOn)
    canvas.strokePath(path, w * (10 * haze + 4) * haloScale,
                      colour.withAlpha(clamp01((0.25 * haze + 0.2) * strength * glowWeight)).colour(), MeshBlend::plus);
  canvas.strokePath(path, (3 * haze + 2) * w, colour.withAlpha(clamp01((1 - 0.45 * haze) * 0.45 * strength)).colour(),
                    MeshBlend::plus);
  const double s = (1 - 0.92 * haze) * 0.95 * strength;
  if (s > 0.02) {
    const Ink core = pure ? colour : lerp(colour, Ink::white, 0.6);
    canvas.strokePath(path, w * (1 - 0.35 * haze), core.withAlpha(clamp01(s)).colour(), MeshBlend::plus);
  }
}

void TunnelFrame::wash(const view::Path& path, view::Point centre, double radius, const Ink& colour, double amount,
                       double rim, bool whole) {
  const double flat = clamp01((1 - 0.5 * rim) * amount);
  const bool glow = rim > 0.2 && glowOn;
  canvas.beginSoft(kSoftDivisor);
  if (!whole) {
    // A broken outline gets its flat tint here, which is why base is 0 for it below; otherwise the
    // tint would be added twice.
    canvas.fillPath(path, colour.withAlpha(flat).colour(), view::MeshBlend::plus);
    if (!glow) {
      canvas.endSoft();
      return;
    }
  }
  // A whole ring takes the flat tint and the rim's glow as one gradient: the two sum, as two additive fills would.
  const double base = whole ? flat : 0;
  const double g1 = glow ? clamp01(1.5 * amount * rim * glowWeight) : 0,
               g2 = glow ? clamp01(4 * amount * rim * glowWeight) : 0;
  const view::RadialPaint paint{.centre = centre,
                                .radius = std::max(radius, 1.0),
                                .stops = {{0.0, colour.withAlpha(base).colour()},
                                          {0.6, colour.withAlpha(clamp01(base + g1)).colour()},
                                          {1.0, colour.withAlpha(clamp01(base + g2)).colour()}}};
  if (whole)
    canvas.fillAround(path, centre, paint, view::MeshBlend::plus);
  else
    canvas.fillPath(path, paint, view::MeshBlend::plus);
  canvas.endSoft();
}

namespace {

/// Turns about x, then y, then z, right-handed.
std::array<double, 3> turn(std::array<double, 3> p, double a, double b, double c) {
  double y = p[1] * std::cos(a) - p[2] * std::sin(a), z = p[1] * std::sin(a) + p[2] * std::cos(a);
  double x = p[0] * std::cos(b) + z * std::sin(b);
  z = -p[0] * std::sin(b) + z * std::cos(b);
  const double x2 = x * std::cos(c) - y * std::sin(c), y2 = x * std::sin(c) + y * std::cos(c);
  return {x2, y2, z};
}

/// Where the key light comes from: the upper left and the front.
constexpr std::array<double, 3> kLight = {-0.42, -0.6, -0.68};
/// A solid with any corner nearer than this is not drawn.
constexpr double kSolidNear = 0.3;

}  // namespace

// Transforms the corners first, then picks and orders the faces, then paints halo, fills and
// edges. Corners and normals go through the same turn, but normals get no size or offset.
void TunnelFrame::solid(const SolidMesh& mesh, double x, double y, double z, double size, double turnX, double turnY,
                        double turnZ, double hue, double glow, double visibility, double haze) {
  if (visibility < 0.02) return;
  const std::size_t n = mesh.vertices.size();
  std::vector<double> sx(n), sy(n), cx(n), cy(n), cz(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& v = mesh.vertices[i];
    const auto p = turn({size * v[0], size * v[1], size * v[2]}, turnX, turnY, turnZ);
    cx[i] = p[0] + x;
    cy[i] = p[1] + y;
    cz[i] = p[2] + z;
    // One corner too near drops the whole mesh: faces are not clipped here, and dividing by a tiny
    // or negative depth would throw the corner far off or mirror it.
    if (cz[i] < kSolidNear) return;
    sx[i] = cx[i] * focal / cz[i];
    sy[i] = cy[i] * focal / cz[i];
  }
  struct Face {
    std::size_t k;
    double depth, light;
  };
  std::vector<Face> kept;
  for (std::size_t k = 0; k < mesh.faces.size(); ++k) {
    const auto nrm = turn(mesh.normals[k], turnX, turnY, turnZ);
    double mx = 0, my = 0, mz = 0;
    for (int i : mesh.faces[k]) {
      mx += cx[static_cast<std::size_t>(i)];
      my += cy[static_cast<std::size_t>(i)];
      mz += cz[static_cast<std::size_t>(i)];
    }
    const auto count = static_cast<double>(mesh.faces[k].size());
    mx /= count, my /= count, mz /= count;
    // The eye sits at the origin, so the face's middle is also the view direction to it; a normal
    // that does not point back against it belongs to a face turned away.
    if (mx * nrm[0] + my * nrm[1] + mz * nrm[2] >= 0) continue;
    const double light = std::max(0.0, nrm[0] * kLight[0] + nrm[1] * kLight[1] + nrm[2] * kLight[2]);
    kept.push_back({k, mz, light});
  }
  // Equal depths fall back to the face index, so the order does not hinge on how the sort treats
  // ties.
  std::sort(kept.begin(), kept.end(),
            [](const Face& a, const Face& b) { return a.depth != b.depth ? a.depth > b.depth : a.k < b.k; });
  if (glowOn && glow * visibility > 0.05) {
    const view::Point centre{x * focal / z, y * focal / z};
    const double radius = size * focal / z * (1.2 * haze + 2);
    canvas.beginSoft(kSoftDivisor);
    canvas.fillCircle(
        centre, radius,
        view::RadialPaint{
            .centre = centre,
            .radius = radius,
            .stops = {{0, tint(hue, 0.6, haze).withAlpha(clamp01(glow * 0.22 * visibility * glowWeight)).colour()},
                      {1, view::Color::transparent}}},
        view::MeshBlend::plus);
    canvas.endSoft();
  }
  const Ink edge = tint(hue, 0.62, haze);
  const double edgeWidth = unit * (6 / (z + 1) + 1.5);
  const double strength = (0.5 * glow + 0.95) * visibility;
  const double alpha = clamp01(3 * visibility);
  const Ink base = tint(hue, 0.4, haze);
  auto facePath = [&](std::size_t k) {
    view::Path p;
    const auto& face = mesh.faces[k];
    p.moveTo({sx[static_cast<std::size_t>(face[0])], sy[static_cast<std::size_t>(face[0])]});
    for (std::size_t i = 1; i < face.size(); ++i)
      p.lineTo({sx[static_cast<std::size_t>(face[i])], sy[static_cast<std::size_t>(face[i])]});
    p.close();
    return p;
  };
  view::Path combined;
  for (const auto& face : kept) {
    const view::Path path = facePath(face.k);
    // At full visibility, light moves the fill from 4 % to 13 % of the way from background to
    // base.
    const Ink fill = lerp(Ink::of(kBackground), base, (0.09 * face.light + 0.04) * visibility).withAlpha(alpha);
    canvas.fillPath(path, fill.colour(), view::MeshBlend::over);
    // A single mesh gathers its outlines for one neon call after the loop, drawn over all its
    // fills. Otherwise edges follow their own face's fill, and the fills of nearer faces cover
    // farther edges.
    if (mesh.single) {
      for (const auto& step : path.steps()) {
        if (step.op == view::Path::Op::move)
          combined.moveTo(step.a);
        else if (step.op == view::Path::Op::line)
          combined.lineTo(step.a);
        else if (step.op == view::Path::Op::close)
          combined.close();
      }
    } else {
      neon(path, edge, strength, edgeWidth, haze);
    }
  }
  if (mesh.single && !combined.empty()) neon(combined, edge, strength, edgeWidth, haze);
}

}  // namespace ui::visualizer
