// The equalizer's own look, shared by every one of its views: the colour tokens, the text style maker, the plot's
// dB mapping and the number formats its labels and readouts use.
#pragma once

#include <optional>
#include <string>

#include "view/color.hpp"
#include "view/text.hpp"

namespace eq::ui {

using view::Color;

/// What is heard: the live curve, solo, bypass, levels over a threshold, the default key light.
inline constexpr Color eqLive = 0xFFEFFF3D;
/// The correction layer, keyboard focus and active value fills.
inline constexpr Color eqViolet = 0xFF9D85FF;
/// A focused knob's outline and the preamp thumb's centre.
inline constexpr Color eqDeepViolet = 0xFF7C5CFF;
/// Curves that are not heard, dB labels.
inline constexpr Color eqMuted = 0xFF6E6E7A;
/// A switched-off correction.
inline constexpr Color eqDisabled = 0xFF4A4A56;
inline constexpr Color eqPresetLine = 0xFF8A8A96;
/// Primary text and bright marks.
inline constexpr Color eqInk = 0xFFEDEDF1;
/// Secondary text and idle marks.
inline constexpr Color eqInkDim = 0xFF85858F;
/// Small scale labels.
inline constexpr Color eqScaleInk = 0xFF5E5E6A;
inline constexpr Color eqRangeMark = 0xFFB4A2FF;
/// The thumb of a changed graphic band.
inline constexpr Color eqModified = 0xFFC9BCFF;
/// The plot's and the meter cells' ground.
inline constexpr Color eqPlotGround = 0xFF0E0E12;
/// The 0 dB line, inactive fills and slider ticks.
inline constexpr Color eqZeroLine = 0xFF3A3A45;
inline constexpr Color eqGridMinor = 0xFF1B1B22;
inline constexpr Color eqGridMajor = 0xFF26262E;

struct EqTextOptions {
  Color color = eqInk;
  /// The line box as a factor of the size; none keeps the font's own.
  std::optional<double> height;
  /// Monospaced with tabular figures.
  bool mono = false;
  /// Letter spacing as a factor of the size.
  double tracking = 0;
  double weight = 400;
};

/// The equalizer's text style at `size`: Geist (GeistMono with tabular figures when mono), "wght" at the weight
/// given and the nearest of the nine named weights.
view::TextStyle eqText(double size, EqTextOptions options = {});

/// The small capitals-like label style of the equalizer's menus and captions.
view::TextStyle eqCaps();

/// The plot's half-height in dB for a plot scale of 12 or 24 dB.
inline double eqRange(int scale) { return scale + 1.5; }

/// Where `db` lies on a plot `height` high whose half-height is `range` dB: 0 dB in the middle, values beyond three
/// half-heights held there so that a steep curve runs off the plot instead of folding back.
double eqY(double db, double range, double height);

/// `x` rounded to one decimal, halves away from zero.
double r1(double x);

/// A gain as the equalizer writes it: "+3.0", "−2.3" (with the minus sign U+2212), "0.0" for anything that rounds
/// to zero.
std::string fmtDb(double x);

/// A frequency rounded to two significant figures and held within 20 Hz to 20 kHz (1234 Hz gives 1200).
double snapFreq(double f);

}  // namespace eq::ui
