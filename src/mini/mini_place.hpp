// Where the mini player goes, as pure functions over the settings and the desktop: its place in auto mode (the
// display, the corner rectangle and where the slide in starts), its place in always mode (where it was dragged, else
// the bottom right of the main window's display), and whether a change of track brings the auto mini player out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "view/geometry.hpp"
#include "windows/placement.hpp"

namespace mini {

/// The mini player's window size before its window says otherwise.
inline constexpr view::Size kMiniSize{360, 68};

/// Where the auto mini player shows.
struct AutoPlace {
  windows::DisplayInfo display;
  /// Beyond the display's edge, where the slide in starts; none where other displays lie on both sides.
  std::optional<view::Point> start;
  windows::Edges target;
};

/// The display `displayKey` names (else the one near the main window's bounds), and in its work area the
/// rectangle at `corner`, on the display's pixel grid; none without displays.
std::optional<AutoPlace> autoPlace(const std::vector<windows::DisplayInfo>& displays, const std::string& displayKey,
                                   windows::ScreenCorner corner, view::Size size,
                                   const std::optional<windows::Edges>& mainBounds);

/// The always mode's rectangle: at the stored position, kept on the displays; else the bottom right of the display
/// near the main window, moved off the main window's bar when it would cover it; (100, 100) without displays.
windows::Edges alwaysRect(const std::optional<view::Point>& stored, view::Size size,
                          const std::vector<windows::DisplayInfo>& displays,
                          const std::optional<windows::Edges>& mainBounds);

/// `rect` moved the least way (above the main window's bar, below the window, or beside it) that leaves the bar
/// along the bottom of `mainBounds` uncovered and stays in `area`; unchanged when it covers no bar or nothing fits.
windows::Edges clearOfBar(const windows::Edges& rect, const windows::Edges& mainBounds, const windows::Edges& area);

/// What the mini player knows when the player notifies.
struct TrackChange {
  /// The current track's id before and now (empty: none).
  std::string before;
  std::string now;
  bool playing = false;
  bool autoMode = false;
  bool ready = false;
  bool mainFocused = false;
};

/// Whether the change brings the auto mini player out: a new current track while the main window has no focus,
/// except one that became current from nothing while paused (a queue being loaded).
bool comesOut(const TrackChange& change);

}  // namespace mini
