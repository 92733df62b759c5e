/*
 * Draws the equalizer's small controls (glyphs, dial, meters, keycaps, sliders) straight onto a
 * canvas from values already stored in each painter. Every paint works out its geometry afresh
 * from the size it is given and its fields, and handles no input. Shapes are layered back to
 * front, so the order of the fill and stroke calls decides what stays visible. Two function-level
 * caches, glyph paths and slider labels, are the only state kept between paints; they fill on
 * first use and have no lock. paintedView turns a paint function into a view and decides whether
 * it takes part in hit testing.
 */
#include "eq/ui/eq_painters.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <tuple>

#include "eq/ui/eq_style.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/text.hpp"

namespace eq::ui {

using view::Canvas;
using view::Color;
using view::Gradient;
using view::Path;
using view::Point;
using view::Radii;
using view::Rect;
using view::Size;

namespace {

constexpr double kPi = std::numbers::pi;
// Colours are written alpha first, so the leading FF makes these opaque; withOpacity thins them
// where a layer needs it.
constexpr Color kWhite = 0xFFFFFFFF;
constexpr Color kBlack = 0xFF000000;
/// The knob's body, lit while hot.
constexpr Color kDialHot = 0xFF34343F;
constexpr Color kDialRest = 0xFF25252D;
constexpr Color kDimGrey = 0xFF3A3A45;
constexpr Color kTrackGrey = 0xFF2C2C35;
/// The brightest grey of a threshold meter's segments below the threshold.
constexpr Color kLightGrey = 0xFFB4B4BE;

/// An arc of radius `r` about `c` from angle `from`, `sweep` radians clockwise.
Path arc(Point c, double r, double from, double sweep) {
  // Angles start at the positive x axis and, as y grows downwards, increase clockwise on screen.
  const Point start{c.x + r * std::cos(from), c.y + r * std::sin(from)};
  const Point end{c.x + r * std::cos(from + sweep), c.y + r * std::sin(from + sweep)};
  // The same two end points fit a short and a long arc, so the flag picks the long one once the
  // sweep passes half a turn. The dial's 270 degree track needs it. A full turn would not work
  // here, since start and end would coincide.
  return Path().moveTo(start).arcTo(r, r, 0, sweep > kPi, true, end);
}

// Width and height stop at zero when the insets exceed the rectangle, so callers never get a
// negative size.
Rect deflate(const Rect& r, const view::Insets& in) {
  return {r.x + in.left, r.y + in.top, std::max(0.0, r.width - in.width()), std::max(0.0, r.height - in.height())};
}

/// Fills the oval `r` with a radial gradient from its centre to its edge (stops along the radius).
void fillRadialOval(Canvas& canvas, const Rect& r, std::vector<Gradient::Stop> stops) {
  // An empty oval has nothing to show, and a zero height would divide by zero in the scale below.
  if (r.empty()) return;
  canvas.save();
  canvas.translate(r.center().x, r.center().y);
  // The gradient is drawn as a circle as wide as the oval is high, then stretched sideways: a 40
  // by 20 oval becomes a 20 px disc scaled by 2 in x. This makes the colour fade reach zero along
  // the whole elliptical edge.
  canvas.scale(r.width / r.height, 1);
  const Rect disc{-r.height / 2, -r.height / 2, r.height, r.height};
  canvas.fillPath(
      Path().addOval(disc),
      Gradient{
          .kind = Gradient::Kind::radial, .from = view::Alignment::center(), .radius = 0.5, .stops = std::move(stops)},
      disc);
  canvas.restore();
}

/// A band along the inside of a rounded rectangle's edge, `width` wide, filled with a gradient.
void strokeGradient(Canvas& canvas, const Rect& r, double radius, double width, const Gradient& g) {
  Path ring;
  ring.addRounded(r, Radii::all(radius));
  // The second outline cuts the middle out, leaving only the band. Its corner radius shrinks by
  // the band's width, for example 9 to 8 for a 1 px band, so the band keeps an even thickness
  // round the corners.
  ring.addRounded({r.x + width, r.y + width, r.width - 2 * width, r.height - 2 * width},
                  Radii::all(std::max(0.0, radius - width)));
  canvas.fillPath(ring, g, r);
}

Gradient vertical(std::vector<Gradient::Stop> stops) {
  return {.from = view::Alignment::topCenter(), .to = view::Alignment::bottomCenter(), .stops = std::move(stops)};
}

// Both ends come from the caller, so the same helper also serves reversed and diagonal gradients,
// as on the keycap's sides.
Gradient horizontal(view::Alignment from, view::Alignment to, std::vector<Gradient::Stop> stops) {
  return {.from = from, .to = to, .stops = std::move(stops)};
}

// Parses each shape's outline once and keeps it. The returned reference stays valid while more
// shapes are added, because a std::map does not move its elements. The coordinates are in a box 16
// units wide, which GlyphPainter scales from.
const Path& glyphPath(EqShape shape) {
  static std::map<EqShape, Path> glyphs;
  auto it = glyphs.find(shape);
  if (it != glyphs.end()) return it->second;
  const char* data = "";
  switch (shape) {
    case EqShape::bell:
      data = "M1 9 C5 9 6 2 8 2 C10 2 11 9 15 9";
      break;
    case EqShape::lowShelf:
      data = "M1 3 H4 C7 3 8 9 11 9 H15";
      break;
    case EqShape::highShelf:
      data = "M1 9 H5 C8 9 9 3 12 3 H15";
      break;
    case EqShape::tilt:
      data = "M1 10 L15 2";
      break;
    case EqShape::lowCut:
      data = "M2 11 C4 5 5 3 8 3 H15";
      break;
    case EqShape::highCut:
      data = "M1 3 H8 C11 3 12 5 14 11";
      break;
    case EqShape::bandPass:
      data = "M1 11 C5 11 6 3 8 3 C10 3 11 11 15 11";
      break;
    case EqShape::notch:
      data = "M1 3 H6 L8 11 L10 3 H15";
      break;
  }
  return glyphs.emplace(shape, Path::svg(data)).first->second;
}

}  // namespace

// Maps 0..1 onto a 270 degree turn with the gap at the bottom: 0 is at 135 degrees (lower left),
// 0.5 at 270 (straight up) and 1 at 405 (lower right).
double dialAngle(double position) { return 3 * kPi / 4 + position * 3 * kPi / 2; }

void GlyphPainter::paint(Canvas& canvas, Size size) const {
  const Path& path = glyphPath(glyph);
  canvas.save();
  // Both axes scale by the width, so the glyph keeps its proportions whatever the height. The
  // stroke scales too: at 32 px wide the 1.5 unit line is 3 px thick.
  canvas.scale(size.width / 16, size.width / 16);
  canvas.strokePath(path,
                    {.width = 1.5, .color = strokeColor, .cap = view::LineCap::round, .join = view::LineJoin::round});
  canvas.restore();
}

void DialPainter::paint(Canvas& canvas, Size size) const {
  // All radii are in thirtieths of the width. The travel arc at 12 with a stroke of 2 reaches 13
  // of the 15 available, so it stays inside the box.
  const double s = size.width / 30;
  const Point c{size.width / 2, size.height / 2};
  const double body = 9 * s, travel = 12 * s;
  canvas.fillOval({c.x - body, c.y - body, 2 * body, 2 * body}, hot ? kDialHot : kDialRest);
  canvas.strokePath(Path().addOval({c.x - body + 0.5, c.y - body + 0.5, 2 * body - 1, 2 * body - 1}),
                    {.width = 1, .color = focused ? eqDeepViolet : kDimGrey});
  const view::Stroke arcStroke{.width = 2 * s, .color = kTrackGrey, .cap = view::LineCap::round};
  canvas.strokePath(arc(c, travel, dialAngle(0), 3 * kPi / 2), arcStroke);
  // The value arc runs between origin and position, whichever comes first. With origin 0.5 and
  // position 0.25 it starts at 202.5 degrees and sweeps 67.5 up to the top. A near-zero difference
  // is skipped, as the round caps would leave a dot.
  if (std::abs(position - origin) > 0.001) {
    auto value = arcStroke;
    value.color = eqViolet;
    canvas.strokePath(arc(c, travel, dialAngle(std::min(position, origin)), std::abs(position - origin) * 3 * kPi / 2),
                      value);
  }
  const double a = dialAngle(position);
  canvas.strokePath(Path().moveTo(c).lineTo({c.x + 0.62 * travel * std::cos(a), c.y + 0.62 * travel * std::sin(a)}),
                    {.width = 2 * s, .color = eqInk, .cap = view::LineCap::round});
}

void MeterPainter::paint(Canvas& canvas, Size size) const {
  const double h = size.height;
  // 0 dB is at the top edge and -60 dB at the bottom, linear in between.
  auto y = [h](double v) { return -v / 60 * h; };
  const auto style = eqText(8.5, {.color = eqScaleInk, .height = 1.0, .mono = true, .weight = 500});
  for (int n = 0; n <= 60; n += 12) {
    const view::TextLayout label(std::to_string(n), style);
    const Size ts = label.size();
    // Labels are right-aligned at x = 12. The clamp keeps the 0 and 60 labels wholly inside the
    // box instead of half over its edges.
    canvas.drawText(label, {12 - ts.width, std::clamp(y(-n) - ts.height / 2, 0.0, std::max(0.0, h - ts.height))});
  }
  const double cell = h / 20;
  const std::array<std::optional<double>, 2> levels{leftDb, rightDb};
  const std::array<double, 2> columns{15, 23};
  // The floor of -59 keeps this divisor at 1 or more, even for a threshold at or below -60 dB.
  const double ramp = std::max(thresholdDb, -59.0) + 60;
  for (int k = 0; k < 2; ++k) {
    for (int j = 0; j < 20; ++j) {
      // Segments count up from the bottom, 3 dB each, with half a pixel taken off at top and
      // bottom to leave a 1 px gap.
      const Rect r{columns[k], h - cell * (j + 1) + 0.5, 6, cell - 1};
      canvas.fillRounded(r, Radii::all(1), eqPlotGround);
      // A channel without a level still shows its unlit segments.
      if (!levels[k]) continue;
      const double l = 3.0 * j - 60;
      // The share of this segment the level fills. At -40 dB, segment 6 starts at -42 and is two
      // thirds full; lower ones are full and higher ones empty.
      const double m = std::clamp((*levels[k] - l) / 3, 0.0, 1.0);
      if (m <= 0) continue;
      const double centre = l + 1.5;
      // The whole segment takes one colour, chosen by its middle. With a threshold of -20 dB, the
      // segment from -21 to -18 has its middle at -19.5 and counts as above. Below the threshold
      // the grey brightens with level: the segment centred on -40.5 gets 19.5 / 40, about 0.49 of
      // the ramp.
      const Color lit = centre > thresholdDb
                            ? eqLive
                            : Color::lerp(eqDisabled, kLightGrey, std::clamp((centre + 60) / ramp, 0.0, 1.0));
      canvas.save();
      // The partial fill is a plain rectangle, so the clip gives it the segment's rounded corners.
      canvas.clipRounded(r, Radii::all(1));
      canvas.fillRect({r.x, r.bottom() - r.height * m, r.width, r.height * m}, lit);
      canvas.restore();
    }
  }
  // A threshold outside the scale is marked at the nearest end rather than drawn off the meter.
  const double my = y(std::clamp(thresholdDb, -60.0, 0.0));
  const Color mark = enabled ? eqInk : eqInkDim;
  canvas.fillRect({13, my - 0.5, 18, 1}, mark);
  canvas.fillPath(Path().moveTo({31, my}).lineTo({38, my - 5}).lineTo({38, my + 5}).close(), mark);
}

// Paints a key as a raised face inside a well, from the back forwards: well, sides, light from the
// neighbours, face, the key's own glow, outline, gloss and rim. The key's own colour is scaled by
// strength, while the neighbours' spill has fixed opacities.
void KeycapPainter::paint(Canvas& canvas, Size size) const {
  const Rect well = Rect::of({}, size);
  const Rect face = deflate(well, faceInset);
  const double lift = hovered && !pressed ? 0.03 : 0;
  const double b = strength;
  const Color white = kWhite;
  canvas.save();
  // Everything below stays inside the well's rounded shape, including the spill and gloss; the
  // restore at the end lifts this clip.
  canvas.clipRounded(well, Radii::all(9));
  if (!pressed) canvas.fillRounded(well, Radii::all(9), white.withOpacity(0.03 + lift));
  if (litColor) canvas.fillRounded(well, Radii::all(9), litColor->withOpacity(0.08 * b));

  Path sides;
  sides.addRounded(well, Radii::all(9));
  sides.addRounded(face, Radii::all(6));
  // The neutral shading is left out only when the key is both pressed and lit, so the colour alone
  // then shapes its sides. The face outline follows the same rule.
  if (!pressed || !litColor) {
    canvas.fillPath(sides, vertical({{0, white.withOpacity(0.06 + lift)}, {1, white.withOpacity(0.12 + lift)}}), well);
  }
  if (litColor) {
    const Color lit = *litColor;
    // The ring between well and face is filled by the even-odd rule: the path's two outlines cut the face out.
    canvas.fillPath(
        sides,
        horizontal(view::Alignment::topLeft(), view::Alignment::bottomRight(),
                   {{0, lit.withOpacity(0.08 * b)}, {0.55, lit.withOpacity(0.26 * b)}, {1, lit.withOpacity(0.55 * b)}}),
        well);
  }
  // Each side's colour enters at its own edge and fades to nothing by the middle of the key, so
  // the left and right spills do not overlap. An unset side adds nothing.
  for (const auto& [spill, from, to] :
       {std::tuple{spillLeft, view::Alignment::centerLeft(), view::Alignment::centerRight()},
        std::tuple{spillRight, view::Alignment::centerRight(), view::Alignment::centerLeft()}}) {
    if (!spill) continue;
    canvas.fillRounded(
        well, Radii::all(9),
        horizontal(from, to,
                   {{0, spill->withOpacity(0.3)}, {0.12, spill->withOpacity(0.12)}, {0.5, spill->withOpacity(0)}}));
  }
  canvas.fillRounded(face, Radii::all(6), vertical({{0, kBlack.withOpacity(0.12)}, {1, white.withOpacity(0.02)}}));

  if (litColor) {
    const Color lit = *litColor;
    canvas.save();
    // The glows below are centred near or on the face's edges; without this clip they would run
    // out over the sides.
    canvas.clipRounded(face, Radii::all(6));
    canvas.fillRounded(face, Radii::all(6),
                       Gradient{.kind = Gradient::Kind::radial,
                                .from = {0.18, -0.3},
                                .radius = 0.75,
                                .stops = {{0, Color::lerp(lit, white, 0.65).withOpacity(0.7 * b)},
                                          {0.1, lit.withOpacity(0.45 * b)},
                                          {0.35, lit.withOpacity(0.12 * b)},
                                          {1, lit.withOpacity(0)}}});
    canvas.fillRounded(face, Radii::all(6),
                       Gradient{.kind = Gradient::Kind::radial,
                                .from = {-0.65, 0.75},
                                .radius = 0.5,
                                .stops = {{0, lit.withOpacity(0.28 * b)}, {1, lit.withOpacity(0)}}});
    // Each entry is a centre, a radius and an opacity. The ovals sit on the face's corners, so the
    // clip leaves roughly a quarter of each. The bottom right is largest and brightest, matching
    // the sides, whose colour also grows towards that corner.
    const std::array<std::tuple<Point, double, double>, 4> corners{
        std::tuple{Point{face.left(), face.top()}, 3.5, 0.14}, std::tuple{Point{face.right(), face.top()}, 5.0, 0.5},
        std::tuple{Point{face.left(), face.bottom()}, 4.5, 0.32},
        std::tuple{Point{face.right(), face.bottom()}, 6.0, 0.6}};
    for (const auto& [at, r, o] : corners) {
      fillRadialOval(canvas, {at.x - r, at.y - r, 2 * r, 2 * r},
                     {{0, lit.withOpacity(o * b)}, {1, lit.withOpacity(0)}});
    }
    // A thin bright line along the face's bottom edge, from 12% to 92% of its width. Its peak is
    // at 0.12 + 0.65 * 0.8, or 64% across.
    canvas.fillRounded(
        {face.x + 0.12 * face.width, face.bottom() - 1.5, 0.8 * face.width, 1.5}, Radii{},
        horizontal(view::Alignment::centerLeft(), view::Alignment::centerRight(),
                   {{0, lit.withOpacity(0)}, {0.65, lit.withOpacity(0.7 * b)}, {1, lit.withOpacity(0)}}));
    canvas.restore();
  }

  // Moved in by half a pixel so that the 1 px stroke falls wholly within the face.
  const Rect outline{face.x + 0.5, face.y + 0.5, std::max(0.0, face.width - 1), std::max(0.0, face.height - 1)};
  if (!pressed || !litColor) {
    canvas.strokeRounded(outline, Radii::all(6), {.width = 1, .color = white.withOpacity(0.14 + lift)});
  }
  if (litColor) canvas.strokeRounded(outline, Radii::all(6), {.width = 1, .color = litColor->withOpacity(0.32 * b)});

  // The gloss lies over the glow, so a lit key still looks shiny; it dims a little while pressed.
  fillRadialOval(canvas, {face.x + 0.08 * face.width, face.y + 1, 0.84 * face.width, 0.38 * face.height},
                 {{0, white.withOpacity(pressed ? 0.06 : 0.09)}, {1, white.withOpacity(0)}});

  // The rim comes last so that no other layer covers it. Its top edge is brighter at rest than
  // when pressed, which makes the key look raised.
  strokeGradient(
      canvas, {0, 0, well.width, well.height}, 9, 1,
      pressed
          ? vertical({{0, white.withOpacity(0.26)}, {0.35, white.withOpacity(0.07)}, {1, white.withOpacity(0.1)}})
          : vertical({{0, white.withOpacity(0.42)}, {0.35, white.withOpacity(0.07)}, {1, white.withOpacity(0.18)}}));
  canvas.restore();
}

void SpillPainter::paint(Canvas& canvas, Size) const {
  for (const auto& [key, color] : lit) {
    // The halo's centre sits 5 px below the key's. With 30 px of extra height it therefore reaches
    // 10 px above the key and 20 px below, and 20 px out at each side.
    const Point c{key.center().x, key.center().y + 5};
    const double w = key.width + 40, h = key.height + 30;
    fillRadialOval(canvas, {c.x - w / 2, c.y - h / 2, w, h},
                   {{0, color.withOpacity(0.26)}, {0.5, color.withOpacity(0.1)}, {1, color.withOpacity(0)}});
  }
}

void DashPainter::paint(Canvas& canvas, Size size) const {
  // Dashes of 3 px repeat every 5 px, and the last is cut at the edge: a width of 12 gives dashes
  // at 0, 5 and 10, the last 2 px wide.
  for (double x = 0; x < size.width; x += 5) canvas.fillRect({x, 0, std::min(3.0, size.width - x), 2}, dashColor);
}

void SliderColumnPainter::paint(Canvas& canvas, Size size) const {
  const double cx = size.width / 2, h = size.height;
  auto y = [this, h](double v) { return eqY(v, rangeDb, h); };
  const double t = thumbSize / 2;
  // Takes its two heights in either order, so a gain above or below 0 dB needs no separate case.
  auto bar = [](double l, double r, double a, double b) { return Rect{l, std::min(a, b), r - l, std::abs(b - a)}; };
  // The track stops 1.5 dB short of the range at both ends: for a range of 12 dB it runs from
  // +10.5 to -10.5.
  canvas.fillRounded(bar(cx - 1, cx + 1, y(rangeDb - 1.5), y(-(rangeDb - 1.5))), Radii::all(2), 0xFF2A2A33);
  canvas.fillRounded(bar(cx - 2, cx + 2, y(0), y(gainDb)), Radii::all(2),
                     active ? eqViolet.withOpacity(0.7) : eqZeroLine);
  if (savedDb) canvas.fillRounded(bar(cx - 7, cx + 7, y(*savedDb) - 1, y(*savedDb) + 1), Radii::all(2), eqInkDim);
  const Point thumb{cx, y(gainDb)};
  auto disc = [&](double r, Color c) { canvas.fillOval({thumb.x - r, thumb.y - r, 2 * r, 2 * r}, c); };
  // The discs go from largest to smallest, so each leaves only a ring of the one beneath: 2 px of
  // focus colour, then a 3 px gap in the ground colour, then the thumb. Any other order would hide
  // the smaller ones.
  if (focused) disc(t + 5, eqViolet);
  disc(t + 3, eqPlotGround);
  disc(t, active && modified ? eqModified : active ? eqInk : eqInkDim);
}

void Ring::paint(Canvas& canvas, Size size) const {
  if (!shown) return;
  // The 2 px stroke is centred 1 - inset px outside the box. An inset of 0 puts it just outside
  // the edge, 1 centres it on the edge and 2 puts it just inside; the corner radius shrinks along
  // with it.
  const double grow = 1 - inset;
  canvas.strokeRounded(Rect::of({}, size).inflated(grow), Radii::all(radius + 2 - inset),
                       {.width = 2, .color = eqViolet});
}

void SliderPainter::paint(Canvas& canvas, Size size) const {
  const double w = size.width;
  // Keeps 7 px free at each end, the resting thumb's radius, so the thumb fits at 0 and 1. For a
  // width of 214, position 0.75 is at 157.
  auto x = [w](double t) { return 7 + t * (w - 14); };
  for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    const bool middle = t == 0.5;
    canvas.fillRect({x(t) - 0.5, 16, 1, middle ? 5.0 : 3.0}, middle ? eqMuted : eqZeroLine);
  }
  canvas.fillRounded({5, 9, w - 10, 4}, Radii::all(2), 0xFF2A2A33);
  // The fill starts at the middle, the neutral point, and runs either way to the thumb.
  const double from = x(0.5), to = x(position);
  canvas.fillRounded({std::min(from, to), 9, std::abs(to - from), 4}, Radii::all(2),
                     automatic ? eqInkDim.withOpacity(0.6) : eqViolet);
  // The labels' text and style are fixed, so each is laid out once and reused by every slider.
  static std::map<std::string, view::TextLayout> labels;
  for (const auto& [text, t] : {std::pair{"\u221212", 0.0}, std::pair{"0", 0.5}, std::pair{"+12", 1.0}}) {
    auto it = labels.find(text);
    if (it == labels.end()) {
      it = labels
               .emplace(text, view::TextLayout(
                                  text, eqText(8.5, {.color = eqScaleInk, .height = 1.0, .mono = true, .weight = 500})))
               .first;
    }
    const double tw = it->second.size().width;
    canvas.drawText(it->second, {std::clamp(x(t) - tw / 2, 0.0, std::max(0.0, w - tw)), 22});
  }
  const double g = hot ? 1 : 0;
  const double tx = x(position);
  // The shadow is centred 1 px lower than the thumb, so it shows as a dark edge beneath it.
  canvas.fillOval({tx - 7 - g, 12 - 7 - g, 2 * (7 + g), 2 * (7 + g)}, kBlack.withOpacity(0.4));
  // An automatic value gets a hollow, slightly smaller thumb. Its 2 px ring is drawn 1 px in from
  // the disc's edge so that it does not widen the thumb.
  if (automatic) {
    const double r = 6 + g;
    canvas.fillOval({tx - r, 11 - r, 2 * r, 2 * r}, 0xFF1A1A20);
    canvas.strokePath(Path().addOval({tx - r + 1, 11 - r + 1, 2 * r - 2, 2 * r - 2}), {.width = 2, .color = eqInkDim});
  } else {
    const double r = 7 + g;
    canvas.fillOval({tx - r, 11 - r, 2 * r, 2 * r}, kWhite);
    canvas.fillOval({tx - 4, 11 - 4, 8, 8}, eqDeepViolet);
  }
}

void Meter::paint(Canvas& canvas, Size size) const {
  const double w = size.width, h = size.height;
  // Values beyond 12 dB either way stay at the ends. For a width of 240, -6 dB is at 60 and 0 dB
  // at 120.
  auto x = [w](double v) { return std::clamp(v, -12.0, 12.0) / 12 * w / 2 + w / 2; };
  const double top = h / 2 - 3;
  auto bar = [&](double a, double b) { return Rect{std::min(a, b), top, std::abs(b - a), 6}; };
  canvas.fillRounded({0, top, w, 6}, Radii::all(3), trackColor);
  if (active) {
    const double mid = w / 2;
    // The faint bar shows where the value is heading. It is drawn first, so the value's bar lies
    // over it, and it is dropped once the two are within 0.05 dB.
    if (std::abs(targetDb - valueDb) >= 0.05) {
      canvas.fillRounded(bar(mid, x(targetDb)), Radii::all(3), fillColor.withOpacity(0.25));
    }
    const Rect value = bar(mid, x(valueDb));
    if (!value.empty()) {
      // The gradient turns round with the sign, so the solid end is at the value and the paler end
      // at the middle.
      const bool right = x(valueDb) >= mid;
      canvas.fillRounded(value, Radii::all(3),
                         horizontal(right ? view::Alignment::centerLeft() : view::Alignment::centerRight(),
                                    right ? view::Alignment::centerRight() : view::Alignment::centerLeft(),
                                    {{0, fillColor.withOpacity(0.55)}, {1, fillColor}}));
    }
    const double vx = x(valueDb);
    canvas.fillOval({vx - 5, h / 2 - 5, 10, 10}, fillColor);
    canvas.fillOval({vx - 2, h / 2 - 2, 4, 4}, kWhite);
  }
  // The centre mark is drawn last, over the bars, and also when the meter is inactive.
  canvas.fillRect({w / 2 - 0.5, 0, 1, h}, markColor);
}

view::View paintedView(std::function<void(Canvas&, Size)> paint, std::optional<Size> size, bool ignorePointer) {
  view::View v = view::CustomPaint{.painter = std::move(paint), .size = size};
  // With ignorePointer set, the drawing is purely decorative and does not take presses itself.
  if (ignorePointer) return view::Barrier{.ignore = true, .child = v};
  // A gesture view without gestures: the whole box counts as hit, so that a pointer listener around the drawing
  // hears presses anywhere on it.
  return view::Gestures{.child = v};
}

}  // namespace eq::ui
