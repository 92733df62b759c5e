// The equalizer's response plot: the grid, the curves and the dynamic movement in their own repaint layers, the
// band points or graphic sliders over them, a tap that adds a band; in a strip along its top the status pill, the
// legend and the controls (layer switch, band count, scale); the card of bands that fit no graphic set over the plot;
// and the frequency axis under it. Made anew on every rebuild of the panel. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "eq/ui/eq_panel_state.hpp"
#include "view/core.hpp"

namespace eq::ui {

/// The strip above the plot that holds its pill, legend and controls, inside the plot's rounded box, so that
/// nothing drawn over the plot covers a band point or slider: the controls' 26 px with 8 px above them and 10 below,
/// where the upper 9 px of a band point held at the plot's top edge reach.
inline constexpr double kPlotHeadroom = 44;
/// The axis strip's height.
inline constexpr double kAxisHeight = 22;
/// What shows the sound is drawn this faint while the equalizer is off.
inline constexpr double kOffOpacity = 0.45;

/// The plot with its strip above it, `kPlotHeadroom` taller than the panel's plot size.
view::View responsePlot(EqPanelState& panel, const std::shared_ptr<const EqViewModel>& vm);
/// The frequency labels "20" … "20k" under a plot `width` wide.
view::View frequencyAxis(double width);
/// The card over a graphic view whose bands fit no graphic set.
view::View blockedCard(const EqViewModel& vm);

/// The pill's text: "Off", "Bypassed", "Solo: band 3", or none.
std::optional<std::string> statusText(const EqViewModel& vm);

/// The band a tap at `local` on a plot of `size` adds at this scale: a bell at Q 1, its frequency a whole hertz,
/// its gain held to ±24 dB in tenths.
EqBand tappedBand(view::Point local, view::Size size, int scale);

}  // namespace eq::ui
