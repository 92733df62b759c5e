// The popover under the source switcher: every source with its libraries, to choose which the library view covers
// (one on or off, only some, or all), with each offline server's trouble, Retry, and a rescan of the folders.
// Every choice goes straight into the library filter and the menu stays open. It is one of the kit's popups: one
// menu or popup is open at a time.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/task.hpp"
#include "view/core.hpp"

namespace app {
class AppState;
}
namespace state {
class AppSettings;
class LibraryFilter;
}  // namespace state

namespace ui::scope {

/// The anchor's box in window coordinates; none once it has gone.
using AnchorBox = std::function<std::optional<view::Rect>()>;

/// The panel's width, its gap under the anchor and its distance from the window's edges.
inline constexpr double kMenuWidth = 288;
inline constexpr double kMenuGap = 6;
inline constexpr double kMenuEdge = 8;

/// The panel's place for an anchor in a window: left edge and top, and its most height.
struct MenuPlace {
  double left = 0;
  double top = 0;
  double maxHeight = 0;
};
MenuPlace placeSourceMenu(view::Rect anchor, view::Size window);

/// Opens the menu; ends once it has closed, true when it was closed with Escape.
base::Task<bool> showSourceMenu(view::Context& context, std::shared_ptr<app::AppState> appState, AnchorBox anchor,
                                std::shared_ptr<state::LibraryFilter> filter, bool keyboard,
                                std::shared_ptr<state::AppSettings> settings);

}  // namespace ui::scope
