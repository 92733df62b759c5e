// The main window's rectangles as plain values: saved bounds read back, work areas chosen, rectangles fitted onto
// a screen and the collapsed window placed beside where the full window was.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace windows {

/// A rectangle by its edges, in the desktop's logical coordinates.
struct Edges {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
  friend bool operator==(const Edges&, const Edges&) = default;
};

/// A width and a height in the desktop's logical pixels.
struct Extent {
  double width = 0;
  double height = 0;
  friend bool operator==(const Extent&, const Extent&) = default;
};

/// The window's least size cut to the work area it is on, so that a small or scaled screen (a 1600 x 1000 one at
/// twice the size is 800 x 500) can still hold the window whole; unchanged without an area.
Extent leastWithin(Extent least, const std::optional<Edges>& area);

/// Saved bounds (left, top, width, height as decimal texts); none unless exactly four numbers make a rectangle
/// at least `minWidth` wide and 300 high.
std::optional<Edges> boundsFromTexts(const std::optional<std::vector<std::string>>& texts, double minWidth);
/// The four texts of a rectangle, each the shortest decimal that reads back, whole numbers with ".0".
std::vector<std::string> boundsTexts(const Edges& rect);

/// The rectangle shrunk to fit the bounds and moved inside them; unchanged without bounds.
Edges fitInto(const Edges& rect, const std::optional<Edges>& bounds);
/// The bounds the full window starts at, saved or default: kept while they lie within the desktop (its work areas
/// together), else fitted into the area they fall on, never below the least size that area holds. Unchanged without
/// areas.
Edges startBounds(const Edges& rect, const std::vector<Edges>& areas, double minWidth, double minHeight);
/// The first area holding the rectangle's centre, else the first it overlaps, else the first; none when empty.
std::optional<Edges> areaFor(const Edges& rect, const std::vector<Edges>& areas);
/// The collapsed window (360 x 640) at the top right of the full window's bounds, fitted into their area.
Edges placeCollapsed(const Edges& bounds, const std::vector<Edges>& areas);

}  // namespace windows
