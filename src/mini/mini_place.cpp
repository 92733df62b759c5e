#include "mini/mini_place.hpp"

namespace mini {

using windows::Edges;
using windows::Placement;

namespace {

constexpr view::Point kNoDisplayPlace{100, 100};

Edges rectAt(view::Point at, view::Size size) { return {at.x, at.y, at.x + size.width, at.y + size.height}; }

}  // namespace

std::optional<AutoPlace> autoPlace(const std::vector<windows::DisplayInfo>& displays, const std::string& displayKey,
                                   windows::ScreenCorner corner, view::Size size,
                                   const std::optional<Edges>& mainBounds) {
  const auto display = Placement::pick(displays, displayKey, mainBounds);
  if (!display) return std::nullopt;
  const Edges inCorner = Placement::inCorner(display->workArea, size, corner);
  const auto topLeft = Placement::snap({inCorner.left, inCorner.top}, display->scaleFactor);
  const Edges target = rectAt(topLeft, {inCorner.width(), inCorner.height()});
  auto start = Placement::slideStart(target, corner, *display, displays);
  if (start) start = Placement::snap(*start, display->scaleFactor);
  return AutoPlace{.display = *display, .start = start, .target = target};
}

Edges alwaysRect(const std::optional<view::Point>& stored, view::Size size,
                 const std::vector<windows::DisplayInfo>& displays, const std::optional<Edges>& mainBounds) {
  if (stored) return Placement::clampOnto(rectAt(*stored, size), displays);
  const auto display = Placement::pick(displays, "", mainBounds);
  if (!display) return rectAt(kNoDisplayPlace, size);
  return Placement::inCorner(display->workArea, size, windows::ScreenCorner::bottomRight);
}

bool comesOut(const TrackChange& change) {
  if (change.now == change.before || change.now.empty()) return false;
  if (!change.autoMode || !change.ready) return false;
  if (change.before.empty() && !change.playing) return false;
  return !change.mainFocused;
}

}  // namespace mini
