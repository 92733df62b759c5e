// What the tray popover shows: the cover and what plays (a tap brings the main window), the seek row while a track
// is current and the transport buttons; a right click offers "Quit Kestrune". Its content is laid out at the
// popover's width and any height, which it reports so that the window takes that height. UI thread only.
#pragma once

#include <functional>
#include <memory>

#include "view/core.hpp"
#include "view/geometry.hpp"

namespace tray {

class TrayPopover;

/// Lays its child out at `width` and any height, and after each layout that changed the child's size reports it
/// once the frame is done.
struct Measured {
  double width = 0;
  std::function<void(view::Size)> onSize;
  view::View child;
  std::unique_ptr<view::Element> createElement() const;
};

/// The root of the popover's window.
struct TrayPopoverWindow {
  std::weak_ptr<TrayPopover> popover;
  view::View build(view::Context& context) const;
};

/// The popover's content.
struct TrayPopoverView {
  std::weak_ptr<TrayPopover> popover;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace tray
