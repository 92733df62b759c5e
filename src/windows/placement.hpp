// Where small windows go, as pure functions over rectangles and displays: choosing a display (by a stored key, by
// what a rectangle lies on, or the primary one), keeping a rectangle on a display, a panel in a screen corner or
// beside the tray icon, where a slide-in starts, dragging, snapping to the device-pixel grid, and the labels that
// pickers show for displays. Coordinates are the desktop's logical ones, in which each display has a frame and a
// work area (the frame less panels and docks). Nothing here touches a window.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "view/geometry.hpp"
#include "windows/window_geometry.hpp"

namespace windows {

/// One display as the desktop describes it.
struct DisplayInfo {
  /// The display's name, trimmed; empty when it has none.
  std::string name;
  Edges frame;
  Edges workArea;
  /// Device pixels per logical pixel.
  double scaleFactor = 1;
  bool primary = false;

  /// What the settings store to remember a display: the name, "@", and the frame's left and top edges rounded
  /// ("DP-1@1920,0"), so that a display is found again by name when it has moved.
  std::string key() const;
  /// "DisplayInfo(DP-1@1920,0, work …, x2, primary)", for the log.
  std::string debugText() const;
  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

/// The mini player's corner, stored by name.
enum class ScreenCorner { topLeft, topRight, bottomLeft, bottomRight };
/// The display edge at which the tray icon sits.
enum class TrayEdge { bottom, top, left, right };

bool isLeft(ScreenCorner corner);
bool isTop(ScreenCorner corner);

/// Pure and synchronous: no function here fails or has an effect.
struct Placement {
  /// The rectangle shrunk to the bounds' size where it is larger, then moved inside them.
  static Edges fitInto(const Edges& rect, const Edges& bounds);
  /// The rectangle fitted into the work area of the display that holds it; unchanged without displays.
  static Edges clampOnto(const Edges& rect, const std::vector<DisplayInfo>& displays);
  /// The display a stored key names, else the one holding `near`, else the first primary one, else the first; none
  /// without displays.
  static std::optional<DisplayInfo> pick(const std::vector<DisplayInfo>& displays, const std::string& key,
                                         const std::optional<Edges>& near = std::nullopt);
  /// The display whose key is `key`, else the first whose name is the key's name part (before its last "@"); none
  /// for an empty key.
  static std::optional<DisplayInfo> matching(const std::vector<DisplayInfo>& displays, const std::string& key);
  /// The first display whose frame holds the rectangle's centre, else the one it overlaps most, else the one nearest
  /// to its centre (the first on ties); none without displays.
  static std::optional<DisplayInfo> holding(const std::vector<DisplayInfo>& displays, const Edges& rect);
  /// A label for each display, by key: its name ("Display" without one), with "left"/"right", "above"/"below" or
  /// its place counted from 1 where several share a name.
  static std::map<std::string, std::string> labels(const std::vector<DisplayInfo>& displays);
  /// Where a window dragged from `origin` is now.
  static view::Point dragged(view::Point origin, view::Point pointerAtStart, view::Point pointerNow);
  /// The point on the device-pixel grid of `scale` (1 when not above 0), rounding half away from zero.
  static view::Point snap(view::Point point, double scale);
  /// A rectangle of `size` in `corner` of `area`, 16 from its edges, fitted into it.
  static Edges inCorner(const Edges& area, view::Size size, ScreenCorner corner);
  /// Where a panel sliding in to `target` starts: beyond the display's side at its corner, else beyond its top or
  /// bottom, wherever no other display lies there; none when both are taken.
  static std::optional<view::Point> slideStart(const Edges& target, ScreenCorner corner, const DisplayInfo& display,
                                               const std::vector<DisplayInfo>& displays);
  /// The edge of `display` that the tray icon at `tray` sits on.
  static TrayEdge trayEdge(const Edges& tray, const DisplayInfo& display);
  /// A panel of `size` beside the tray icon, 12 away from it and from the work area's edges, on the pixel grid;
  /// none without displays.
  static std::optional<Edges> besideTray(const Edges& tray, view::Size size, const std::vector<DisplayInfo>& displays);
  /// The 40 x 40 square in `corner` of `rect`, which the pointer reaches to bring the panel back.
  static Edges hotSquare(const Edges& rect, ScreenCorner corner);
  /// The rectangle from `area`'s corner to the panel's far edges.
  static Edges hotRegion(const Edges& panel, ScreenCorner corner, const Edges& area);
};

}  // namespace windows
