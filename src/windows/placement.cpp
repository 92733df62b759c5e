/*
 * Works out positions by plain arithmetic on rectangles and keeps nothing between calls. `holding`
 * is the shared step that ties a rectangle to a display; `clampOnto`, `pick` and `besideTray` all
 * go through it and so get an answer whenever there is at least one display. Placements are
 * computed at their ideal spot first and pushed through `fitInto` afterwards, so a margin gives
 * way before a panel leaves its area. Frames decide which display is meant and what lies beyond
 * it, while work areas bound where a panel comes to rest.
 */
#include "windows/placement.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace windows {

namespace {

constexpr double kCornerMargin = 16;
constexpr double kTrayGap = 12;
constexpr double kHotSquare = 40;

/// Rounds half away from zero, as keys and the pixel grid do.
double rounded(double v) { return std::round(v); }

view::Point centreOf(const Edges& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Right and bottom edges are excluded, so a point on a shared border has one owner: with frames 0
// to 1920 and 1920 to 3840, x = 1920 lies on the second only.
bool holdsPoint(const Edges& frame, view::Point p) {
  return frame.left <= p.x && p.x < frame.right && frame.top <= p.y && p.y < frame.bottom;
}

// Rectangles that merely touch do not overlap. `slideStart` relies on this, since its starting
// rectangles lie flush against the display.
bool overlaps(const Edges& a, const Edges& b) {
  return a.right > b.left && b.right > a.left && a.bottom > b.top && b.bottom > a.top;
}

Edges atOrigin(view::Point origin, view::Size size) {
  return {origin.x, origin.y, origin.x + size.width, origin.y + size.height};
}

std::string edgesText(const Edges& r) { return fmt::format("({}, {}, {} x {})", r.left, r.top, r.width(), r.height()); }

}  // namespace

bool isLeft(ScreenCorner corner) { return corner == ScreenCorner::topLeft || corner == ScreenCorner::bottomLeft; }
bool isTop(ScreenCorner corner) { return corner == ScreenCorner::topLeft || corner == ScreenCorner::topRight; }

// The casts print whole numbers without a sign on zero: a left edge of -0.4 rounds to -0.0 and is
// written as 0. Stored keys are compared as text, so a change of this format would make the exact
// match in `matching` miss.
std::string DisplayInfo::key() const {
  return fmt::format("{}@{},{}", name, static_cast<long long>(rounded(frame.left)),
                     static_cast<long long>(rounded(frame.top)));
}

std::string DisplayInfo::debugText() const {
  return fmt::format("DisplayInfo({}, work {}, x{}{})", key(), edgesText(workArea), scaleFactor,
                     primary ? ", primary" : "");
}

// The namespace must be spelled out: a bare `fitInto` would find this member and call itself
// without end.
Edges Placement::fitInto(const Edges& rect, const Edges& bounds) { return windows::fitInto(rect, bounds); }

Edges Placement::clampOnto(const Edges& rect, const std::vector<DisplayInfo>& displays) {
  const auto display = holding(displays, rect);
  return display ? fitInto(rect, display->workArea) : rect;
}

std::optional<DisplayInfo> Placement::pick(const std::vector<DisplayInfo>& displays, const std::string& key,
                                           const std::optional<Edges>& near) {
  if (displays.empty()) return std::nullopt;
  if (auto found = matching(displays, key)) return found;
  // The list is not empty here, so `holding` answers with a display and the primary one is not
  // considered once `near` is given.
  if (near) return holding(displays, *near);
  for (const auto& d : displays)
    if (d.primary) return d;
  return displays.front();
}

std::optional<DisplayInfo> Placement::matching(const std::vector<DisplayInfo>& displays, const std::string& key) {
  if (key.empty()) return std::nullopt;
  // Exact keys are tried on every display before any name, so that two displays sharing a name are
  // told apart by position while they stay where they were.
  for (const auto& d : displays)
    if (d.key() == key) return d;
  // The last "@" is the separator because a name may contain one itself. With "DP-1@1920,0" stored
  // and that display now at 0,0, the name "DP-1" still finds it. A key without "@" is taken whole
  // as a name.
  const auto at = key.rfind('@');
  const std::string name = at == std::string::npos ? key : key.substr(0, at);
  for (const auto& d : displays)
    if (d.name == name) return d;
  return std::nullopt;
}

std::optional<DisplayInfo> Placement::holding(const std::vector<DisplayInfo>& displays, const Edges& rect) {
  if (displays.empty()) return std::nullopt;
  const view::Point c = centreOf(rect);
  for (const auto& d : displays)
    if (holdsPoint(d.frame, c)) return d;
  // Reached when the centre is on no display, as for a rectangle from 1800 to 2100 on a single
  // frame ending at 1920: the centre is 1950, but 120 of its width still overlaps. The strict
  // comparison keeps the earlier display on equal areas.
  const DisplayInfo* best = nullptr;
  double bestArea = 0;
  for (const auto& d : displays) {
    const double w = std::min(rect.right, d.frame.right) - std::max(rect.left, d.frame.left);
    const double h = std::min(rect.bottom, d.frame.bottom) - std::max(rect.top, d.frame.top);
    if (w > 0 && h > 0 && w * h > bestArea) {
      bestArea = w * h;
      best = &d;
    }
  }
  if (best) return *best;
  double bestDistance = 0;
  for (const auto& d : displays) {
    // Zero while the centre is within the frame's horizontal span, else the gap to the nearer
    // side: for a frame from 0 to 1920 and a centre at 2000 it is 80.
    const double dx = std::max({d.frame.left - c.x, 0.0, c.x - d.frame.right});
    const double dy = std::max({d.frame.top - c.y, 0.0, c.y - d.frame.bottom});
    const double distance = std::hypot(dx, dy);
    if (!best || distance < bestDistance) {
      best = &d;
      bestDistance = distance;
    }
  }
  // `best` is set by the first pass of the loop above, as the list is not empty.
  return *best;
}

std::map<std::string, std::string> Placement::labels(const std::vector<DisplayInfo>& displays) {
  std::vector<std::pair<std::string, std::vector<const DisplayInfo*>>> groups;
  for (const auto& d : displays) {
    const std::string name = d.name.empty() ? "Display" : d.name;
    auto it = std::ranges::find_if(groups, [&](const auto& g) { return g.first == name; });
    if (it == groups.end()) {
      groups.push_back({name, {&d}});
    } else {
      it->second.push_back(&d);
    }
  }
  std::map<std::string, std::string> out;
  for (auto& [name, members] : groups) {
    if (members.size() == 1) {
      out[members.front()->key()] = name;
      continue;
    }
    // One pair with the same left edge switches the whole group to ordering by top edge. Two
    // displays at lefts 0 and 1920 become "left" and "right"; both at left 0 with tops 0 and 1080,
    // they become "above" and "below".
    bool lefts = true;
    for (std::size_t i = 0; i < members.size() && lefts; ++i)
      for (std::size_t j = i + 1; j < members.size(); ++j)
        if (members[i]->frame.left == members[j]->frame.left) {
          lefts = false;
          break;
        }
    // Equal edges keep the displays' order: they point into one list, in its order.
    std::ranges::sort(members, [lefts](const DisplayInfo* a, const DisplayInfo* b) {
      const double ea = lefts ? a->frame.left : a->frame.top, eb = lefts ? b->frame.left : b->frame.top;
      return ea != eb ? ea < eb : a < b;
    });
    for (std::size_t i = 0; i < members.size(); ++i) {
      std::string suffix;
      if (members.size() == 2)
        suffix = lefts ? (i == 0 ? "left" : "right") : (i == 0 ? "above" : "below");
      else
        suffix = std::to_string(i + 1);
      out[members[i]->key()] = fmt::format("{}, {}", name, suffix);
    }
  }
  return out;
}

// Measures the whole way from the start of the drag, so `origin` must be the window's position at
// that moment, not its latest one; otherwise earlier movement would be counted again.
view::Point Placement::dragged(view::Point origin, view::Point pointerAtStart, view::Point pointerNow) {
  return origin + (pointerNow - pointerAtStart);
}

// At scale 1.5, x = 101 is device pixel 151.5, which rounds to 152 and comes back as about 101.33.
view::Point Placement::snap(view::Point point, double scale) {
  const double s = scale > 0 ? scale : 1;
  return {rounded(point.x * s) / s, rounded(point.y * s) / s};
}

Edges Placement::inCorner(const Edges& area, view::Size size, ScreenCorner corner) {
  const double left = isLeft(corner) ? area.left + kCornerMargin : area.right - kCornerMargin - size.width;
  const double top = isTop(corner) ? area.top + kCornerMargin : area.bottom - kCornerMargin - size.height;
  return fitInto(atOrigin({left, top}, size), area);
}

std::optional<view::Point> Placement::slideStart(const Edges& target, ScreenCorner corner, const DisplayInfo& display,
                                                 const std::vector<DisplayInfo>& displays) {
  const view::Size size{target.width(), target.height()};
  // The display itself is recognised by its frame, so another one with the same frame, such as a
  // mirror, does not block the start either.
  const auto free = [&](const Edges& start) {
    return std::ranges::none_of(
        displays, [&](const DisplayInfo& d) { return !(d.frame == display.frame) && overlaps(d.frame, start); });
  };
  // Only one coordinate differs from the target, which keeps the slide straight. For a top right
  // target 320 wide and 180 high on a frame from 0 to 1920, the start is x = 1920; if a neighbour
  // lies there, it is y = -180 above the frame instead.
  const double left = isLeft(corner) ? display.frame.left - size.width : display.frame.right;
  if (free(atOrigin({left, target.top}, size))) return view::Point{left, target.top};
  const double top = isTop(corner) ? display.frame.top - size.height : display.frame.bottom;
  if (free(atOrigin({target.left, top}, size))) return view::Point{target.left, top};
  return std::nullopt;
}

TrayEdge Placement::trayEdge(const Edges& tray, const DisplayInfo& display) {
  const view::Point c = centreOf(tray);
  const Edges& w = display.workArea;
  // A centre outside the work area lies in the strip a desktop panel takes up, which names the
  // edge. Where two strips meet in a corner, bottom and top win over left and right.
  if (c.y >= w.bottom) return TrayEdge::bottom;
  if (c.y <= w.top) return TrayEdge::top;
  if (c.x <= w.left) return TrayEdge::left;
  if (c.x >= w.right) return TrayEdge::right;
  const Edges& f = display.frame;
  const std::pair<double, TrayEdge> distances[] = {{std::abs(f.bottom - c.y), TrayEdge::bottom},
                                                   {std::abs(c.y - f.top), TrayEdge::top},
                                                   {std::abs(c.x - f.left), TrayEdge::left},
                                                   {std::abs(f.right - c.x), TrayEdge::right}};
  // With the centre inside the work area, as when no panel reserves space, the nearest frame edge
  // decides; ties go to the earlier entry.
  auto nearest = distances[0];
  for (const auto& d : distances)
    if (d.first < nearest.first) nearest = d;
  return nearest.second;
}

std::optional<Edges> Placement::besideTray(const Edges& tray, view::Size size,
                                           const std::vector<DisplayInfo>& displays) {
  const auto display = holding(displays, tray);
  if (!display) return std::nullopt;
  const Edges& w = display->workArea;
  const view::Point c = centreOf(tray);
  view::Point origin;
  switch (trayEdge(tray, *display)) {
    case TrayEdge::bottom:
      // The icon can be shorter than the desktop panel around it, so the gap counts from whichever
      // is higher: with the icon's top at 1048, the work area ending at 1040 and a height of 400,
      // the top is 1040 - 12 - 400 = 628.
      origin = {c.x - size.width / 2, std::min(tray.top, w.bottom) - kTrayGap - size.height};
      break;
    case TrayEdge::top:
      origin = {c.x - size.width / 2, std::max(tray.bottom, w.top) + kTrayGap};
      break;
    case TrayEdge::left:
      origin = {std::max(tray.right, w.left) + kTrayGap, c.y - size.height / 2};
      break;
    case TrayEdge::right:
      origin = {std::min(tray.left, w.right) - kTrayGap - size.width, c.y - size.height / 2};
      break;
  }
  const Edges inset{w.left + kTrayGap, w.top + kTrayGap, w.right - kTrayGap, w.bottom - kTrayGap};
  // A panel too large for the inset area in either direction gives up the gap and uses the whole
  // work area, rather than being shrunk to keep the gap.
  const bool fits = size.width <= inset.width() && size.height <= inset.height();
  const Edges fitted = fitInto(atOrigin(origin, size), fits ? inset : w);
  // Snapping comes after fitting, which could move the corner off the grid again. Only the corner
  // is snapped; the size stays as fitted.
  const view::Point snapped = snap({fitted.left, fitted.top}, display->scaleFactor);
  return atOrigin(snapped, {fitted.width(), fitted.height()});
}

Edges Placement::hotSquare(const Edges& rect, ScreenCorner corner) {
  const double left = isLeft(corner) ? rect.left : rect.right - kHotSquare;
  const double top = isTop(corner) ? rect.top : rect.bottom - kHotSquare;
  return atOrigin({left, top}, {kHotSquare, kHotSquare});
}

// Reaches out to `area`'s corner so that the margin beside the panel counts too: a bottom right
// panel ending at 1904 in an area ending at 1920 gives a region up to 1920.
Edges Placement::hotRegion(const Edges& panel, ScreenCorner corner, const Edges& area) {
  switch (corner) {
    case ScreenCorner::topLeft:
      return {area.left, area.top, panel.right, panel.bottom};
    case ScreenCorner::topRight:
      return {panel.left, area.top, area.right, panel.bottom};
    case ScreenCorner::bottomLeft:
      return {area.left, panel.top, panel.right, area.bottom};
    case ScreenCorner::bottomRight:
      return {panel.left, panel.top, area.right, area.bottom};
  }
  // Reached only by a value that is none of the four corners.
  return panel;
}

}  // namespace windows
