// The left column of the main window: the source switcher, the library sections in the user's order, the
// playlists with their header, the radios pinned to the sidebar and the foot with the collapse button. It never
// changes pages itself: it calls the shell's operations, and the shell builds it again with the new page.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kz_core/playlist.hpp"
#include "state/setting_enums.hpp"
#include "view/core.hpp"

namespace ui::shell {

/// The sidebar's own width, wide and narrow (the card adds 8 px left and 4 px right).
inline constexpr double kSidebarWide = 232;
inline constexpr double kSidebarNarrow = 56;

struct Sidebar {
  /// The section of the root page; none while a playlist is the root page.
  std::optional<state::NavSection> section;
  std::function<void(state::NavSection)> onSelect;
  std::function<void(kz::Playlist)> onOpenPlaylist;
  view::Action onNewPlaylist;
  view::Action onNewSmartPlaylist;
  std::optional<std::string> openPlaylistId;
  /// The window has no room for the wide sidebar.
  bool forcedNarrow = false;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::shell
