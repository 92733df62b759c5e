// The one maker under every text style of the kit, and the named scale built on it.
#pragma once

#include <optional>
#include <string>

#include "view/text.hpp"

namespace theme {

using view::Color;
using view::TextStyle;

inline constexpr Color kDefaultInk = 0xFFEFEDF3;

struct StyleOptions {
  std::optional<Color> color;
  /// Letter spacing in em; 0 when absent.
  double tracking = 0;
  /// Extra width of each space in em; 0 when absent.
  double wordSpacing = 0;
  /// The "wght" axis; the weight's own number when absent.
  std::optional<double> weightAxis;
  /// The "wdth" axis; left unset when absent.
  std::optional<double> widthAxis;
};

/// A style of `family` at `weight`, whose line box is exactly `lineHeight` pixels.
TextStyle makeStyle(std::string family, int weight, double size, double lineHeight, StyleOptions options = {});

/// The display face at a size and line height (titles and headings).
TextStyle displayStyle(double size, double lineHeight);

/// Tabular figures in the mono face at `size`, keeping the 16-on-11 line box; "wght" follows the weight.
TextStyle monoAt(double size, std::optional<Color> color = std::nullopt, int weight = 500);

}  // namespace theme
