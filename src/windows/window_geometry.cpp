#include "windows/window_geometry.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace windows {

namespace {

constexpr double kCollapsedWidth = 360;
constexpr double kCollapsedHeight = 640;
constexpr double kLeastHeight = 300;

std::optional<double> parseNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string numberText(double value) {
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::optional<Edges> boundsFromTexts(const std::optional<std::vector<std::string>>& texts, double minWidth) {
  if (!texts || texts->size() != 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    auto number = parseNumber((*texts)[i]);
    if (!number) return std::nullopt;
    v[i] = *number;
  }
  const Edges rect{v[0], v[1], v[0] + v[2], v[1] + v[3]};
  if (rect.width() < minWidth || rect.height() < kLeastHeight) return std::nullopt;
  return rect;
}

std::vector<std::string> boundsTexts(const Edges& rect) {
  return {numberText(rect.left), numberText(rect.top), numberText(rect.width()), numberText(rect.height())};
}

Edges fitInto(const Edges& rect, const std::optional<Edges>& bounds) {
  if (!bounds) return rect;
  const double width = std::min(rect.width(), bounds->width());
  const double height = std::min(rect.height(), bounds->height());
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
  if (rect.left >= desktop.left && rect.top >= desktop.top && rect.right <= desktop.right &&
      rect.bottom <= desktop.bottom)
    return rect;
  auto fitted = fitInto(rect, areaFor(rect, areas));
  fitted.right = fitted.left + std::max(fitted.width(), minWidth);
  fitted.bottom = fitted.top + std::max(fitted.height(), minHeight);
  return fitted;
}

std::optional<Edges> areaFor(const Edges& rect, const std::vector<Edges>& areas) {
  if (areas.empty()) return std::nullopt;
  const double cx = (rect.left + rect.right) / 2;
  const double cy = (rect.top + rect.bottom) / 2;
  for (const auto& a : areas)
    if (a.left <= cx && cx < a.right && a.top <= cy && cy < a.bottom) return a;
  for (const auto& a : areas)
    if (a.right > rect.left && a.left < rect.right && a.bottom > rect.top && a.top < rect.bottom) return a;
  return areas.front();
}

Edges placeCollapsed(const Edges& bounds, const std::vector<Edges>& areas) {
  const Edges rect{bounds.right - kCollapsedWidth, bounds.top, bounds.right, bounds.top + kCollapsedHeight};
  return fitInto(rect, areaFor(bounds, areas));
}

}  // namespace windows
