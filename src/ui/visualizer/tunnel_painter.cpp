/*
 * Paints one tunnel frame from back to front: soft backdrop, stars, streaks, arm rings, walls and
 * rails, then depth-sorted rings and solids, pulses, bars and specks. The passes share one
 * TunnelFrame for projection and brightness. Stars, streaks and specks queue their lines in the
 * batch behind sharedLines, which has to be drawn before lines of a later layer are queued. Star
 * lines are the case to watch: they are queued while the soft layer is open and drawn after it
 * closes.
 */
#include "ui/visualizer/tunnel_painter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/visualizer/tunnel_passes.hpp"
#include "visualizer/tunnel/tunnel_patterns.hpp"

namespace ui::visualizer {

namespace {

using view::MeshBlend;

constexpr int kMaxStarGlows = 10;
/// Stars nearer than this have no head to draw.
constexpr double kStarNear = 1.5;
/// Star and speck culling reaches this far past the edges.
constexpr double kStarMargin = 1.04;

view::RadialPaint radial(view::Point centre, double radius, const Falloff& f) {
  view::RadialPaint paint{.centre = centre, .radius = radius, .stops = {}};
  for (std::size_t i = 0; i < f.stops.size(); ++i) paint.stops.push_back({f.stops[i], f.colours[i].colour()});
  return paint;
}

struct Haze {
  view::Point centre;
  double radius = 0;
  double flash = 0;
};

Haze galaxyHaze(TunnelFrame& f) {
  const auto& g = tunnel::WormholePath::galaxy();
  // Used as a direction, not a place: the camera's position is not subtracted, so the haze moves
  // as the view turns and not as it travels. The floor of 0.12 keeps the divisor positive when the
  // direction lies beside or behind the view.
  const double l = std::max(g.dot(f.camera.forward), 0.12);
  Haze h;
  h.centre = {g.dot(f.camera.right) * f.focal / l, -g.dot(f.camera.up) * f.focal / l};
  h.flash = hazeFlash(f.scene.beatFlash, f.scene.volume);
  h.radius = hazeRadius(std::min(f.width, f.height)) * (1 + 0.05 * h.flash);
  const double k = h.flash, hue = f.scene.hue;
  f.canvas.fillCircle(
      h.centre, h.radius,
      view::RadialPaint{.centre = h.centre,
                        .radius = h.radius,
                        .stops = {{0, f.tint(hue + 10, 0.55, 0.5).withAlpha(clamp01(0.22 * k + 0.27)).colour()},
                                  {0.35, f.tint(hue, 0.4, 0.5).withAlpha(clamp01(0.1 * k + 0.14)).colour()},
                                  {1, view::Color::transparent}}},
      MeshBlend::plus);
  return h;
}

void fogLobesPass(TunnelFrame& f, const Haze& haze) {
  const double k2 = leakLevel(haze.flash), r1 = 0.9 * haze.radius;
  for (const auto& lobe : fogLobes()) {
    const Falloff falloff = fogFalloff(lobe.colour, lobe.strength * k2);
    f.canvas.save();
    // The transforms make the circle round the origin a turned ellipse at the lobe's place; save
    // and restore keep one lobe's transform from reaching the next.
    f.canvas.translate(haze.centre.x + lobe.x * r1, haze.centre.y + lobe.y * r1);
    f.canvas.rotate(lobe.rot);
    f.canvas.scale(lobe.sx, lobe.sy);
    f.canvas.fillCircle({0, 0}, r1, radial({0, 0}, r1, falloff), MeshBlend::over);
    f.canvas.restore();
  }
}

const Ink& starPalette(int i) {
  static const Ink colours[] = {Ink::white,          Ink::of(0xFF7DB4FF), Ink::of(0xFFB48CFF),
                                Ink::of(0xFFFFA048), Ink::of(0xFFFFE36E), Ink::of(0xFFFF78C0)};
  return colours[std::clamp(i, 0, 5)];
}

/// Draws the stars' glows and collects their lines in the shared batch, for the caller to draw.
void stars(TunnelFrame& f) {
  auto& s = f.scene;
  auto& lines = sharedLines();
  // The line drawn for a star spans the path's direction times 0.045 of the speed, so a faster
  // flight draws longer lines.
  const tunnel::Vec3 tangent = s.path.frameAt(s.distance).tangent * (0.045 * s.speed);
  const double mx = tangent.dot(f.camera.right), my = -tangent.dot(f.camera.up), mz = tangent.dot(f.camera.forward);
  const double hw = kStarMargin * f.width / 2, hh = kStarMargin * f.height / 2;
  const double split = 0.02 * s.fastLook;
  const double focal = f.focal;
  static constexpr double kWidths[] = {1.4, 2.6, 2.6, 6.0};
  int glows = 0;
  for (int i = 0; i < s.starCount; ++i) {
    const auto look = 4 * static_cast<std::size_t>(i);
    const int size = static_cast<int>(s.starLooks[look]);
    const int colourIndex = static_cast<int>(s.starLooks[look + 1]);
    const double p = s.starLooks[look + 2], reach = s.starLooks[look + 3];
    // Size 3 skips the shares and stays at any detail or loudness; for the others the smaller
    // share counts.
    const double share = size == 3 ? 1 : std::min(starShare(p, s.detail), starsForLoudness(p, s.loudness));
    if (share <= 0) continue;
    const auto at = 3 * static_cast<std::size_t>(i);
    const CamPoint c = f.camOf({s.starPoints[at], s.starPoints[at + 1], s.starPoints[at + 2]});
    if (c.z < kStarNear) continue;
    double hx = c.x * focal / c.z, hy = c.y * focal / c.z;
    const double z2 = c.z + mz;
    if (z2 < kNear) continue;
    double tx = (c.x + mx) * focal / z2, ty = (c.y + my) * focal / z2;
    // Both ends must be past the margin on the same axis, so a line that merely enters or leaves
    // the view is kept.
    if ((std::abs(hx) > hw && std::abs(tx) > hw) || (std::abs(hy) > hh && std::abs(ty) > hh)) continue;
    // Compares squared lengths: a line under 0.6 long is replaced by one of 0.8.
    if ((tx - hx) * (tx - hx) + (ty - hy) * (ty - hy) < 0.36) {
      // Nearly straight ahead: a short dash pointing away from the centre.
      const double q = std::sqrt(hx * hx + hy * hy);
      // This close to the middle, dividing by q would give no usable direction.
      if (q < 0.5) continue;
      tx = hx + 0.8 * hx / q;
      ty = hy + 0.8 * hy / q;
    }
    const double n = c.z / reach;
    const double fade = std::pow(clamp01(1 - n), 1.3);
    // Runs from depth 1.5 to 6.5, so an approaching star shrinks away before the near cut-off
    // instead of vanishing at once.
    const double near = ease(clamp01((c.z - kStarNear) / 5));
    const double twinkle = 0.85 + 0.15 * std::sin(s.time * (2 * p + 1.2) + 30 * p);
    const double sz = starSize(fade * near * twinkle * share);
    const double w = kWidths[std::clamp(size, 1, 4) - 1] * f.unit * sz;
    if (w < 0.2) continue;
    const Ink colour = starTint(starPalette(colourIndex), n).withAlpha(starOpacity(n, wrapped(7.31 * p, 1)));
    // The glow is painted at once into the open soft layer, while the line is just queued; past
    // ten glows, size 3 stars keep their line.
    if (size == 3 && glows < kMaxStarGlows) {
      const double gs = glowSize(wrapped(13.7 * p, 1));
      const double radius = (26 * sz + 8) * f.unit * gs;
      f.canvas.fillCircle({hx, hy}, radius, radial({hx, hy}, radius, fogFalloff(colour, 0.55 * sz)), MeshBlend::plus);
      ++glows;
    }
    if (split >= 0.0005) {
      // The three colour channels are drawn at slightly different scales about the middle: at
      // fastLook 1 a head at x = 500 lands at 510, 500 and 490. They add up again where they
      // overlap.
      const double scales[] = {1 + split, 1, 1 - split};
      for (int ch = 0; ch < 3; ++ch)
        lines.line(hx * scales[ch], hy * scales[ch], tx * scales[ch], ty * scales[ch],
                   channelOf(colour, ch).withAlpha(colour.a), w);
    } else {
      lines.line(hx, hy, tx, ty, colour, w);
    }
  }
}

void streaks(TunnelFrame& f) {
  auto& s = f.scene;
  auto& lines = sharedLines();
  const double base = 0.16 + 0.12 * f.lineBrightness;
  std::vector<double> out;
  for (const auto& streak : s.streaks) {
    const double flash =
        tunnel::streakActive(s.beatCount, streak.segment, streak.number) ? hazeFlash(s.beatFlash, s.volume) : 0;
    const Ink colour = lerp(f.tint(s.hue + streak.hueShift + 30, 0.7, f.hush), Ink::white, 0.2 + 0.5 * flash);
    const double w1 = f.unit * streak.bright;
    for (std::size_t k = 0; k + 1 < streak.points.size(); ++k) {
      const CamPoint a = f.camOf(streak.points[k]), b = f.camOf(streak.points[k + 1]);
      if (a.z < kNear && b.z < kNear) continue;
      const double zm = std::max((a.z + b.z) / 2, kNear);
      // Fades by the segment's mean depth: nothing up to 3, no near fade from 17 on, and gone at
      // 300. A mean depth of 10 is halfway through the near fade.
      const double g = std::pow(clamp01(1 - zm / 300), 1.3) * smoothstep01(clamp01((zm - 3) / 14));
      if (g < 0.02) continue;
      out.clear();
      f.seg(out, a.x, a.y, a.z, b.x, b.y, b.z);
      if (out.empty()) continue;
      if (flash > 0.1 && f.glowOn)
        lines.line(out[0], out[1], out[2], out[3], colour.withAlpha(clamp01(0.25 * flash * g * f.glowWeight)), 3.5 * w1,
                   false);
      lines.line(out[0], out[1], out[2], out[3], colour.withAlpha(clamp01(g * (base + 0.7 * flash))),
                 std::max((1 + 0.25 * flash) * w1, 1.0), false);
    }
  }
  lines.draw(f.canvas, MeshBlend::plus);
}

void specks(TunnelFrame& f) {
  auto& s = f.scene;
  auto& lines = sharedLines();
  const double drag = 1 - 0.5 * s.hush;
  static constexpr double kHues[] = {0, 55, -55};
  std::vector<double> out;
  for (const auto& speck : s.particles) {
    const double presence =
        speckPresence(s.loudness, speck.angle / (2 * std::numbers::pi)) * speckKeep(speck.twinkle, s.fastLook);
    if (presence < 0.02) continue;
    const double shimmer = (0.8 + 0.2 * std::sin(s.time * (3 * speck.twinkle + 1.5) + 40 * speck.twinkle)) * presence;
    // A speck keeps its place along the path and comes round again every kViewDepth: as distance
    // grows, a shrinks toward 0 and then wraps to the far end.
    const double a = wrapped(speck.depth * tunnel::kViewDepth - s.distance, tunnel::kViewDepth);
    if (a < 0.35) continue;
    const double fog = tunnel::fogAt(a);
    if (fog < 0.03) continue;
    const double e = ease(clamp01((a - 0.35) / 2));
    if (e < 0.01) continue;
    const double d = s.distance + a, u = d / 22;
    const tunnel::PathFrame frame = s.path.frameAt(d);
    // radiusAtZ takes the depth ahead, frameAt the distance along the whole path, hence a here and
    // d above.
    const double radius = s.radiusAtZ(a);
    const double angle = 0.55 * u + 0.5 * std::sin(0.27 * u) + speck.angle;
    const tunnel::Vec3 p =
        frame.position + (frame.normal * std::cos(angle) + frame.binormal * std::sin(angle)) * (speck.reach * radius);
    // The tail points ahead along the path and lengthens with speed; a hush of 1 halves it.
    const tunnel::Vec3 tail = p + frame.tangent * (s.speed / 22 * 0.9 * drag);
    const CamPoint c0 = f.camOf(p), c1 = f.camOf(tail);
    out.clear();
    f.seg(out, c0.x, c0.y, c0.z, c1.x, c1.y, c1.z);
    if (out.empty()) continue;
    const int kind = std::clamp(speck.kind, 0, 2);
    const Ink colour = lerp(f.tint(s.hue + kHues[kind], 0.7, s.hush), Ink::white, 0.2)
                           .withAlpha(clamp01((0.45 * fog + 0.3) * shimmer * e));
    lines.line(out[0], out[1], out[2], out[3], colour,
               std::max((2.4 * fog + 1.6) * f.unit * speckSize(s.loudness) * speck.size, 1.0));
  }
  lines.draw(f.canvas, MeshBlend::plus);
}

}  // namespace

void paintTunnel(view::MeshCanvas& canvas, view::Size size, tunnel::TunnelScene& scene) {
  if (size.width <= 0 || size.height <= 0) return;
  // The background, the haze, the fog and the stars' glows are soft layers at the bottom of the picture.
  canvas.beginSoft(kSoftDivisor);
  // Filled before the translate, while the origin is still the corner; the later passes count from
  // the middle, as the projection does.
  canvas.fillRect(view::Rect::of({}, size), view::Color(kBackground), MeshBlend::over);
  TunnelFrame f(canvas, scene, size.width, size.height);
  canvas.save();
  canvas.translate(size.width / 2, size.height / 2);
  const Haze haze = galaxyHaze(f);
  fogLobesPass(f, haze);
  stars(f);
  canvas.endSoft();
  // The star lines wait until the soft layer is closed, so they are not rasterised at its reduced
  // resolution.
  sharedLines().draw(canvas, MeshBlend::plus);
  streaks(f);
  if (!scene.armRings.empty() && f.lineBrightness > 0.01) {
    armRingGlow(f);
    armLines(f);
    sharedLines().draw(canvas, MeshBlend::plus);
  }
  wallPanels(f);
  rails(f);
  enterRings(f);
  enterSolids(f);
  // Far entries run first, so the fills of nearer solids cover what lies behind them.
  std::sort(f.drawList.begin(), f.drawList.end(),
            [](const TunnelFrame::Entry& a, const TunnelFrame::Entry& b) { return a.depth > b.depth; });
  for (const auto& entry : f.drawList) entry.action();
  ringPulses(f);
  if (!scene.rainbowBars.empty()) rainbowBars(f);
  specks(f);
  canvas.restore();
}

std::shared_ptr<const view::MeshFrame> TunnelPainter::paint(view::Size size, double scale,
                                                            std::shared_ptr<view::MeshFrame> spare) const {
  view::MeshCanvas canvas(size, scale);
  canvas.reuse(std::move(spare));
  // An empty size paints nothing, yet finish still supplies the returned frame.
  paintTunnel(canvas, size, scene_);
  return canvas.finish();
}

}  // namespace ui::visualizer
