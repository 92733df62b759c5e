// The graphic view: one vertical slider per band of a graphic set laid over the response plot, and the strip of
// typed values with frequency labels under it. Gains stay within the plot's scale. UI thread only.
#pragma once

#include <memory>
#include <optional>

#include "eq/ui/eq_panel_state.hpp"
#include "view/core.hpp"
#include "view/events.hpp"

namespace eq::ui {

/// The column width of a slider for a set of `count` bands.
double sliderWidth(int count);
/// The gain a key on a focused slider asks for (before it is held to the scale), or none for other keys.
std::optional<double> sliderKeyGain(double gain, const view::KeyEvent& event);
/// A slider's gain as set: in tenths, within ±scale.
double sliderGain(double db, int scale);

struct EqGraphicSlider : EqBandRef {
  std::shared_ptr<view::StateBase> createState() const;
};

/// The strip of values and labels under the plot, the plot's width by 46 px.
view::View graphicValues(EqPanelState& panel, const std::shared_ptr<const EqViewModel>& vm);

}  // namespace eq::ui
