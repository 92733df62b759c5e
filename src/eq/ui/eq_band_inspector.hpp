// The band inspector: the strip under the plot that edits every setting of the selected band (on, solo, shape,
// slope, delete, frequency, gain or tilt, Q, channels, static or dynamic, and the dynamic settings). It keeps no
// state: each control reads the band stored now and writes a changed copy through the panel. UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "eq/eq_band.hpp"
#include "eq/ui/eq_panel_state.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace eq::ui {

inline constexpr double kInspectorHeight = 120;

/// The inspector of band `index`, which must be a band of the edited layer as the view model was made.
view::View bandInspector(EqPanelState& panel, const std::shared_ptr<const EqViewModel>& vm, int index);

/// The shape menu's entries for band `index`, read afresh from the controller.
std::vector<fx::FxMenuEntry> shapeEntries(EqPanelState& panel, int index);
/// The slope menu's entries for band `index`.
std::vector<fx::FxMenuEntry> slopeEntries(EqPanelState& panel, int index);

/// What each knob makes of a value turned or typed.
int nearestSlope(double value);
double attackFor(double ms);
double releaseFor(double ms);
double qFor(double q);

}  // namespace eq::ui
