// How the main window's width divides between the sidebar, the content card and the side slot: whether the sidebar
// is wide or narrow and whether a side slot stands pinned in its own column. The shell, the header and the sidebar
// read it.
#pragma once

namespace ui::shell {

/// The sidebar's column (the card's insets included), wide and narrow.
inline constexpr double kWideSidebar = 244;
inline constexpr double kNarrowSidebar = 68;
/// The pinned slot's column and what the content card must keep beside it.
inline constexpr double kSlotColumn = 420;
inline constexpr double kContentRoom = 560;
/// The gap between the sidebar's card and the content card.
inline constexpr double kCardGap = 12;

struct ShellLayout {
  /// The side slot stands in its own column at the right of the content card.
  bool pinned = false;
  /// The sidebar is drawn narrow.
  bool compactSidebar = false;
  /// The window is wide enough for a pinned side slot.
  bool canPin = false;
  /// The window is wide enough for the wide sidebar.
  bool roomForWideSidebar = false;

  /// From the `queue.pinned` and `sidebar.collapsed` settings and the width the shell has.
  static ShellLayout resolve(bool queuePinned, bool sidebarCollapsed, double width);
  /// Where Back starts in the header: the sidebar's column and the gap to the content card.
  double leadWidth() const { return (compactSidebar ? kNarrowSidebar : kWideSidebar) + 4; }
  friend bool operator==(const ShellLayout&, const ShellLayout&) = default;
};

}  // namespace ui::shell
