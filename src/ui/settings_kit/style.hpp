// The settings kit's text styles: one maker for every size, weight and face the kit draws, the description style
// and a one-line measure. The kit draws on a dark surface with fixed colours, not theme lookups.
#pragma once

#include <optional>
#include <string>

#include "view/color.hpp"
#include "view/core.hpp"
#include "view/text.hpp"

namespace kit {

using view::Color;

inline constexpr Color kInk = 0xFFEDEDF1;
inline constexpr Color kDescInk = 0xFFA1A1AC;
inline constexpr Color kFocusRing = 0xFF9D85FF;
inline constexpr Color kModifiedDot = 0xFF9D85FF;
inline constexpr Color kWarnInk = 0xFFFFB199;
/// Pieces shown as unavailable are drawn at this opacity and take no input.
inline constexpr double kDimmed = 0.42;

struct KitStyleOptions {
  std::optional<Color> color;
  /// The line box as a factor of the size; the font's own when absent.
  std::optional<double> height;
  bool mono = false;
  bool tabular = false;
  /// Letter spacing in em.
  double tracking = 0;
  double weight = 400;
};

/// Geist (or GeistMono) at `size`: the "wght" axis set to exactly the weight and the nearest weight step beside.
view::TextStyle kitStyle(double size, KitStyleOptions options = {});
/// The description under a row's title.
const view::TextStyle& kitDesc();
/// The width of `text` on one line in `style`.
double kitTextWidth(const std::string& text, const view::TextStyle& style);

}  // namespace kit
