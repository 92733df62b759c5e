/*
 * Draws one frame of the genre map with cairo, back to front: the chart's rings and ticks, links,
 * stars and sparks, markers, selection and hover marks, labels, and last the readout in the
 * corner. `paint` drives it all: it projects the scene once and hands that projection and the
 * scene's fade to the helpers, so that every layer agrees on where a body is. The glow, which says
 * how lit each body and link is, and the label cache are shared objects reached through the
 * painter's inputs and outlive the frame. Layout work is rationed through the cache, so a label
 * may come some frames after its star; `paint` ends by reporting any that still wait.
 */
#include "ui/genre_map/genre_painter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <cairo.h>
#include <fmt/format.h>
#include <glib.h>

#include "view/path.hpp"

namespace ui::genre_map {
namespace {

constexpr view::Color kText = 0xFFEFEDF3, kSecondary = 0xFFA9A6B1, kMuted = 0xFF8C8995, kLime = 0xFFEFFF3D;
// Where the axes end and the ticks begin. The last entry of `radii` in `chart` repeats this
// number, so the two must change together.
constexpr double kChartRadius = 1.65;
/// The readout's distance from the area's right and bottom edges, and the least room it keeps from the corner's
/// hint or panel.
constexpr double kReadoutInset = 24, kReadoutGap = 16;
/// The readout's plate: how far it reaches beyond the text, and its colour, the page's ground mostly opaque.
constexpr view::Point kPlatePad{10, 6};
constexpr view::Color kPlate = 0xD90F0E12;
constexpr double kPi = std::numbers::pi;

// Halves go up on both sides of zero: -2.5 gives -2, where std::round gives -3. Sprites crossing a
// zero coordinate thus keep moving in even steps.
double roundHalfUp(double v) { return std::floor(v + 0.5); }

// Multiplies the colour's own alpha by `opacity`. The source stays set until the next call, so
// each stroke needs its own call just before it.
void source(cairo_t* cr, view::Color c, double opacity) {
  cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * std::clamp(opacity, 0.0, 1.0));
}

// Only adds to the current path. The caller strokes, which lets many lines share one stroke.
void line(cairo_t* cr, view::Point a, view::Point b) {
  cairo_move_to(cr, a.x, a.y);
  cairo_line_to(cr, b.x, b.y);
}

// One sprite to draw: `at` in the canvas's coordinates, `size` before device scaling, `opacity`
// with the scene's fade already in it.
struct Star {
  view::Point at;
  double size;
  view::Color color;
  double opacity;
};

/// Adds every star's halo, then every core, from the nearest prepared size at whole device pixels.
void drawStars(cairo_t* cr, const StarSprites& sprites, const std::vector<Star>& stars, double scale) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
  for (const bool core : {false, true}) {
    for (const auto& s : stars) {
      if (s.opacity <= 0) continue;
      const auto& bucket = sprites.nearest(s.size * scale);
      double x = s.at.x, y = s.at.y;
      // The position must be converted before the matrix is reset. From here on x and y are device
      // pixels, and the sprite is drawn unscaled, one of its pixels to one of the device's.
      cairo_user_to_device(cr, &x, &y);
      cairo_save(cr);
      cairo_identity_matrix(cr);
      // The core is mostly white with a fifth of the star's colour; the halo carries the full
      // colour.
      const auto tint = core ? view::Color::lerp(view::Color(0xFFFFFFFF), s.color, 0.2) : s.color;
      source(cr, tint, s.opacity);
      // Both passes round the same halo corner and the core then adds its inset, so the two cannot
      // drift apart by a pixel. With x = 100.3 and a bucket of 31 the halo starts at 85 (84.8
      // rounded), and an inset of 10 puts the core at 95.
      const double half = bucket.size / 2.0, inset = core ? bucket.coreInset : 0;
      cairo_mask_surface(cr, (core ? bucket.core : bucket.halo).get(), roundHalfUp(x - half) + inset,
                         roundHalfUp(y - half) + inset);
      cairo_restore(cr);
    }
  }
  cairo_restore(cr);
}

std::string padded(int v) { return fmt::format("{:03d}", v); }

}  // namespace

// Yaw and pitch are in radians. std::fmod keeps the sign, hence the added 360, and rounding can
// reach 360 again, hence the second wrap: a yaw of -0.057 degrees becomes 359.94, rounds to 360
// and shows as 000. Elevation is the pitch with its sign turned, and the sign is taken before
// rounding, so -0.3 shows as -000.
std::string MapPainter::bearings(const Camera& camera) {
  double az = std::fmod(camera.yaw * 180 / kPi, 360);
  if (az < 0) az += 360;
  int azimuth = static_cast<int>(roundHalfUp(az));
  if (azimuth >= 360) azimuth -= 360;
  const double e = -camera.pitch * 180 / kPi;
  const int elevation = static_cast<int>(roundHalfUp(std::abs(e)));
  return fmt::format("AZ {}\xC2\xB0   EL {}{}\xC2\xB0   R {:.1f}", padded(azimuth), e >= 0 ? "+" : "-",
                     padded(elevation), camera.distance);
}

view::TextStyle MapPainter::textStyle() const { return in_.style.withSize(in_.style.size * in_.textScaler); }

// Compares the inputs that are fixed when a painter is made. The camera, the glow and the fade are
// not compared, so a change in those alone answers false here.
bool MapPainter::shouldRepaint(const MapPainter& old) const {
  const auto& o = old.in_;
  return !(in_.scene == o.scene && in_.sprites == o.sprites && in_.hover == o.hover && in_.selected == o.selected &&
           in_.style == o.style && in_.reduceMotion == o.reduceMotion && in_.textScaler == o.textScaler &&
           in_.topInset == o.topInset && in_.panelOpen == o.panelOpen);
}

// Everything here lies in the plane y = 0 and is scaled by the fade `a`. A point may have no
// projection, and each part below has to cope with that.
void MapPainter::chart(view::Canvas& canvas, const Projection& p, double a) const {
  auto* cr = canvas.native();
  cairo_save(cr);
  // Faint lines across the whole area, where the coarser coverage cannot be seen and costs a good deal less.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
  cairo_set_line_width(cr, 0.8);
  const double radii[] = {0.55, 1.1, 1.65}, opacities[] = {0.05, 0.065, 0.09};
  for (int r = 0; r < 3; ++r) {
    bool open = false;
    // 144 steps of 2.5 degrees; the last repeats the first angle, which closes the ring. A point
    // without a projection breaks the line, and the next good one starts a new piece instead of
    // being joined across the gap.
    for (int j = 0; j <= 144; ++j) {
      const double t = 2 * kPi * j / 144;
      const auto q = p.point(radii[r] * std::cos(t), 0, radii[r] * std::sin(t));
      if (!q) {
        open = false;
        continue;
      }
      if (open)
        cairo_line_to(cr, q->x, q->y);
      else
        cairo_move_to(cr, q->x, q->y);
      open = true;
    }
    source(cr, kText, opacities[r] * a);
    cairo_stroke(cr);
  }
  // Unlike a ring, an axis is dropped whole when either end has no projection.
  const auto axis = [&](double x0, double z0, double x1, double z1) {
    const auto u = p.point(x0, 0, z0), v = p.point(x1, 0, z1);
    if (u && v) line(cr, *u, *v);
  };
  axis(-kChartRadius, 0, kChartRadius, 0);
  axis(0, -kChartRadius, 0, kChartRadius);
  source(cr, kText, 0.035 * a);
  cairo_stroke(cr);
  // Ends the coarse antialiasing and the 0.8 width: the ticks below use the settings `chart` was
  // entered with.
  cairo_restore(cr);

  // The ticks of each kind in one stroke: a stroke's own cost is what a frame of 36 of them spends.
  for (const bool major : {false, true}) {
    for (int deg = 0; deg < 360; deg += 10) {
      // Every third tick is a major one: 12 long ones at multiples of 30 degrees, 24 short ones
      // between.
      if ((deg % 30 == 0) != major) continue;
      const double t = deg * kPi / 180, c = std::cos(t), s = std::sin(t);
      const double outer = major ? 1.72 : 1.685;
      const auto u = p.point(kChartRadius * c, 0, kChartRadius * s), v = p.point(outer * c, 0, outer * s);
      if (u && v) line(cr, *u, *v);
    }
    source(cr, kText, (major ? 0.18 : 0.1) * a);
    cairo_stroke(cr);
  }
  // The same cut at 0.6 holds in `markers` and `labels`, so the map's text stays away while the
  // scene is faint.
  if (a <= 0.6) return;
  for (int deg = 0; deg < 360; deg += 90) {
    const double t = deg * kPi / 180, c = std::cos(t), s = std::sin(t);
    const auto at = p.point(1.81 * c, 0, 1.81 * s);
    if (!at) continue;
    auto style = in_.style.withSize(9.5 * in_.textScaler);
    style.color = kMuted.withOpacity(0.7);
    const auto text = padded(deg);
    const auto& layout = in_.labels->get("bearing|" + text, text, style);
    const auto size = layout.size();
    canvas.drawText(layout, {at->x - size.width / 2, at->y - size.height / 2});
  }
}

void MapPainter::markers(view::Canvas& canvas, const Projection& p, double a) const {
  const auto& all = in_.scene->markers();
  if (all.empty() || a <= 0.6) return;
  auto* cr = canvas.native();
  auto style = textStyle();
  style.color = kSecondary;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The projection's list may be shorter than the scene's, and an entry is empty when its marker
    // has no place on screen.
    if (i >= p.markers.size() || !p.markers[i]) continue;
    const auto q = *p.markers[i];
    cairo_move_to(cr, q.x, q.y - 5);
    cairo_line_to(cr, q.x + 5, q.y);
    cairo_line_to(cr, q.x, q.y + 5);
    cairo_line_to(cr, q.x - 5, q.y);
    cairo_close_path(cr);
    cairo_set_line_width(cr, 1.1);
    source(cr, all[i].color, 0.8 * a);
    cairo_stroke(cr);
    const auto text = all[i].label + "  \xE2\x80\xBA";
    // The index keeps two markers with equal labels apart in the cache, and the label keeps a
    // renamed marker from getting its old layout.
    const auto& layout = in_.labels->get("marker|" + std::to_string(i) + "|" + all[i].label, text, style);
    canvas.drawText(layout, {q.x + 12, q.y - layout.size().height / 2});
  }
}

void MapPainter::labels(view::Canvas& canvas, const Projection& p, const std::vector<bool>& inN, double a) const {
  const auto& scene = *in_.scene;
  auto& cache = *in_.labels;
  const auto fading = in_.fading ? in_.fading() : Fading::none;
  const bool draw = a > 0.6;
  // While a new scene is still too faint for labels, the frames, which then cost little, lay out its labels ahead,
  // even those too faint to show yet, so that few are left to fade in once they show.
  const bool ahead = !draw && a > 0 && fading == Fading::in;
  // Under reduced motion the next frame may be far off: every label is laid out in this one. A scene on its way
  // out makes do with what it has.
  std::optional<int> allowance = ahead ? LabelCache::kLayoutsAhead : LabelCache::kLayoutsPerFrame;
  if (in_.reduceMotion)
    allowance.reset();
  else if (fading == Fading::out)
    allowance = 0;
  // Comes before the early return, so the cache gets this frame's clock and allowance even when no
  // label is drawn.
  cache.startFrame(in_.camera->clock, allowance);
  if (!draw && !ahead) return;
  const auto& g = in_.glow->of(in_.scene);
  // Placed greedily: the emphasised ones always, each other one only where it meets no box placed before.
  std::vector<int> candidates;
  const auto sun = scene.sun();
  // An empty selection or hover equals no index, so no extra check is needed. The pushes below
  // skip repeats: a sun that is both selected and hovered is listed once.
  const auto special = [&](int i) { return i == sun || i == in_.selected || i == in_.hover; };
  if (sun) candidates.push_back(*sun);
  if (in_.selected && in_.selected != sun) candidates.push_back(*in_.selected);
  if (in_.hover && in_.hover != in_.selected && in_.hover != sun) candidates.push_back(*in_.hover);
  // The focused body's neighbours come before all others, each group in the scene's own order, so
  // they win the room when labels collide.
  for (const bool near : {true, false})
    for (const int i : scene.order())
      if (!special(i) && inN[static_cast<std::size_t>(i)] == near) candidates.push_back(i);
  // The markers' labels are drawn first, and the bodies' give way to them as to each other.
  std::vector<view::Rect> boxes;
  for (std::size_t i = 0; i < p.markers.size() && i < scene.markers().size(); ++i)
    if (p.markers[i]) boxes.push_back(Projection::markerBox(scene, i, *p.markers[i]));
  const auto meets = [&](const view::Rect& box) {
    return std::ranges::any_of(boxes, [&](const view::Rect& b) {
      // Strict comparisons: boxes that merely share an edge do not meet.
      return std::min(b.right(), box.right()) > std::max(b.x, box.x) &&
             std::min(b.bottom(), box.bottom()) > std::max(b.y, box.y);
    });
  };
  for (const int i : candidates) {
    if (!p.shown(i)) continue;
    const auto u = static_cast<std::size_t>(i);
    const bool emphasised = special(i);
    const bool small = scene.sizeRank()[u] >= 28 && p.spriteSizes[u] < 60;
    double o = (1 - 0.7 * p.haze[u]) * p.nearFade(i);
    // Emphasised labels skip this dimming. For another body with haze 0.5, no near fade and no
    // light, o is 0.65 * 0.3 = 0.195, which passes the 0.12 cut; a small one also fades with
    // `near`, down to nothing.
    if (!emphasised) o *= (0.7 * g.lit[u] + 0.3) * (small ? g.near[u] : 1);
    if (o < 0.12 && !ahead) continue;
    // Opacity goes in eighths, so a slowly changing glow asks the cache for at most eight looks of
    // a plain label. An o of 0.195 gives 1.56, so step 2 and opacity 0.25. The lower bound of 1
    // matters for labels laid out ahead, whose o may be near zero.
    const int step = emphasised ? 8 : std::clamp(static_cast<int>(roundHalfUp(8 * o)), 1, 8);
    auto style = textStyle();
    const int weight = emphasised ? 600 : 500;
    const auto color = emphasised ? kText : kSecondary;
    style.color = color.withOpacity(step / 8.0);
    style.weight = weight;
    style.axes = {view::FontAxis{"wght", static_cast<double>(weight)}};
    const auto label = cache.label(i, emphasised, step, scene.labels()[u], style);
    // When laying out ahead, the cache call above was the whole purpose; nothing is placed.
    if (!draw) continue;
    // The wider gap clears the selection's marks: for a body of 4 the turning arcs lie at radius
    // 23 and the label starts at 30.
    const double left = p.points[u].x + p.body(i) + (i == in_.selected ? 26 : 8);
    if (!label.layout) {
      // A label waiting for its layout keeps the room it will take (its characters at the mono face's 7.6 px),
      // so that a lesser one put there now does not vanish when it comes.
      const double n = static_cast<double>(g_utf8_strlen(scene.labels()[u].c_str(), -1));
      const double h = 1.3 * style.size;
      const view::Rect box{left - 2, p.points[u].y - h / 2 - 2, 7.6 * in_.textScaler * n + 4, h + 4};
      if (!meets(box)) boxes.push_back(box);
      continue;
    }
    const auto s = label.layout->size();
    const view::Point origin{left, p.points[u].y - s.height / 2};
    const view::Rect box{origin.x - 2, origin.y - 2, s.width + 4, s.height + 4};
    if (!emphasised && meets(box)) continue;
    if (label.shown < 1) {
      canvas.save();
      canvas.clipToPixelsAround(box);
      canvas.drawText(*label.layout, origin, color.withOpacity(label.shown));
      canvas.restore();
    } else {
      canvas.drawText(*label.layout, origin);
    }
    boxes.push_back(box);
  }
}

// With a panel open the readout goes once the width reaches 632 (48 + 416 + 168); below that only
// the second test counts. That test wants 16 free after the corner's content: at width 800 and a
// readout of 200 the left edge is 576, which fits a corner ending at 560 but not one at 561.
bool MapPainter::readoutShown(double width, bool panelOpen, double readoutWidth, double cornerRight) {
  if (panelOpen && width - 2 * kReadoutInset - 400 - 16 >= 168) return false;
  return width - kReadoutInset - readoutWidth >= cornerRight + kReadoutGap;
}

void MapPainter::readout(view::Canvas& canvas, view::Size size) const {
  auto style = textStyle();
  style.color = kMuted;
  style.height = 1.6;
  const auto& layout = in_.labels->slot(bearings(*in_.camera) + "\n" + in_.scene->caption(), style);
  const auto s = layout.size();
  // Only the left pad is added: the plate's right pad reaches into the margin of 24 and takes no
  // room from the corner.
  if (!readoutShown(size.width, in_.panelOpen, s.width + kPlatePad.x, in_.cornerRight ? in_.cornerRight() : 0)) return;
  const view::Point origin{size.width - kReadoutInset - s.width, size.height - kReadoutInset - s.height};
  // On a plate of the page's ground, so that no star behind it, the map's or the sky's, takes a figure away.
  canvas.fillRounded(
      {origin.x - kPlatePad.x, origin.y - kPlatePad.y, s.width + 2 * kPlatePad.x, s.height + 2 * kPlatePad.y},
      view::Radii::all(6), kPlate);
  canvas.drawText(layout, origin);
}

// Picks at most `limit` links with both ends shown: those touching the focus first, then the
// heavier ones. Equal weights fall back to the index, so the choice at the cap does not flicker
// between frames. With weights 0.2, 0.9, 0.5, a limit of 2 and the focus on the first link, links
// 0 and 1 stay.
std::vector<std::size_t> MapPainter::strokedLinks(const std::vector<kz::GenreLink>& links, std::optional<int> focus,
                                                  const std::function<bool(int)>& shown, std::size_t limit) {
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < links.size(); ++k)
    if (shown(links[k].from) && shown(links[k].to)) out.push_back(k);
  const auto touches = [&](std::size_t k) { return focus && (links[k].from == *focus || links[k].to == *focus); };
  std::sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
    if (touches(a) != touches(b)) return touches(a);
    if (links[a].weight != links[b].weight) return links[a].weight > links[b].weight;
    return a < b;
  });
  if (out.size() > limit) out.resize(limit);
  // Stroked in the scene's order, so that a frame under the cap looks as it would without it.
  std::sort(out.begin(), out.end());
  return out;
}

void MapPainter::paint(view::Canvas& canvas, view::Size size) const {
  // Sprites are not required here: without them the stars are left out and the rest is drawn.
  if (size.width <= 0 || size.height <= 0 || !in_.scene || !in_.camera || !in_.glow || !in_.labels) return;
  const auto& scene = *in_.scene;
  const Projection p(scene, *in_.camera, size, in_.topInset);
  // Holding the time at zero keeps the selection's arcs still under reduced motion.
  const double t = in_.reduceMotion ? 0 : in_.camera->clock;
  const double a = in_.fade ? std::clamp(in_.fade(), 0.0, 1.0) : 1;
  const auto focus = in_.hover ? in_.hover : in_.selected;
  std::vector<bool> inN(scene.count(), false);
  if (focus) {
    inN[static_cast<std::size_t>(*focus)] = true;
    for (const auto& [other, w] : scene.neighbours()[static_cast<std::size_t>(*focus)])
      inN[static_cast<std::size_t>(other)] = true;
  }
  const auto& g = in_.glow->of(in_.scene);
  auto* cr = canvas.native();
  cairo_save(cr);
  // Below the page's header only: no star's glow, ring or bearing reaches into its title.
  const double top = std::isfinite(in_.topInset) ? std::clamp(in_.topInset, 0.0, size.height) : 0;
  canvas.clipRect({0, top, size.width, size.height - top});

  chart(canvas, p, a);

  // Links.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  const auto& links = scene.links();
  for (const std::size_t k : strokedLinks(links, in_.glow->focus(), [&p](int b) { return p.shown(b); })) {
    const int ia = links[k].from, ib = links[k].to;
    if (!p.shown(ia) || !p.shown(ib)) continue;
    const auto ua = static_cast<std::size_t>(ia), ub = static_cast<std::size_t>(ib);
    const double wc = std::min(links[k].weight, 1.0);
    const double h = (p.haze[ua] + p.haze[ub]) / 2;
    const double nf = std::min(p.nearFade(ia), p.nearFade(ib));
    const double lit = g.linkLit[k], hot = g.linkHot[k];
    double o = (0.35 * wc + 0.2) * (1 - 0.5 * h) * nf * (0.7 * lit + 0.3);
    // `hot` slides the opacity from the ordinary value to one that ignores weight and near fade.
    // With weight 0.5, no haze and full light it goes from 0.375 to 0.85.
    o += ((1 - 0.3 * h) * 0.85 - o) * hot;
    auto color = view::Color::lerp(scene.colors()[ua], scene.colors()[ub], 0.5);
    const double fa = g.focused[ua], fb = g.focused[ub];
    if (hot > 0 && fa + fb > 0) {
      // A hot link takes the colour of its far end: with only `ia` focused, fb is 0 and the result
      // is the colour of `ub`. The test above also keeps the division from a zero sum.
      const auto e = view::Color::lerp(scene.colors()[ub], scene.colors()[ua], fb / (fa + fb));
      color = view::Color::lerp(color, e, hot);
    }
    cairo_set_line_width(cr, 0.9 + 0.5 * hot);
    source(cr, color, o * a);
    line(cr, p.points[ua], p.points[ub]);
    cairo_stroke(cr);
  }

  // Stars and sparks.
  if (in_.sprites) {
    std::vector<Star> stars;
    const auto star = [&](view::Point at, double s, view::Color c, double b) {
      stars.push_back({at, s, c, std::clamp(b * a, 0.0, 1.0)});
    };
    for (std::size_t i = 0; i < scene.count(); ++i) {
      const int b = static_cast<int>(i);
      if (!p.shown(b)) continue;
      const double f = g.focused[i];
      double brightness =
          (0.25 * scene.sizes()[i] + 0.75) * (1 - 0.5 * p.haze[i]) * p.nearFade(b) * (0.78 * g.lit[i] + 0.22);
      if (f > 0) brightness = std::min(brightness * (1 + 0.25 * f), 1.0);
      star(p.points[i], p.spriteSizes[i] * (1 + 0.15 * f), scene.colors()[i], brightness);
    }
    if (focus && !in_.reduceMotion && p.shown(*focus)) {
      const auto fi = static_cast<std::size_t>(*focus);
      const auto& ns = scene.neighbours()[fi];
      for (std::size_t m = 0; m < ns.size(); ++m) {
        const int other = ns[m].first;
        if (!p.shown(other)) continue;
        // Each spark runs from the focus to a neighbour in 1 / 0.45, about 2.2 units of the clock,
        // and the 0.137 offset keeps them out of step. The sine below is zero at both ends, which
        // hides the jump back to the start.
        const double phase = std::fmod(0.45 * t + 0.137 * static_cast<double>(m), 1.0);
        const auto from = p.points[fi], to = p.points[static_cast<std::size_t>(other)];
        star({from.x + (to.x - from.x) * phase, from.y + (to.y - from.y) * phase}, 30,
             scene.colors()[static_cast<std::size_t>(other)], std::sin(kPi * phase) * 0.85 * g.focused[fi]);
      }
    }
    if (!stars.empty()) drawStars(cr, *in_.sprites, stars, canvas.deviceScale());
  }

  markers(canvas, p, a);

  // The selection's brackets and turning arcs, then the hover's ring.
  if (in_.selected && p.shown(*in_.selected)) {
    const auto c = p.points[static_cast<std::size_t>(*in_.selected)];
    // `r` is half the brackets' side and `l` the length of an arm: a body of 4 gives 16 and 7.2.
    // The floor of 10 keeps the marks visible around tiny bodies.
    const double r = std::max(1.6 * p.body(*in_.selected), 10.0) + 6, l = 0.45 * r;
    cairo_set_line_width(cr, 1.3);
    source(cr, kLime, a);
    for (const auto& [sx, sy] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}}) {
      cairo_move_to(cr, c.x + sx * r - sx * l, c.y + sy * r);
      cairo_line_to(cr, c.x + sx * r, c.y + sy * r);
      cairo_line_to(cr, c.x + sx * r, c.y + sy * r - sy * l);
    }
    cairo_stroke(cr);
    cairo_set_line_width(cr, 0.8);
    source(cr, kLime, 0.55 * a);
    for (int k = 0; k < 3; ++k) {
      const double start = 0.5 * t + k * 2 * kPi / 3;
      // Without a new sub-path cairo_arc would draw a straight line from the end of the previous
      // arc to the start of this one.
      cairo_new_sub_path(cr);
      cairo_arc(cr, c.x, c.y, r + 7, start, start + 1.2);
    }
    cairo_stroke(cr);
  }
  if (in_.hover && in_.hover != in_.selected && p.shown(*in_.hover)) {
    const auto c = p.points[static_cast<std::size_t>(*in_.hover)];
    cairo_new_sub_path(cr);
    cairo_arc(cr, c.x, c.y, std::max(1.6 * p.body(*in_.hover), 9.0) + 4, 0, 2 * kPi);
    cairo_set_line_width(cr, 0.8);
    source(cr, kText, 0.5 * a);
    cairo_stroke(cr);
  }

  labels(canvas, p, inN, a);
  // Lifts the clip under the header, so the readout is drawn outside it and at full strength
  // whatever the scene's fade.
  cairo_restore(cr);

  readout(canvas, size);
  // Asked last, once every label of the frame has been requested. Without this call nothing here
  // would bring the next frame that lays out or fades in the rest.
  if (in_.labels->waiting() && in_.onLabelsWaiting) in_.onLabelsWaiting();
}

}  // namespace ui::genre_map
