/*
 * Computes window rectangles without touching a window or keeping state: each function works only
 * on its arguments. Saved texts become a rectangle in `boundsFromTexts`; `startBounds` and
 * `placeCollapsed` then pick a work area with `areaFor` and squeeze the rectangle into it with
 * `fitInto`. The caller lists the work areas in order of preference, since the first match wins
 * and the first area is the last resort.
 */
#include "windows/window_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "base/text.hpp"

namespace windows {

namespace {

constexpr double kCollapsedWidth = 360;
constexpr double kCollapsedHeight = 640;
constexpr double kLeastHeight = 300;

}  // namespace

Extent leastWithin(Extent least, const std::optional<Edges>& area) {
  if (!area) return least;
  return {std::min(least.width, area->width()), std::min(least.height, area->height())};
}

std::optional<Edges> boundsFromTexts(const std::optional<std::vector<std::string>>& texts, double minWidth) {
  if (!texts || texts->size() != 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    auto number = base::text::parseReal((*texts)[i]);
    // A damaged file may hold "nan" or "inf", which parse but place the window on no screen.
    if (!number || !std::isfinite(*number)) return std::nullopt;
    v[i] = *number;
  }
  const Edges rect{v[0], v[1], v[0] + v[2], v[1] + v[3]};
  // Two finite numbers can still add up to infinity, so the sums are checked too.
  if (!std::isfinite(rect.right) || !std::isfinite(rect.bottom) || rect.width() < minWidth ||
      rect.height() < kLeastHeight)
    return std::nullopt;
  return rect;
}

std::vector<std::string> boundsTexts(const Edges& rect) {
  return {base::text::realText(rect.left), base::text::realText(rect.top), base::text::realText(rect.width()),
          base::text::realText(rect.height())};
}

Edges fitInto(const Edges& rect, const std::optional<Edges>& bounds) {
  if (!bounds) return rect;
  const double width = std::min(rect.width(), bounds->width());
  const double height = std::min(rect.height(), bounds->height());
  // The width is cut first, since `std::clamp` needs its lower limit no higher than its upper. A
  // 360 wide window at 1800 on a 0 to 1920 area moves to 1560.
  const double left = std::clamp(rect.left, bounds->left, bounds->right - width);
  const double top = std::clamp(rect.top, bounds->top, bounds->bottom - height);
  return {left, top, left + width, top + height};
}

Edges startBounds(const Edges& rect, const std::vector<Edges>& areas, double minWidth, double minHeight) {
  if (areas.empty()) return rect;
  Edges desktop = areas.front();
  for (const auto& a : areas)
    desktop = {std::min(desktop.left, a.left), std::min(desktop.top, a.top), std::max(desktop.right, a.right),
               std::max(desktop.bottom, a.bottom)};
  // A window straddling two screens fits neither area alone but lies within the joined box, so it
  // stays put.
  if (rect.left >= desktop.left && rect.top >= desktop.top && rect.right <= desktop.right &&
      rect.bottom <= desktop.bottom)
    return rect;
  const auto area = areaFor(rect, areas);
  auto fitted = fitInto(rect, area);
  const auto least = leastWithin({minWidth, minHeight}, area);
  fitted.right = fitted.left + std::max(fitted.width(), least.width);
  fitted.bottom = fitted.top + std::max(fitted.height(), least.height);
  return fitted;
}

std::optional<Edges> areaFor(const Edges& rect, const std::vector<Edges>& areas) {
  if (areas.empty()) return std::nullopt;
  const double cx = (rect.left + rect.right) / 2;
  const double cy = (rect.top + rect.bottom) / 2;
  // Right and bottom edges are exclusive: a centre at 1920 belongs to the screen starting there,
  // not the one ending there.
  for (const auto& a : areas)
    if (a.left <= cx && cx < a.right && a.top <= cy && cy < a.bottom) return a;
  for (const auto& a : areas)
    if (a.right > rect.left && a.left < rect.right && a.bottom > rect.top && a.top < rect.bottom) return a;
  return areas.front();
}

Edges placeCollapsed(const Edges& bounds, const std::vector<Edges>& areas) {
  // The right edge is kept: full bounds from 100 to 1540 give a left of 1180.
  const Edges rect{bounds.right - kCollapsedWidth, bounds.top, bounds.right, bounds.top + kCollapsedHeight};
  return fitInto(rect, areaFor(bounds, areas));
}

}  // namespace windows
