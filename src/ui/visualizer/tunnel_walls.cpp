/*
 * Projects the tunnel's wall decorations from camera space onto the canvas: the lines of side
 * arms, the panels between rings, the lengthwise rails with their pulses, and the rainbow bars.
 * Each function reads the scene and the view through a TunnelFrame, cuts its shapes at a near
 * plane before dividing by z, and queues them in the one batch from sharedLines(). armLines only
 * queues, so its strips wait for a later draw on that batch, while the other three draw what they
 * queue. The order of the calls therefore affects which blend mode a shape gets.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "ui/visualizer/tunnel_passes.hpp"
#include "visualizer/tunnel/tunnel_patterns.hpp"

namespace ui::visualizer {

namespace {

using view::MeshBlend;

// Arm lines, panels and rails pass this same pair of values to the ring outline, so all three
// follow one shape. A value changed for one of them alone would lift it off the wall the others
// draw.
constexpr double kRipple = 0.02;
constexpr double kRoundness = 0.07;
constexpr int kRails = 16;
// The ring's point count f.nv should be a multiple of this, since the points per panel come from
// an integer division and any left over would stay bare.
constexpr int kPanels = 16;
/// The near planes of wall panels and of rainbow-bar ribbons and their head caps.
constexpr double kWallNear = 0.02;
constexpr double kBarNear = 0.25;
constexpr double kCapNear = 0.5;
/// Rail stretches fainter than this are not drawn.
constexpr double kRailFaintest = 0.03;
/// How far along its rail a rail pulse reaches.
constexpr double kPulseReach = 14;

/// The rail run being collected: points, alphas and band colours, shared by every frame.
struct RailScratch {
  std::vector<double> xy, a;
  std::vector<Ink> hue;
  std::vector<std::uint32_t> argb;
};

// Allocated on first use and not deleted, so the buffers keep their capacity between frames and no
// destructor runs at exit. One object serves each call, so a run must be finished, and thereby
// emptied, before another starts.
RailScratch& railScratch() {
  static RailScratch* const scratch = new RailScratch;
  return *scratch;
}

}  // namespace

// Queues lengthwise lines for each side arm, one per side of its polygon, sampled every 2 units.
// Points gather in a strip until one is too faint or falls behind the near plane; finish() then
// queues the strip, and a new one can begin farther on.
void armLines(TunnelFrame& f) {
  auto& s = f.scene;
  auto& lines = sharedLines();
  std::vector<double> points;
  std::vector<std::uint32_t> core, glow;
  auto finish = [&] {
    const int count = static_cast<int>(points.size() / 2);
    if (count >= 2) {
      if (f.glowOn) lines.strip(points, glow, count, 5 * f.unit);
      lines.strip(points, core, count, 1.2 * f.unit);
    }
    points.clear();
    core.clear();
    glow.clear();
  };
  for (const auto& junction : s.junctions) {
    for (const auto& arm : junction.arms) {
      if (arm->scale == 0) continue;
      // With 41 points there are 20 steps and the last sample lies at d = 40, the index of the
      // last point. The loop below starts at k = 1, so nothing is sampled at d = 0.
      const int steps = static_cast<int>((arm->points.size() - 1) / 2);
      const double a0 = arm->patternAt;
      const int sides = std::max(static_cast<int>(std::lround(tunnel::sidesAt(a0))), 3);
      const Ink colour = lerp(f.tint(s.hue + tunnel::hueAt(a0) + arm->hueShift, 0.58, 0.25), Ink::white, 0.3);
      auto add = [&](double x, double y, double z, double alpha) {
        points.insert(points.end(), {x * f.focal / z, y * f.focal / z});
        core.push_back(colour.withAlpha(clamp01(alpha)).packed());
        glow.push_back(colour.withAlpha(clamp01(0.3 * alpha * f.glowWeight)).packed());
      };
      for (int side = 0; side < sides; ++side) {
        const double c = 2 * std::numbers::pi * side / sides;
        bool hasPrevious = false;
        CamPoint previous;
        double previousAlpha = 0;
        for (int k = 1; k <= steps; ++k) {
          const double d = 2.0 * k;
          const tunnel::PathFrame frame = arm->frameAt(d);
          const double t = tunnel::rotAt(a0 + d);
          const double angle = arm->rollOffset + t + c;
          // ringShape gets c without the roll and twist that angle contains, because the outline
          // turns together with the line. With the turned angle the line would slide across the
          // polygon's corners.
          const double r = s.armRadius(*arm, d) * tunnel::ringShape(tunnel::sidesAt(a0 + d), c, kRipple, kRoundness);
          const tunnel::Vec3 p =
              frame.position + frame.normal * (std::cos(angle) * r) + frame.binormal * (std::sin(angle) * r);
          // Fog takes the larger of two distances, so a sample close to the camera in a straight
          // line still fades by the way left along the tunnel.
          const double reach = std::max((p - f.camera.position).length(), junction.at - s.distance - d);
          double alpha = tunnel::fogAt(reach) * arm->fade(d) * 0.8 * f.lineBrightness * 0.9 * 0.55;
          const double nearest = arm->nearestAt(d);
          // Hides the parts of a line that lie inside the main tunnel: alpha drops to 0 at 0.01
          // within the wall, is halved at 0.01 outside it and is untouched from 0.03 on. Samples
          // already too faint or well clear of the tunnel skip the test.
          if (alpha > 0.005 && arm->apartAt(d) - r < 1.2 * s.tubeRadius(nearest))
            alpha *= smoothstep01((s.outsideTunnel(p, nearest) + 0.01) / 0.04);
          const CamPoint q = f.camOf(p);
          const bool visible = alpha >= 0.005 && q.z >= kNear;
          const bool wasVisible = hasPrevious && previousAlpha >= 0.005 && previous.z >= kNear;
          // Adds a point exactly on the near plane where the line crosses it, so the strip does
          // not stop short at the last whole sample. The two depths lie on opposite sides of the
          // plane, so the divisor cannot be zero.
          if (hasPrevious && ((q.z < kNear) != (previous.z < kNear))) {
            const double m = std::min(previousAlpha, alpha);
            if (m >= 0.005) {
              const double u = (kNear - previous.z) / (q.z - previous.z);
              add(previous.x + (q.x - previous.x) * u, previous.y + (q.y - previous.y) * u, kNear, m);
            }
          }
          if (visible)
            add(q.x, q.y, q.z, alpha);
          else if (wasVisible || !points.empty())
            finish();
          previous = q;
          previousAlpha = alpha;
          hasPrevious = true;
        }
        // Without this the next side's line would be joined to the end of this one.
        finish();
      }
    }
  }
}

// Fills some of the 16 panels between neighbouring full rings and lights their side edges. A panel
// reaches from the previous ring p to the current ring r, so the first full ring draws nothing.
// The edges wait in a list because they are added to the picture, while the fills are laid over it
// and have to come first.
void wallPanels(TunnelFrame& f) {
  auto& s = f.scene;
  auto& lines = sharedLines();
  struct Edge {
    double x0, y0, x1, y1;
    Ink colour;
  };
  std::vector<Edge> edges;
  std::vector<double> nearList, farList, previousVerts, verts;
  std::vector<std::uint32_t> fills;
  const tunnel::TunnelRing* p = nullptr;
  const int span = f.nv / kPanels;
  for (const auto& r : s.rings) {
    // Half rings leave p and previousVerts alone, so a panel stretches past them to the next full
    // ring.
    if (r.half) continue;
    f.corners(f.planeOf(r.centre, r.side, r.up), r.radius, r.sides, r.spin, kRipple, kRoundness, f.nv, verts);
    if (p) {
      const double mid = s.distance + (r.ahead + p->ahead) / 2;
      const auto level = tunnel::wallAt(mid);
      double open = level.strength * s.wallOpen(mid);
      const double e = std::min(r.fade, p->fade) * 0.5;
      if (open > 0 && e > 0.01) {
        const Ink fillColour = f.tint(r.hue, 0.28, f.hush), edgeColour = f.tint(r.hue, 0.62, f.hush);
        // Each panel opens at its own threshold h / 1000 and needs a further 0.12 to open fully.
        // The stretch lets the last one finish: at open = 1 and h = 999 it gets (1.12 - 0.999) /
        // 0.12, clamped to 1, where it would otherwise get less than 0.01.
        open *= 1.12;
        for (int i = 0; i < kPanels; ++i) {
          const bool on = tunnel::wallPanel(level.kind, p->index, i);
          // The hash depends on the ring index and the panel number alone, so a panel keeps its
          // threshold from frame to frame and does not flicker. With open at 0.56 and h at 500, d
          // is half of e.
          const std::int64_t h = tunnel::mod(tunnel::hash(104729LL * i + 7919LL * p->index + 3), 1000);
          const double d = clamp01((open - static_cast<double>(h) / 1000) / 0.12) * e;
          if (!on || d <= 0.01) continue;
          const std::uint32_t fill = fillColour.withAlpha(clamp01(1.1 * d)).packed();
          const Ink panelEdge = edgeColour.withAlpha(clamp01(0.9 * d));
          // With f.nv = 64, panel 15 runs from point 60 to 64, and j % f.nv takes 64 back to point
          // 0, which closes the ring.
          const int first = i * span, last = (i + 1) * span;
          int runFirst = -1;
          // Queues the run that ended at point j. An edge line is added only where the run starts
          // or ends at the panel's own border, so a cut made by the near plane gets no bright
          // edge.
          auto flush = [&](int j) {
            const int count = static_cast<int>(fills.size());
            if (count >= 2) {
              lines.ribbon(nearList, farList, fills, count);
              if (runFirst == first) edges.push_back({nearList[0], nearList[1], farList[0], farList[1], panelEdge});
              if (j == last)
                edges.push_back({nearList[nearList.size() - 2], nearList.back(), farList[farList.size() - 2],
                                 farList.back(), panelEdge});
            }
            nearList.clear();
            farList.clear();
            fills.clear();
            runFirst = -1;
          };
          for (int j = first; j <= last; ++j) {
            const auto v = 3 * static_cast<std::size_t>(j % f.nv);
            CamPoint a{previousVerts[v], previousVerts[v + 1], previousVerts[v + 2]};
            CamPoint b{verts[v], verts[v + 1], verts[v + 2]};
            // One point in front is enough: pull() slides the other along the line between them to
            // kWallNear. From z = -0.18 towards z = 0.22, t is 0.2 / 0.4 = 0.5. At most one of the
            // two is behind, so the divisor is positive.
            if (a.z >= kWallNear || b.z >= kWallNear) {
              auto pull = [](CamPoint& near, const CamPoint& other) {
                const double t = (kWallNear - near.z) / (other.z - near.z);
                near = {near.x + (other.x - near.x) * t, near.y + (other.y - near.y) * t, kWallNear};
              };
              if (a.z < kWallNear) pull(a, b);
              if (b.z < kWallNear) pull(b, a);
              if (runFirst < 0) runFirst = j;
              nearList.insert(nearList.end(), {a.x * f.focal / a.z, a.y * f.focal / a.z});
              farList.insert(farList.end(), {b.x * f.focal / b.z, b.y * f.focal / b.z});
              fills.push_back(fill);
            } else {
              flush(j - 1);
            }
          }
          flush(last);
        }
      }
    }
    // Saves computing this ring's corners again for the next gap. p points into s.rings, which
    // must not change during the loop.
    previousVerts = verts;
    p = &r;
  }
  lines.draw(f.canvas, MeshBlend::over);
  for (const auto& e : edges) lines.line(e.x0, e.y0, e.x1, e.y1, e.colour, std::max(1.4 * f.unit, 1.0));
  lines.draw(f.canvas, MeshBlend::plus);
}

// Draws 16 rails along the wall and the pulses that run on them. The rails are first sampled once
// per unit of length into a grid; strips are then built from that grid, and pulses are laid on the
// same samples, so a pulse sits exactly on its rail.
void rails(TunnelFrame& f) {
  auto& s = f.scene;
  auto& lines = sharedLines();
  const double c = std::min(1.2 * s.railGlow, 1.3);
  if (!((c > 0.01 || !s.railPulses.empty()) && s.rings.size() >= 2)) return;
  const double z0 = s.rings.front().ahead;
  // Rings from 0.5 to 80.7 ahead give 80 segments between 81 samples; the last 0.2 is left out.
  const int samples = static_cast<int>(std::floor(s.rings.back().ahead - z0));
  if (samples < 0) return;
  const auto count = static_cast<std::size_t>(samples) + 1;
  // points has four numbers per sample: x, y and z in camera space, then the brightness with fog
  // and dashes included. onLevel keeps the level without those two, for the pulses.
  std::vector<double> points(count * kRails * 4), onLevel(count * kRails), fog(count), hue(count);
  for (int e = 0; e <= samples; ++e) {
    const double rel = z0 + e, abs = s.distance + rel;
    const tunnel::PathFrame frame = s.path.frameAt(abs);
    const Plane plane = f.planeOf(frame.position, frame.normal, frame.binormal);
    const double radius = s.radiusAtZ(rel), sides = tunnel::sidesAt(abs), spin = tunnel::rotAt(abs);
    const auto ue = static_cast<std::size_t>(e);
    fog[ue] = tunnel::fogAt(rel);
    hue[ue] = s.hue + tunnel::hueAt(abs) - 55 * clamp01((rel - 0.35) / 83.25);
    const auto wiggle = tunnel::railPattern(abs);
    const auto arms = s.armsAt(abs);
    // Rails switch on and off in blocks of 150 units. The first 60% of a block holds its own state
    // and the rest eases into the next block's. At abs = 270 the block is 1 and v is 0.5, which
    // the polynomial below maps to 0.5, halfway between the two states.
    const auto block = static_cast<std::int64_t>(std::floor(abs / 150));
    const double v = clamp01((abs / 150 - static_cast<double>(block) - 0.6) / 0.4);
    const double s0 = std::sin(0.0035 * abs + 1);
    for (int k = 0; k < kRails; ++k) {
      const double here = tunnel::railOn(block, k), next = tunnel::railOn(block + 1, k);
      double on = here + v * v * v * (v * (6 * v - 15) + 10) * (next - here);
      const double t = 2 * std::numbers::pi * k / kRails + wiggle[0] * s0 +
                       wiggle[1] * std::sin(0.55 * k + 0.021 * abs) + wiggle[2] * std::sin(1.3 * k + 0.06 * abs);
      const double g = tunnel::ringShape(sides, t - spin, kRipple, kRoundness);
      const double cx = std::cos(t) * g * radius, cy = std::sin(t) * g * radius;
      // Breaks the rail where a side arm opens. The arm that the point is deepest in decides, with
      // the level rising from 0 at 0.01 inside it to full at 0.03 outside.
      if (!arms.empty() && on > 0) {
        const tunnel::Vec3 q = frame.position + frame.normal * cx + frame.binormal * cy;
        double m = std::numeric_limits<double>::infinity();
        for (const auto& arm : arms) m = std::min(m, s.outsideArm(*arm, q, abs));
        on *= smoothstep01((m + 0.01) / 0.04);
      }
      const std::size_t at = ue * kRails + static_cast<std::size_t>(k);
      onLevel[at] = on;
      points[4 * at] = plane.x + plane.ax * cx + plane.bx * cy;
      points[4 * at + 1] = plane.y + plane.ay * cx + plane.by * cy;
      points[4 * at + 2] = plane.z + plane.az * cx + plane.bz * cy;
      points[4 * at + 3] = on * fog[ue] * tunnel::railDash(k, abs);
    }
  }
  auto point = [&](int e, int k) {
    return &points[4 * (static_cast<std::size_t>(e) * kRails + static_cast<std::size_t>(k))];
  };
  if (c > 0.01) {
    // Splits the rails into colour channels, each drawn at a slightly different scale about the
    // projection centre. With fastestLook = 1, a point 500 from the centre is drawn at 510, 500
    // and 490. Under 0.0005 the shift there would be less than 0.25, so one full-colour pass does.
    const double split = 0.02 * s.fastestLook;
    const bool channels = split >= 0.0005;
    const double factors[] = {1 + split, 1, 1 - split};
    const int passes = channels ? 3 : 1;
    const double glowWidth = (6 * f.hush + 5) * f.unit, coreWidth = 1.2 * f.unit;
    std::map<int, Ink> bands;
    // Caches tints by hue band, as many samples share one. The cache must not outlive the call,
    // because the tint depends on the frame.
    auto band = [&](int e) {
      const int b = strutHueBand(hue[static_cast<std::size_t>(e)]);
      auto it = bands.find(b);
      if (it == bands.end()) it = bands.emplace(b, f.tint(strutHue(b), 0.6, f.hush)).first;
      return it->second;
    };
    auto& run = railScratch();
    auto finishRun = [&] {
      const int n = static_cast<int>(run.a.size());
      if (n >= 2) {
        for (int pass = 0; pass < passes; ++pass) {
          const double u = channels ? factors[pass] : 1;
          auto shade = [&](const Ink& ink) { return channels ? channelOf(ink, pass) : ink; };
          if (f.glowOn) {
            run.argb.clear();
            for (int i = 0; i < n; ++i)
              run.argb.push_back(shade(run.hue[static_cast<std::size_t>(i)])
                                     .withAlpha(clamp01(0.14 * run.a[static_cast<std::size_t>(i)] * f.glowWeight))
                                     .packed());
            lines.strip(run.xy, run.argb, n, glowWidth, u);
          }
          run.argb.clear();
          for (int i = 0; i < n; ++i)
            run.argb.push_back(shade(lerp(run.hue[static_cast<std::size_t>(i)], Ink::white, 0.35))
                                   .withAlpha(clamp01(0.75 * run.a[static_cast<std::size_t>(i)]))
                                   .packed());
          lines.strip(run.xy, run.argb, n, coreWidth, u);
        }
      }
      run.xy.clear();
      run.a.clear();
      run.hue.clear();
    };
    auto add = [&](int e, int k) {
      const double* q = point(e, k);
      run.xy.insert(run.xy.end(), {q[0] * f.focal / q[2], q[1] * f.focal / q[2]});
      run.a.push_back(q[3] * c);
      run.hue.push_back(band(e));
    };
    std::vector<double> out;
    for (int k = 0; k < kRails; ++k) {
      for (int e = 0; e < samples; ++e) {
        const double *q0 = point(e, k), *q1 = point(e + 1, k);
        const double a = std::min(q0[3], q1[3]);
        // A segment wholly in view extends the run: the first adds both ends, later ones just the
        // far end. This relies on the other outcomes calling finishRun(), so that a run has no gap
        // inside it.
        if (a >= kRailFaintest && q0[2] >= kNear && q1[2] >= kNear) {
          if (run.a.empty()) add(e, k);
          add(e + 1, k);
          continue;
        }
        finishRun();
        // What remains is bright enough but reaches behind the near plane. f.seg() clips it, and
        // it is drawn as a single line at the brightness of its fainter end.
        if (a < kRailFaintest) continue;
        out.clear();
        f.seg(out, q0[0], q0[1], q0[2], q1[0], q1[1], q1[2]);
        if (out.empty()) continue;
        const Ink b = band(e), w = lerp(b, Ink::white, 0.35);
        for (int pass = 0; pass < passes; ++pass) {
          const double u = channels ? factors[pass] : 1;
          const Ink bb = channels ? channelOf(b, pass) : b, ww = channels ? channelOf(w, pass) : w;
          if (f.glowOn)
            lines.line(out[0] * u, out[1] * u, out[2] * u, out[3] * u,
                       bb.withAlpha(clamp01(0.14 * a * c * f.glowWeight)), glowWidth);
          lines.line(out[0] * u, out[1] * u, out[2] * u, out[3] * u, ww.withAlpha(clamp01(0.75 * a * c)), coreWidth);
        }
      }
      finishRun();
    }
  }
  // Rail pulses show whether or not the rails do.
  const double p = std::min(2 * s.railGlow, 1.0);
  // Pulses keep 0.55 of their brightness when the rails are dark and reach all of it from a
  // railGlow of 0.5.
  const double core = std::max(2.4 * f.unit, 1.2), gain = 0.45 * p + 0.55, glowBase = 7 * f.unit;
  std::vector<double> out;
  for (const auto& pulse : s.railPulses) {
    const double rel = pulse.at - s.distance;
    // Covers the segments from the pulse to 14 units farther on. With z0 = 0.5 and rel = 10.2,
    // from is 9 and to is 24. For a pulse wholly off the grid both clamp to the same end, and
    // nothing is drawn.
    const int from = std::clamp(static_cast<int>(std::floor(rel - z0)), 0, samples);
    const int to = std::clamp(static_cast<int>(std::ceil(rel + kPulseReach - z0)), 0, samples);
    const double ramp = smoothstep01((pulse.strength - 0.28) / 0.4);
    const double glowWidth = glowBase * pulse.glow;
    const int rail = std::clamp(pulse.rail, 0, kRails - 1);
    for (int e = from; e < to; ++e) {
      const auto ue = static_cast<std::size_t>(e);
      // A pulse is brightest at its own position and fades out ahead of it: 7 units on, 0.5 to the
      // power 1.6 leaves about a third. The power of 0.6 weakens the fog, so pulses carry farther
      // than rails. A rail that is switched off hides its pulse, but gaps between dashes do not.
      const double t = clamp01((e + z0 - rel) / kPulseReach);
      const double b = std::pow(1 - t, 1.6) * std::pow(fog[ue], 0.6) *
                       onLevel[ue * kRails + static_cast<std::size_t>(rail)] * gain * ramp;
      if (b < 0.02) continue;
      const double *q0 = point(e, rail), *q1 = point(e + 1, rail);
      out.clear();
      f.seg(out, q0[0], q0[1], q0[2], q1[0], q1[1], q1[2]);
      if (out.empty()) continue;
      const Ink colour = lerp(f.tint(hue[ue] + 180, 0.78, f.hush), Ink::white, 0.6);
      if (f.glowOn)
        lines.line(out[0], out[1], out[2], out[3], colour.withAlpha(clamp01(0.3 * b * f.glowWeight)),
                   (1 + 0.08 * std::sin(17 * s.time + 40 * pulse.glow)) * glowWidth);
      lines.line(out[0], out[1], out[2], out[3], colour.withAlpha(clamp01(b)), core);
    }
  }
  lines.draw(f.canvas, MeshBlend::plus);
}

// Draws each rainbow bar as a twisting ribbon along the path, with two bright edges and a glowing
// cap across the head. head and tail are distances along the path, and the tail is the larger.
void rainbowBars(TunnelFrame& f) {
  auto& s = f.scene;
  auto& lines = sharedLines();
  std::vector<double> first, second;
  std::vector<std::uint32_t> fills, edges;
  struct Section {
    double x0, y0, z0, x1, y1, z1;
  };
  for (const auto& bar : s.rainbowBars) {
    // Gives the ribbon's two edge points at one distance, in camera space. Twist and wobble count
    // from the tail, so there the bar lies exactly at bar.angle. a2 is a quarter turn from the
    // direction to the wall, which lays the ribbon flat along it apart from the wobble.
    auto endsAt = [&](double at) {
      const tunnel::PathFrame frame = s.path.frameAt(at);
      const double dd = bar.tail - at;
      const double radius = s.radiusAtZ(at - s.distance);
      const double a = bar.angle + bar.twist * dd;
      const tunnel::Vec3 centre =
          frame.position + (frame.normal * std::cos(a) + frame.binormal * std::sin(a)) * (radius * bar.reach);
      const double a2 = a + std::numbers::pi / 2 + bar.wobble * std::sin(0.07 * dd + bar.wobblePhase);
      const tunnel::Vec3 half = (frame.normal * std::cos(a2) + frame.binormal * std::sin(a2)) * (bar.width / 2);
      const CamPoint p = f.camOf(centre + half), q = f.camOf(centre - half);
      return Section{p.x, p.y, p.z, q.x, q.y, q.z};
    };
    auto add = [&](const Section& e, const Ink& colour, double a) {
      first.insert(first.end(), {e.x0 * f.focal / e.z0, e.y0 * f.focal / e.z0});
      second.insert(second.end(), {e.x1 * f.focal / e.z1, e.y1 * f.focal / e.z1});
      fills.push_back(colour.withAlpha(clamp01(0.6 * a)).packed());
      edges.push_back(lerp(colour, Ink::white, 0.2).withAlpha(clamp01(a)).packed());
    };
    auto flush = [&] {
      const int count = static_cast<int>(fills.size());
      if (count >= 2) {
        lines.ribbon(first, second, fills, count);
        lines.strip(first, edges, count, 1.8 * f.unit);
        lines.strip(second, edges, count, 1.8 * f.unit);
      }
      first.clear();
      second.clear();
      fills.clear();
      edges.clear();
    };
    std::optional<Section> previous;
    // Leaves out what lies more than 4 units behind the viewer. The last section can fall short of
    // the tail: from 10 to 20 it is at 19.
    for (double at = std::max(bar.head, s.distance - 4); at <= bar.tail; at += 1.5) {
      const Section e = endsAt(at);
      // At 30 degrees per unit the colours repeat every 12 units, or 8 sections.
      const Ink colour = hsl(wrapped((bar.tail - at) * 30 + bar.hue, 360), 1, 0.58);
      const double a =
          std::exp(-std::max((at - bar.head) / bar.speed, 0.0) / 2.5) * tunnel::fogAt(std::max(at - s.distance, 0.0));
      const bool in = e.z0 >= kBarNear && e.z1 >= kBarNear;
      if (previous) {
        const bool wasIn = previous->z0 >= kBarNear && previous->z1 >= kBarNear;
        // Each edge has its own fraction, since the edges of a tilted ribbon meet the near plane
        // at different places.
        if (in != wasIn) {
          const double t0 = clamp01((kBarNear - previous->z0) / (e.z0 - previous->z0));
          const double t1 = clamp01((kBarNear - previous->z1) / (e.z1 - previous->z1));
          add({previous->x0 + (e.x0 - previous->x0) * t0, previous->y0 + (e.y0 - previous->y0) * t0, kBarNear,
               previous->x1 + (e.x1 - previous->x1) * t1, previous->y1 + (e.y1 - previous->y1) * t1, kBarNear},
              colour, a);
          if (!in) flush();
        }
      }
      if (in && a >= 0.01)
        add(e, colour, a);
      else if (in)
        flush();
      previous = e;
    }
    flush();
    const Section cap = endsAt(bar.head);
    const double fog = tunnel::fogAt(bar.head - s.distance);
    if (cap.z0 >= kCapNear && cap.z1 >= kCapNear && fog > 0.02) {
      const Ink colour = rainbowBarColour(bar.hue, bar.tail - bar.head);
      // The width grows as 1 / z, so it is held to 60 units as well as by the farther near plane.
      // With bright = 1, focal = 500 and a mean depth of 2 it is 30.
      const double w = std::min(bar.bright * 0.12 * f.focal / ((cap.z0 + cap.z1) / 2), 60 * f.unit);
      const double x0 = cap.x0 * f.focal / cap.z0, y0 = cap.y0 * f.focal / cap.z0;
      const double x1 = cap.x1 * f.focal / cap.z1, y1 = cap.y1 * f.focal / cap.z1;
      lines.line(x0, y0, x1, y1, colour.withAlpha(clamp01(0.35 * fog)), 3.5 * w);
      lines.line(x0, y0, x1, y1, lerp(colour, Ink::white, 0.3).withAlpha(clamp01(fog)), w);
    }
  }
  lines.draw(f.canvas, MeshBlend::plus);
}

}  // namespace ui::visualizer
