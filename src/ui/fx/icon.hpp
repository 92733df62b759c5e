// Icons drawn from SVG path data on a 24-unit grid, stroked with round caps and joins; the named outline set
// that ships with the program; and a dashed rounded outline for drop zones and dashed chips.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "view/canvas.hpp"
#include "view/core.hpp"

namespace fx {

using view::Color;

inline constexpr double kIconStroke = 1.75;

/// One icon: path data in a 24 × 24 box; paths whose index is in `filled` are filled as well as stroked.
struct FxIconData {
  std::vector<std::string> paths;
  std::vector<int> filled;
  friend bool operator==(const FxIconData&, const FxIconData&) = default;
};

/// An icon of the bundled outline set by name ("play", "x"); an empty icon (and one log line) when unknown.
/// The set is read once, on first use.
const FxIconData& namedIcon(const std::string& name);

/// Draws `icon` into the square (0, 0)–(size, size); the stroke width is in grid units, so it scales with size.
void paintFxIcon(view::Canvas& canvas, const FxIconData& icon, Color color, double size,
                 double strokeWidth = kIconStroke);

/// The colour icons below take when they name none.
struct IconTheme {
  Color color;
  friend bool operator==(const IconTheme&, const IconTheme&) = default;
};

struct FxIcon {
  FxIconData icon;
  double size = 18;
  /// Else the nearest IconTheme's colour, else the theme's text colour.
  std::optional<Color> color;
  double strokeWidth = kIconStroke;
  friend bool operator==(const FxIcon&, const FxIcon&) = default;
  view::View build(view::Context& context) const;
};

/// A 1 px dashed outline of a rounded rectangle over the whole area: 3 px dashes every 5.5 px from the start.
void paintDashedBorder(view::Canvas& canvas, view::Size size, Color color, double radius);

struct DashedBorder {
  Color color;
  double radius = 0;
  view::View child;
  view::View build(view::Context& context) const;
};

}  // namespace fx
