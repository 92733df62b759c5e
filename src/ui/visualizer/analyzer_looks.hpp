// How the sidebar analyzer looks: its colour schemes, the swatch that shows one in a menu, and the three painters
// (plain spectrum bars, LED level bars and the scope line). They paint what they are given and keep nothing but
// per-size caches.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

#include "state/setting_enums.hpp"
#include "view/canvas.hpp"
#include "view/core.hpp"

namespace visualizer {
class MeterBars;
class ScopeTrace;
}  // namespace visualizer

namespace ui::visualizer {

using state::AnalyzerColors;

/// The scheme's four gradient colours, bottom to top.
std::array<view::Color, 4> colorsOn(AnalyzerColors colors);
/// The colour of the peak caps.
view::Color capOn(AnalyzerColors colors);
/// The line along the top of a lit LED segment.
view::Color ledHighlightOn(AnalyzerColors colors);

/// Where the four colours sit on every gradient of the analyzer.
inline constexpr std::array<double, 4> kColorStops = {0, 0.32, 0.65, 1.0};

/// The gradient colour at `at` (0 bottom, 1 top), between the neighbouring stops.
view::Color colorAt(const std::array<view::Color, 4>& colors, double at);

/// A 14 × 14 square, corners rounded by 3, filled bottom to top with the scheme's gradient.
struct AnalyzerColorsSwatch {
  AnalyzerColors colors = AnalyzerColors::classic;
  friend bool operator==(const AnalyzerColorsSwatch&, const AnalyzerColorsSwatch&) = default;
  view::View build(view::Context& context) const;
};

/// Plain bars (the spectrum) or LED segments (the level bars) over a bar set.
struct BarsLook {
  std::array<view::Color, 4> colors{};
  /// None draws no caps.
  std::optional<view::Color> cap;
  view::Color highlight = 0x59FFFFFF;
  bool led = false;
  friend bool operator==(const BarsLook&, const BarsLook&) = default;
};

/// The labels of the analyzer's settings, as its menus and the settings window show them.
std::string labelOf(state::AnalyzerSpeed speed);
std::string labelOf(state::PeakHold peaks);
std::string labelOf(state::AnalyzerColors colors);
std::string labelOf(state::LevelMeter meter);
/// "TP", "VU", "RMS", "M", "S", "I".
std::string shortLabelOf(state::LevelMeter meter);

void paintBars(view::Canvas& canvas, view::Size size, const ::visualizer::MeterBars& bars, const BarsLook& look);
void paintScope(view::Canvas& canvas, view::Size size, const ::visualizer::ScopeTrace& trace,
                const std::array<view::Color, 4>& colors);

}  // namespace ui::visualizer
