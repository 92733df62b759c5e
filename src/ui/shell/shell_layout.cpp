/*
 * Each flag compares what is left of the width with kContentRoom: with the sidebar set wide,
 * pinning needs 244 + 420 + 560 = 1224, set narrow 1048.
 */
#include "ui/shell/shell_layout.hpp"

namespace ui::shell {

ShellLayout ShellLayout::resolve(bool queuePinned, bool sidebarCollapsed, double width) {
  const double sidebar = sidebarCollapsed ? kNarrowSidebar : kWideSidebar;
  ShellLayout layout;
  layout.canPin = width - sidebar - kSlotColumn >= kContentRoom;
  layout.roomForWideSidebar = width - kWideSidebar - kCardGap >= kContentRoom;
  layout.pinned = queuePinned && layout.canPin;
  layout.compactSidebar = sidebarCollapsed || !layout.roomForWideSidebar;
  return layout;
}

}  // namespace ui::shell
