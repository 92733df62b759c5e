/*
 * Draws the live spectrum on the equalizer's logarithmic frequency grid and supplies per-frame
 * tickers tied to a view. A paint reads the current levels through a callback, turns them into
 * closed areas, with the response added in dB where it applies, and lays them down in order: the
 * spectrum before, the spectrum after, then the red clip highlight. The layer repaints on the
 * notifier it is given, while `shouldRepaint` covers changes of the painter's own settings.
 */
#include "eq/ui/eq_spectrum_view.hpp"

#include <algorithm>
#include <cmath>

#include "eq/ui/eq_style.hpp"
#include "view/paint.hpp"
#include "view/path.hpp"
#include "view/ticker.hpp"

namespace eq::ui {
namespace {

class ViewTicker : public EqTicker {
 public:
  ViewTicker(view::Context& owner, std::function<void(base::Duration)> onTick) : ticker_(owner, std::move(onTick)) {}
  void start() override { ticker_.start(); }
  void stop() override { ticker_.stop(); }
  bool active() const override { return ticker_.active(); }

 private:
  view::Ticker ticker_;
};

// The spectrum before the equalizer in faint white, as the equalizer shapes it in the correction's violets, and
// where it goes over full scale in red.
constexpr view::Color kBeforeFill = 0x12FFFFFF;
constexpr view::Color kBeforeLine = 0x24FFFFFF;
constexpr view::Color kAfterFill = eqDeepViolet.withAlpha(0x29);
constexpr view::Color kAfterLine = eqViolet.withAlpha(0x73);
constexpr view::Color kClip = 0xFFFF6B6B;

// Where grid point i lies across the plot, 0 to 1.
double across(size_t i) { return std::log(curveGrid()[i] / 20) / std::log(1000.0); }

// The closed area under the values (plus `add` point by point, when given).
view::Path areaOf(const std::vector<double>& values, const std::optional<EqResponse>& add, view::Size size) {
  view::Path path;
  path.moveTo({0, size.height});
  for (size_t i = 0; i < values.size(); ++i) {
    // Gains add in dB: a level of −36 with +6 from the response becomes −30, which on a plot 144
    // px high lies at y = 60. Points beyond the response's end get no gain, and levels outside 0
    // to −72 dB are held at the plot's edges.
    const double v = values[i] + (add && i < add->size() ? (*add)[i] : 0.0);
    path.lineTo({size.width * across(i), std::clamp(-v * size.height / 72, 0.0, size.height)});
  }
  path.lineTo({size.width, size.height});
  path.close();
  return path;
}

}  // namespace

EqTickers eqTickersOf(view::Context& owner) {
  // The factory holds the owner by reference, so it must not be called after the owner is gone.
  return [&owner](std::function<void(base::Duration)> onTick) -> std::unique_ptr<EqTicker> {
    return std::make_unique<ViewTicker>(owner, std::move(onTick));
  };
}

void EqSpectrumPainter::paint(view::Canvas& canvas, view::Size size) const {
  if (!levels) return;
  const auto& values = levels();
  if (!values) return;
  if (before) {
    const auto area = areaOf(*values, std::nullopt, size);
    canvas.fillPath(area, kBeforeFill);
    canvas.strokePath(area, {.width = 1, .color = kBeforeLine});
  }
  // The shaped spectrum and the clip highlight both need the response; `after` does not gate the
  // highlight.
  if (!response) return;
  const auto heard = areaOf(*values, response, size);
  if (after) {
    canvas.fillPath(heard, kAfterFill);
    canvas.strokePath(heard, {.width = 1, .color = kAfterLine});
  }
  const auto* weights = clip ? &clip() : nullptr;
  // Weight i belongs to grid point i, so a list of another length is not drawn.
  if (!weights || !*weights || (*weights)->size() != curveGrid().size()) return;
  const auto gradient = [&](double k) {
    view::Gradient g{.from = view::Alignment::centerLeft(), .to = view::Alignment::centerRight()};
    for (size_t i = 0; i < (*weights)->size(); ++i)
      g.stops.push_back({across(i), kClip.withOpacity((**weights)[i] * k)});
    return g;
  };
  canvas.fillPath(heard, gradient(0.5), {0, 0, size.width, size.height});
  // The outline at full strength, segment by segment in the colour of its stretch of the spectrum.
  const auto& points = *values;
  const auto pointAt = [&](size_t i) {
    const double v = points[i] + (i < response->size() ? (*response)[i] : 0.0);
    return view::Point{size.width * across(i), std::clamp(-v * size.height / 72, 0.0, size.height)};
  };
  // The bound is written as i + 1 so that an empty list does not wrap the unsigned size below
  // zero. A segment takes the mean of its ends: weights 0 and 0.6 give opacity 0.3.
  for (size_t i = 0; i + 1 < points.size() && i + 1 < (*weights)->size(); ++i) {
    const double w = ((**weights)[i] + (**weights)[i + 1]) / 2;
    if (w <= 0) continue;
    view::Path segment;
    segment.moveTo(pointAt(i)).lineTo(pointAt(i + 1));
    canvas.strokePath(segment, {.width = 1.5, .color = kClip.withOpacity(w), .cap = view::LineCap::round});
  }
}

bool EqSpectrumPainter::shouldRepaint(const EqSpectrumPainter& old) const {
  return response != old.response || before != old.before || after != old.after;
}

view::View eqSpectrumLayer(EqSpectrumPainter painter, std::shared_ptr<const base::ChangeNotifier> spectrum) {
  return view::RepaintBoundary{
      .child = view::CustomPaint{.painter = [painter = std::move(painter)](
                                                view::Canvas& canvas, view::Size size) { painter.paint(canvas, size); },
                                 .repaint = std::move(spectrum)}};
}

}  // namespace eq::ui
