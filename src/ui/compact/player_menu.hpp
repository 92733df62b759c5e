// The collapsed player's menu: its own pages (now playing, the queue, the history, the lyrics), shuffling
// everything, the library sections, the libraries on in the sidebar, the playlists, the settings and the way back to
// the full library, with the page shown marked. UI thread only.
#pragma once

#include <functional>
#include <vector>

#include "kz_core/playlist.hpp"
#include "ui/compact/player_pages.hpp"
#include "ui/fx/menu.hpp"
#include "ui/shell/nav_sections.hpp"
#include "view/core.hpp"

namespace ui::compact {

struct PlayerMenu {
  Root root;
  /// The player shows two panes: now playing stands on the left, so it has no entry.
  bool wide = false;
  bool onNowPlaying = false;
  view::Action showNowPlaying;
  view::Action showQueue;
  view::Action showHistory;
  view::Action toggleLyrics;
  std::function<void(shell::NavSection)> openSection;
  std::function<void(kz::Playlist)> openPlaylist;
  view::Action onSettings;
  view::Action onExpand;
};

/// The entries as they are now, for the player above `c`.
std::vector<fx::FxMenuEntry> playerMenuEntries(view::Context& c, const PlayerMenu& menu);

}  // namespace ui::compact
