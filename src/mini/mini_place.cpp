/*
 * Works out rectangles for the mini player purely from the values passed in. Auto mode picks a
 * display, takes the rectangle in its corner, snaps it to the pixel grid and derives the start of
 * the slide. Always mode clamps a stored position onto the displays, or else takes the bottom
 * right corner and pushes it off the main window's bar. The test for a change of track is
 * independent of these and reads only its own record.
 */
#include "mini/mini_place.hpp"

#include <algorithm>
#include <cmath>

namespace mini {

using windows::Edges;
using windows::Placement;

namespace {

constexpr view::Point kNoDisplayPlace{100, 100};
/// The strip along the main window's bottom that its now-playing bar takes in the full layout (the collapsed
/// player's bar is lower), and the room the mini player keeps from it, the corners' margin.
constexpr double kMainBarHeight = 78;
constexpr double kBarGap = 16;

Edges rectAt(view::Point at, view::Size size) { return {at.x, at.y, at.x + size.width, at.y + size.height}; }

// Strict comparisons: rectangles that merely share an edge do not overlap.
bool overlaps(const Edges& a, const Edges& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Shared edges count as inside, so a rectangle flush with the work area's border still fits.
bool within(const Edges& rect, const Edges& area) {
  return rect.left >= area.left && rect.top >= area.top && rect.right <= area.right && rect.bottom <= area.bottom;
}

Edges moved(const Edges& rect, double dx, double dy) {
  return {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

}  // namespace

std::optional<AutoPlace> autoPlace(const std::vector<windows::DisplayInfo>& displays, const std::string& displayKey,
                                   windows::ScreenCorner corner, view::Size size,
                                   const std::optional<Edges>& mainBounds) {
  const auto display = Placement::pick(displays, displayKey, mainBounds);
  if (!display) return std::nullopt;
  const Edges inCorner = Placement::inCorner(display->workArea, size, corner);
  const auto topLeft = Placement::snap({inCorner.left, inCorner.top}, display->scaleFactor);
  // Only the corner is snapped; width and height come from the unsnapped rectangle, so snapping
  // never changes the size.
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
  const auto corner = Placement::inCorner(display->workArea, size, windows::ScreenCorner::bottomRight);
  return mainBounds ? clearOfBar(corner, *mainBounds, display->workArea) : corner;
}

// Example: main window 0 to 1000 across and 0 to 700 down, rect 360 by 68 at (624, 616). The bar
// starts at 622, so they overlap. Above means moving 78 up, below 100 down, right 392 across, and
// left would end at -376, outside an area that starts at 0. Above wins, with top 538.
Edges clearOfBar(const Edges& rect, const Edges& mainBounds, const Edges& area) {
  // In a window lower than the bar's height the bar is the whole window, never more.
  const Edges bar{mainBounds.left, std::max(mainBounds.top, mainBounds.bottom - kMainBarHeight), mainBounds.right,
                  mainBounds.bottom};
  if (!overlaps(rect, bar)) return rect;
  // Above the bar, below the window, or beside it on either hand: the least move that stays in the area.
  const Edges candidates[] = {
      moved(rect, 0, bar.top - kBarGap - rect.bottom), moved(rect, 0, bar.bottom + kBarGap - rect.top),
      moved(rect, bar.left - kBarGap - rect.right, 0), moved(rect, bar.right + kBarGap - rect.left, 0)};
  std::optional<Edges> best;
  const auto distance = [&](const Edges& e) { return std::abs(e.left - rect.left) + std::abs(e.top - rect.top); };
  // The strict comparison lets the earlier candidate win a tie.
  for (const auto& c : candidates)
    if (within(c, area) && (!best || distance(c) < distance(*best))) best = c;
  return best.value_or(rect);
}

// Example in auto mode, ready and unfocused: "a" to "b" comes out even while paused, but nothing
// to "a" only while playing.
bool comesOut(const TrackChange& change) {
  if (change.now == change.before || change.now.empty()) return false;
  if (!change.autoMode || !change.ready) return false;
  if (change.before.empty() && !change.playing) return false;
  return !change.mainFocused;
}

}  // namespace mini
