// The live spectrum behind the equalizer's curves, before and after the equalizer, with the highlight of where the
// equalized track goes over full scale; and the frame tickers the panel's live measurements run on.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "eq/eq_curve.hpp"
#include "eq/eq_live.hpp"
#include "view/canvas.hpp"
#include "view/core.hpp"

namespace eq::ui {

/// Tickers owned by a view's element: they call back once per frame and rest while it is off stage.
EqTickers eqTickersOf(view::Context& owner);

/// Draws a spectrum's levels on the plot: 20 Hz to 20 kHz across, 0 dB at the top to −72 dB at the bottom.
struct EqSpectrumPainter {
  using Levels = std::function<const std::optional<std::vector<double>>&()>;

  /// The spectrum's levels; none draws nothing.
  Levels levels;
  /// The equalizer's response on the grid (the soloed band's while soloing); none when off or bypassed.
  std::optional<EqResponse> response;
  /// The spectrum before the equalizer, and as the equalizer shapes it.
  bool before = true;
  bool after = true;
  /// The clip highlight's weights on the grid, or none.
  Levels clip;

  void paint(view::Canvas& canvas, view::Size size) const;
  /// The response or either switch changed; the levels repaint through the spectrum's notifications.
  bool shouldRepaint(const EqSpectrumPainter& old) const;
};

/// The painter as a layer of the plot that repaints, alone, whenever `spectrum` notifies.
view::View eqSpectrumLayer(EqSpectrumPainter painter, std::shared_ptr<const base::ChangeNotifier> spectrum);

}  // namespace eq::ui
