/*
 * Paints the plot's still layers from the fields of three painter values: grid, curves with
 * labels, and dynamic bands. Values become positions through the geometry helpers, with `eqRange`
 * of the scale as the half-height in dB, so the layers line up when given the same scale and size.
 * Within a layer the order of calls decides what lies on top. The label layouts and the paint
 * count are the state kept between paints, and both are unguarded because painting stays on the UI
 * thread.
 */
#include "eq/ui/eq_plot_painters.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "eq/ui/eq_plot_geometry.hpp"
#include "eq/ui/eq_style.hpp"
#include "view/text.hpp"

namespace eq::ui {

namespace {

constexpr double kMinorLines[] = {30,  40,  50,  60,   70,   80,   90,   200,  300,  400,  500, 600,
                                  700, 800, 900, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000};
constexpr double kMajorLines[] = {100, 1000, 10000};

/// A movement smaller than this is not drawn.
constexpr double kLeastMovement = 0.05;

/// Below the top line its label sits this far under it; the others this far above theirs.
constexpr double kTopLabelDrop = 4;
constexpr double kLabelRise = 12;
constexpr double kLabelLeft = 6;

view::Stroke line(double width, view::Color color, view::LineCap cap = view::LineCap::round,
                  view::LineJoin join = view::LineJoin::round) {
  return {.width = width, .color = color, .cap = cap, .join = join};
}

/// A response closed down (or up) to the horizontal line at `baseY`, for filling.
view::Path closedTo(std::span<const double> values, view::Size size, double range, double baseY) {
  auto path = curvePath(values, size, range);
  // An empty path means that no point was drawn, so `n` would be 0 and `n - 1` below would wrap
  // around.
  if (path.empty()) return path;
  const auto& grid = curveGrid();
  const size_t n = std::min(values.size(), grid.size());
  path.lineTo({eqX(grid[n - 1], size.width), baseY});
  path.lineTo({0, baseY});
  path.close();
  return path;
}

bool hasWidth(EqShape shape) { return shape == EqShape::bell || shape == EqShape::bandPass || shape == EqShape::notch; }

/// The laid-out dB labels, made on first use and kept for the run.
const view::TextLayout& labelLayout(const std::string& text) {
  // The text alone is the key because the style is the same for all labels. References handed out
  // stay valid while the map grows, since `std::unordered_map` does not move its elements.
  static std::unordered_map<std::string, view::TextLayout> labels;
  auto it = labels.find(text);
  if (it == labels.end()) {
    it = labels
             .emplace(text, view::TextLayout(
                                text, eqText(10, {.color = eqMuted, .height = 1.0, .mono = true, .weight = 500})))
             .first;
  }
  return it->second;
}

std::string signedWhole(double value) {
  if (value == 0) return "0 dB";
  const double magnitude = std::abs(value);
  // A whole number is printed without decimals. Other values, such as half of an odd scale, go
  // through `fmtDb`, whose first character is dropped because the sign is put in front here.
  std::string digits = magnitude == std::floor(magnitude) ? std::to_string(static_cast<long long>(magnitude))
                                                          : fmtDb(magnitude).substr(1);
  return (value > 0 ? "+" : "\u2212") + digits;
}

void paintBandLayer(view::Canvas& canvas, view::Size size, double range, const EqCurveModel& model,
                    std::optional<int> selected) {
  const auto& bands = model.bands;
  if (selected) {
    // The caller has already dropped a selection that lies outside the bands.
    const auto& band = bands[size_t(*selected)];
    if (band.on && hasWidth(band.shape)) {
      // Half the band's width in octaves, from its Q. At Q = 1.414 it is asinh(0.354) / ln 2 =
      // 0.5, so a band at 1,000 Hz is shaded from about 707 to 1,414 Hz.
      const double half = std::asinh(1 / (2 * band.q)) / std::log(2.0);
      const double left = eqX(std::clamp(band.freq / std::exp2(half), kPlotLowHz, kPlotHighHz), size.width);
      const double right = eqX(std::clamp(band.freq * std::exp2(half), kPlotLowHz, kPlotHighHz), size.width);
      canvas.fillRect({left, 0, right - left, size.height}, view::Color(Eq::band(*selected)).withOpacity(0.12));
    }
  }
  for (size_t i = 0; i < bands.size() && i < model.curves.size(); ++i) {
    const auto& band = bands[i];
    if (!band.on || !model.curves[i]) continue;
    const view::Color color = Eq::band(int(i));
    const auto path = curvePath(*model.curves[i], size, range);
    // A band that does not apply to both places is dashed, whether selected or not. The butt caps
    // keep its gaps open: round ones would add 0.75 px at each end and halve the 3 px gap.
    if (band.place != EqPlace::both) {
      canvas.strokePath(dashed(path, 3, 3), line(1.5, color, view::LineCap::butt));
    } else if (selected != int(i)) {
      canvas.strokePath(path, line(1.25, color.withOpacity(0.6)));
    }
  }
  if (selected) {
    const auto& band = bands[size_t(*selected)];
    const auto& curve = model.curves[size_t(*selected)];
    if (band.on && band.place == EqPlace::both && curve) {
      canvas.strokePath(curvePath(*curve, size, range), line(2.0, Eq::band(*selected)));
    }
  }
  // All reach marks share one path but each is a contour of its own, so the dashes of each start
  // afresh at the band's gain.
  view::Path reach;
  for (const auto& band : bands) {
    if (!showsReach(band)) continue;
    const double x = eqX(band.freq, size.width);
    reach.moveTo({x, eqY(band.gain, range, size.height)});
    reach.lineTo({x, eqY(band.gain + band.range, range, size.height)});
  }
  if (!reach.empty()) canvas.strokePath(dashed(reach, 2, 3), line(1.5, eqRangeMark, view::LineCap::butt));
}

}  // namespace

// Asked by both the curves and the dynamic painter, so the vertical marks and the reach curves
// belong to the same bands.
bool showsReach(const EqBand& band) { return band.on && band.dyn && carriesGain(band.shape); }

std::vector<std::string> dbLabels(int scale) {
  // Converted before halving, so that an odd scale keeps its half. The order of the labels must
  // match `values` in `EqCurvesPainter::paint`, which pairs them by index.
  const double s = scale;
  return {signedWhole(s), signedWhole(s / 2), signedWhole(0), signedWhole(-s / 2), signedWhole(-s)};
}

void EqGridPainter::paint(view::Canvas& canvas, view::Size size) const {
  const auto vertical = [&](double hz, view::Color color) {
    // The half added here is taken off again below, so the 1 px line starts on a whole coordinate
    // instead of straddling two.
    const double x = std::round(eqX(hz, size.width)) + 0.5;
    canvas.fillRect({x - 0.5, 0, 1, size.height}, color);
  };
  for (double hz : kMinorLines) vertical(hz, eqGridMinor);
  for (double hz : kMajorLines) vertical(hz, eqGridMajor);
  const double range = eqRange(scale);
  // Zero is missing because the curves painter draws that line.
  for (double db : {double(scale), scale / 2.0, -scale / 2.0, -double(scale)}) {
    const double y = std::round(eqY(db, range, size.height)) + 0.5;
    canvas.fillRect({0, y - 0.5, size.width, 1}, eqGridMajor);
  }
}

namespace {
std::uint64_t curvesPainted = 0;
}  // namespace

std::uint64_t EqCurvesPainter::paintCount() { return curvesPainted; }

void EqCurvesPainter::paint(view::Canvas& canvas, view::Size size) const {
  // Counted before the early return, so a paint without a model counts as well.
  ++curvesPainted;
  const double range = eqRange(scene.scale);
  const double mid = size.height / 2;
  // Drawn ahead of the model check: without a model this line is all that appears, labels
  // included.
  canvas.fillRect({0, mid - 0.5, size.width, 1}, eqZeroLine);
  if (!scene.model) return;
  const auto& model = *scene.model;
  const int count = int(model.bands.size());
  // A solo index outside the bands counts as no solo.
  const bool soloing = scene.solo && *scene.solo >= 0 && *scene.solo < count;
  const std::optional<int> selected =
      scene.selected && *scene.selected >= 0 && *scene.selected < count ? scene.selected : std::nullopt;

  if (scene.live && !soloing) canvas.fillPath(closedTo(model.total, size, range, mid), eqLive.withAlpha(0x12));
  if (scene.points) paintBandLayer(canvas, size, range, model, selected);
  if (model.other && model.correction) {
    // `sum` belongs to the layer being edited and `other` to the remaining one. Without
    // `model.preset` the correction is being edited, so the two swap roles here and each keeps its
    // own line style.
    const bool editingCorrection = !model.preset;
    const auto& correction = editingCorrection ? model.sum : *model.other;
    const auto& preset = editingCorrection ? *model.other : model.sum;
    // The round caps of this 2 px line add 1 px to each end, so dash 5 and gap 4 show as 7 and 2.
    canvas.strokePath(dashed(curvePath(correction, size, range), 5, 4),
                      line(2.0, model.correction->on ? eqViolet : eqDisabled));
    canvas.strokePath(curvePath(preset, size, range), line(1.5, eqPresetLine));
  }
  const auto total = curvePath(model.total, size, range);
  // The total steps back to a muted dashed line here. In an active scene the flat bypass line or
  // the soloed band's response is then drawn solid over it.
  if (scene.bypass || soloing) {
    canvas.strokePath(dashed(total, 5, 5), line(1.5, eqMuted, view::LineCap::butt));
  } else {
    canvas.strokePath(total, line(2.5, scene.live ? eqLive : eqMuted));
  }
  // Bypass wins over solo: with both set, the flat line below is drawn instead.
  if (soloing && scene.active && !scene.bypass) {
    const auto solo = EqCurveModel::soloResponse(model.bands[size_t(*scene.solo)]);
    // Filled down to the bottom edge, unlike the total, which is filled to the zero line.
    canvas.fillPath(closedTo(*solo, size, range, size.height), eqLive.withAlpha(0x1A));
    canvas.strokePath(curvePath(*solo, size, range), line(2.5, eqLive));
  }
  if (scene.active && scene.bypass) {
    view::Path flat;
    flat.moveTo({0, mid}).lineTo({size.width, mid});
    canvas.strokePath(flat, line(2.5, eqLive, view::LineCap::butt));
  }
  const auto labels = dbLabels(scene.scale);
  const double s = scene.scale;
  const double values[] = {s, s / 2, 0, -s / 2, -s};
  for (size_t i = 0; i < labels.size(); ++i) {
    const double y = eqY(values[i], range, size.height);
    canvas.drawText(labelLayout(labels[i]), {kLabelLeft, i == 0 ? y + kTopLabelDrop : y - kLabelRise});
  }
}

void EqDynamicPainter::paint(view::Canvas& canvas, view::Size size) const {
  if (!bands) return;
  const double range = eqRange(scale);
  const auto& grid = curveGrid();
  for (size_t i = 0; i < bands->size(); ++i) {
    const auto& band = (*bands)[i];
    if (!showsReach(band)) continue;
    // Counts as no change when the layer is not live, no reader is set or the reader has no value
    // for this band.
    const double change = live && gainOf ? gainOf(int(i)).value_or(0) : 0;
    if (std::abs(change) >= kLeastMovement) {
      const auto still = bandResponseOnGrid(band);
      const auto moved = bandResponse(band.copyWith({.gain = band.gain + change}), grid);
      view::Path area;
      // The area runs left to right along the moved response and back along the still one,
      // enclosing what lies between them. Both must have one value per grid point, as they share
      // the index into `grid`.
      area.moveTo({0, eqY(still->front(), range, size.height)});
      for (size_t k = 0; k < moved.size(); ++k)
        area.lineTo({eqX(grid[k], size.width), eqY(moved[k], range, size.height)});
      // Tests before it decrements, so the unsigned index reaches 0 without wrapping.
      for (size_t k = still->size(); k-- > 0;) {
        area.lineTo({eqX(grid[k], size.width), eqY((*still)[k], range, size.height)});
      }
      area.close();
      canvas.fillPath(area, eqLive.withOpacity(0.25));
    }
    // The response at the far end of the reach, drawn even when the band is not moving or the
    // layer is not live.
    const auto reach = bandResponseOnGrid(band.copyWith({.gain = band.gain + band.range}));
    canvas.strokePath(curvePath(*reach, size, range),
                      {.width = 1.25, .color = eqLive.withOpacity(0.6), .join = view::LineJoin::round});
  }
}

}  // namespace eq::ui
