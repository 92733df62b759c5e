/*
 * Turns rings, pulses and solids into projected shapes and sets how bright, wide and blurred each
 * is. Ring-like shapes share one route: a plane from the frame, corners on it, an optional cut
 * mask, then an outline or runs of points. Arm rings go to the shared line batch at once and
 * pulses are drawn at once, while main rings and solids are queued with their depth and drawn when
 * the far-to-near list runs. The corner count and the cut mask live in the frame and are reused
 * from ring to ring, so a mask must be used before the next cut test.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/visualizer/tunnel_passes.hpp"
#include "visualizer/tunnel/tunnel_patterns.hpp"

namespace ui::visualizer {

namespace {

using view::MeshBlend;

/// Ripple and roundness of every ring outline.
constexpr double kRipple = 0.02;
constexpr double kRoundness = 0.07;
/// Rings nearer than this take no on-screen gap: they are never thinned.
constexpr double kGapDepth = 1;
/// At most this many rings a frame are drawn with motion blur.
constexpr int kBlurredRings = 3;

/// The smallest on-screen distance of any corner from the centre, or 0 as soon as one lies behind the near plane.
double nearestCorner(const TunnelFrame& f, const std::vector<double>& vertices, int count) {
  // A count of zero leaves infinity, which callers treat as off screen. The early 0 does the
  // opposite: a ring reaching behind the near plane is never culled by this distance.
  double tmin = std::numeric_limits<double>::infinity();
  for (int i = 0; i < count; ++i) {
    const auto k = 3 * static_cast<std::size_t>(i);
    const double z = vertices[k + 2];
    if (z < kNear) return 0;
    tmin = std::min(tmin, std::sqrt(vertices[k] * vertices[k] + vertices[k + 1] * vertices[k + 1]) * f.focal / z);
  }
  return tmin;
}

// Half the canvas diagonal plus a fifth: 1920 by 1080 gives about 1322. A ring is dropped only
// when its closest corner lies beyond this.
double cullRadius(const TunnelFrame& f) { return 1.2 * std::hypot(f.width, f.height) / 2; }

// Main and half rings interleave in the rainbow: ring 3 takes colour 6 and its half ring colour 7,
// so neighbours differ.
Ink ringColour(const TunnelFrame& f, const tunnel::TunnelRing& r, bool rainbow) {
  Ink colour = f.tint(r.hue, 0.58, 0.25);
  if (rainbow && f.scene.rainbowLevel > 0.01)
    colour = lerp(colour, rainbowRingColour(2 * r.index + (r.half ? 1 : 0)), f.scene.rainbowLevel);
  return colour;
}

// Width falls with depth and stops growing close up. At weight 1 and depth 12.5 it is 0.5 + 0.9 =
// 1.4 units; at 0.5 the sum is 4.4, held to 3.6.
double ringWidth(const TunnelFrame& f, double zc, double weight) {
  return std::min((7 / (zc + 1.5) + 0.9) * f.unit * weight, 3.6 * f.unit);
}

/// What a main ring's entry keeps until the far-to-near list runs it.
struct RingEntry {
  // Points into the scene's ring list, so that list must stay unchanged until the entry has been
  // drawn.
  const tunnel::TunnelRing* ring;
  double zc, gap, shown;
  bool cut;
  bool whole;
  view::Path path;
  view::Point centre;
  std::vector<std::pair<double, double>> copies;
};

// Draws a queued ring in order: a wash inside it unless it is cut, the outline, then the blur
// copies. All three share the same fade and spacing factors, so a ring dims as a whole.
void drawRing(TunnelFrame& f, const RingEntry& e) {
  const auto& r = *e.ring;
  const double aw = 6 * f.unit;
  const double w = ringWidth(f, e.zc, r.weight);
  // Crowded rings are dimmed so that their glows don't add up to a solid glare. With unit 1, width
  // 3 and a gap of 4, the gap counts as 6 and the factor is 6 / 14, about 0.43; an infinite gap
  // gives 1.
  const double spacing = std::clamp(std::max(e.gap, aw) / (5 * f.unit + 3 * w), 0.14, 1.0);
  const Ink colour = ringColour(f, r, true);
  if (!e.cut)
    f.wash(e.path, e.centre, r.radius * f.focal / e.zc, colour, 0.0176 * r.fade * spacing * e.shown * f.lineBrightness,
           0.25, e.whole);
  const double s = r.fade * spacing * e.shown * 0.8;
  const double split = ringSplit(f.scene.paceLook, e.zc);
  if (split >= 0.0005) {
    // Red is drawn slightly larger and blue slightly smaller than green, which gives coloured
    // fringes around the outline. Below the threshold one stroke does for all three channels.
    const double factors[] = {1 + split, 1, 1 - split};
    for (int ch = 0; ch < 3; ++ch)
      f.neon(e.path.transformed(view::Matrix::scaling(factors[ch], factors[ch])), channelOf(colour, ch),
             s * f.lineBrightness, w, 0.25, true);
  } else {
    f.neon(e.path, colour, s * f.lineBrightness, w, 0.25);
  }
  if (e.copies.empty()) return;
  // The copies are stroked as two paths, each at the mean weight of its half, instead of one
  // stroke a copy. Eight copies at full blur give about 0.23 for the outer four and 0.09 for the
  // inner four.
  const std::size_t half = e.copies.size() / 2;
  for (std::size_t part = 0; part < 2; ++part) {
    const std::size_t from = part * half, to = part == 0 ? half : e.copies.size();
    if (to <= from) continue;
    view::Path blurred;
    double weight = 0;
    for (std::size_t i = from; i < to; ++i) {
      const view::Path copy = e.path.transformed(view::Matrix::scaling(e.copies[i].first, e.copies[i].first));
      for (const auto& step : copy.steps()) {
        if (step.op == view::Path::Op::move)
          blurred.moveTo(step.a);
        else if (step.op == view::Path::Op::line)
          blurred.lineTo(step.a);
        else if (step.op == view::Path::Op::close)
          blurred.close();
      }
      weight += e.copies[i].second;
    }
    weight /= static_cast<double>(to - from);
    // Copies lie 1/64 of the on-screen radius apart at full blur, so a stroke 1.7 times that step
    // covers the space between them. A radius of 640 pixels means steps of 10 and a width of at
    // least 17.
    const double width = std::max(2.2 * w, r.radius * f.focal / e.zc / 64 * f.scene.fastestLook * 1.7);
    f.canvas.strokePath(blurred, width, colour.withAlpha(clamp01(s * f.lineBrightness * weight)).colour(),
                        MeshBlend::plus);
  }
}

}  // namespace

// Works out brightness first, so that a ring too faint to see costs no geometry, then culls, cuts
// and batches what is left.
void armRingGlow(TunnelFrame& f) {
  auto& s = f.scene;
  auto& lines = sharedLines();
  std::vector<double> vertices;
  const double maxR = cullRadius(f);
  for (const auto& r : s.armRings) {
    // Half rings come in with the rainbow level, and odd rings go out as the slow look rises; even
    // rings keep their full strength.
    const double k = r.half ? s.rainbowLevel : (r.index % 2 != 0 ? 1 - s.slowLook : 1);
    const double a = r.fade * 0.8 * f.lineBrightness * r.armScale * k;
    if (a < 0.005) continue;
    const Plane plane = f.planeOf(r.centre, r.side, r.up);
    f.corners(plane, r.radius, r.sides, r.spin, kRipple, kRoundness, f.nv, vertices);
    if (nearestCorner(f, vertices, f.nv) > maxR) continue;
    const bool cut = s.cutRing(r, f.nv, f.cutMask);
    const bool closed = f.runs(vertices, f.nv, cut ? &f.cutMask : nullptr, f.runList);
    if (f.runList.empty()) continue;
    const double w = ringWidth(f, std::max(plane.z, kNear), r.weight);
    Ink colour = f.tint(r.hue, 0.58, 0.25);
    if (r.arm && r.arm->scale == 0 && s.rainbowLevel > 0.01)
      colour = lerp(colour, rainbowRingColour(2 * r.index + (r.half ? 1 : 0)), s.rainbowLevel);
    // Widest and faintest first, so the whitened core ends up over its own halo. For a width of 2
    // the layers are 13, 5.5 and 1.825 wide; the widest is left out when glow is off.
    std::vector<std::pair<double, Ink>> layers;
    if (f.glowOn) layers.emplace_back(6.5 * w, colour.withAlpha(clamp01(0.2625 * a * f.glowWeight)));
    layers.emplace_back(2.75 * w, colour.withAlpha(clamp01(0.399375 * a)));
    layers.emplace_back(0.9125 * w, lerp(colour, Ink::white, 0.6).withAlpha(clamp01(0.7315 * a)));
    std::vector<std::uint32_t> packed;
    for (const auto& run : f.runList) {
      // A run stores two numbers a point, x and then y.
      const int points = static_cast<int>(run.size() / 2);
      for (const auto& [width, ink] : layers) {
        if (closed) {
          lines.loop(run, points - 1, width, ink);
        } else {
          // A strip takes one colour a point, so the layer's single ink is repeated along the run.
          packed.assign(static_cast<std::size_t>(points), ink.packed());
          lines.strip(run, packed, points, width);
        }
      }
    }
  }
}

// Thins rings by their on-screen spacing and queues the rest. The loop carries the last main
// ring's gap, visibility and radius forward, so the list order matters: a half ring has to follow
// the main ring it belongs to.
void enterRings(TunnelFrame& f) {
  auto& s = f.scene;
  const double aw = 6 * f.unit;
  const double maxR = cullRadius(f);
  int blurred = 0;
  double gap = std::numeric_limits<double>::infinity();
  double lastShown = 1;
  double lastRadius = std::numeric_limits<double>::infinity();
  for (const auto& r : s.rings) {
    const Plane plane = f.planeOf(r.centre, r.side, r.up);
    // Projection divides by the clamped depth, while sorting and the nearness tests use the real
    // one.
    const double z = plane.z, zc = std::max(z, kNear);
    double shown = 0, ringGap = 0;
    if (r.half) {
      ringGap = gap / 2;
      // A half ring has half the room, and fades in as that room grows from half the minimum gap
      // to all of it: with a minimum of 6, a room of 4.5 gives 0.5.
      shown = s.rainbowLevel * lastShown * clamp01((ringGap / aw - 0.5) / 0.5);
    } else {
      const double pr = r.radius * f.focal / zc;
      // The first ring has no neighbour and gets an infinite gap. The floor of 0.001 keeps the
      // division in ringShown away from zero when two rings project to the same radius.
      gap = z > kGapDepth ? std::max(std::abs(lastRadius - pr), 0.001) : std::numeric_limits<double>::infinity();
      ringGap = gap;
      shown = ringShown(r.index, gap, aw) * (r.index % 2 != 0 ? 1 - s.slowLook : 1);
      // Stored before the skips below, so the next gap is measured to the neighbouring main ring
      // even if that one isn't drawn.
      lastShown = shown;
      lastRadius = pr;
    }
    if (shown < 0.01) continue;
    std::vector<double> vertices;
    f.corners(plane, r.radius, r.sides, r.spin, kRipple, kRoundness, f.nv, vertices);
    const bool cut = s.cutRing(r, f.nv, f.cutMask);
    bool whole = false;
    auto path = f.outline(vertices, f.nv, cut ? &f.cutMask : nullptr, &whole);
    const bool offScreen = nearestCorner(f, vertices, f.nv) > maxR;
    if (!path || r.fade <= 0.01 || offScreen || f.lineBrightness <= 0.01) continue;
    RingEntry entry{.ring = &r,
                    .zc = zc,
                    .gap = ringGap,
                    .shown = shown,
                    .cut = cut,
                    .whole = whole,
                    .path = std::move(*path),
                    .centre = {plane.x * f.focal / zc, plane.y * f.focal / zc},
                    .copies = {}};
    if (z > kNear) {
      // The blur goes to the first rings in list order that passed the tests above and lie beyond
      // the near plane.
      if (blurred < kBlurredRings) entry.copies = motionBlurCopies(s.fastestLook);
      ++blurred;
    }
    // The entry is moved into the closure, but the frame is held by reference and must outlive the
    // list.
    f.drawList.push_back({z, [&f, entry = std::move(entry)] { drawRing(f, entry); }});
  }
}

// Places each solid on the path at its own time, off the axis by a share of the tube's radius, and
// queues it by depth.
void enterSolids(TunnelFrame& f) {
  auto& s = f.scene;
  const auto& meshes = SolidMesh::all();
  for (const auto& solid : s.solids) {
    const double age = s.time - solid.born;
    const double dt = solid.tau - s.clock;
    const double radius = s.radiusAtZ(s.speed * dt);
    const tunnel::PathFrame frame = s.frameAtTau(solid.tau);
    const tunnel::Vec3 direction = frame.normal * std::cos(solid.angle) + frame.binormal * std::sin(solid.angle);
    const Plane plane = f.planeOf(frame.position + direction * (solid.offset * radius), frame.normal, frame.binormal);
    // solidVisibility is already 0 at this depth, so a solid has faded out before it is dropped.
    if (plane.z < 0.5) continue;
    const double visibility = solidVisibility(age, plane.z, tunnel::fogAt(dt * s.speed));
    const auto count = static_cast<int>(meshes.size());
    // The double remainder keeps negative numbers in range: with five meshes, -1 picks mesh 4.
    const SolidMesh& mesh = *meshes[static_cast<std::size_t>(((solid.mesh % count) + count) % count)];
    const double spin = age * solid.spinRate;
    const double size = solid.size * radius, hue = s.hue + solid.hueShift, angle = solid.angle, haze = s.hush;
    f.drawList.push_back({plane.z, [&f, &mesh, plane, size, spin, angle, hue, visibility, haze] {
                            f.solid(mesh, plane.x, plane.y, plane.z, size, spin, 1.3 * spin + angle, 0.6 * spin, hue,
                                    0.9, visibility, haze);
                          }});
  }
}

// Builds a ring at each pulse's place on the path, with the tube's own radius, sides and turn
// there, so that it fits the wall. Pulses closer than 0.5 are skipped.
void ringPulses(TunnelFrame& f) {
  auto& s = f.scene;
  std::vector<double> vertices;
  for (const auto& pulse : s.ringPulses) {
    const double d = pulse.at - s.distance;
    if (d < 0.5) continue;
    const tunnel::PathFrame frame = s.path.frameAt(pulse.at);
    const Plane plane = f.planeOf(frame.position, frame.normal, frame.binormal);
    const double radius = s.radiusAtZ(d);
    const double sides = tunnel::sidesAt(pulse.at), spin = tunnel::rotAt(pulse.at);
    f.corners(plane, radius, sides, spin, kRipple, kRoundness, f.nv, vertices);
    const auto arms = s.armsAt(pulse.at);
    // Takes the same sides, radius and spin as the corners above, so that mask and corners match
    // one to one.
    const bool cut =
        s.cutAt(arms, frame.position, frame.normal, frame.binormal, f.nv, pulse.at, radius, sides, spin, f.cutMask);
    const auto path = f.outline(vertices, f.nv, cut ? &f.cutMask : nullptr);
    if (!path) continue;
    // Pulses brighten steeply as they approach, then ease out over the last stretch: the near
    // factor is 1 from 3.5 away, 0.5 at 2 and 0 at 0.5.
    const double far = std::pow(clamp01(1 - d / tunnel::kViewDepth), 3.2);
    const double near = ease(clamp01((d - 0.5) / 3));
    const double b = (0.975 * far + 0.025) * near * pulseBrightness(pulse.strength) * (pulse.whole ? 0.7 : 1);
    if (b < 0.012) continue;
    // The cap of 5 units applies before the speed factor, so a fast flight can draw pulses wider
    // than that.
    const double w =
        std::min((9 / (d + 1.5) + 1.4) * f.unit * (0.4 * pulse.strength + 0.6), 5 * f.unit) * pulseThickness(s.speed);
    const Ink colour =
        lerp(f.tint(s.hue + tunnel::hueAt(pulse.at) + (pulse.whole ? 70 : 40), 0.72, 0), Ink::white, 0.35);
    // The glow flickers by 8 percent either way, with a phase taken from the pulse's own glow so
    // that unequal pulses don't beat together.
    f.neon(*path, colour, b, w, 0, false,
           pulse.glow * (1 + 0.08 * std::sin(17 * s.time + 40 * pulse.glow)) * (1.6 * far + 0.55));
  }
}

}  // namespace ui::visualizer
