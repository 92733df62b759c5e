// The page of one playlist: its header with the cover, kind, title, description and facts, folding into a bar as
// the page scrolls, and its tracks in the order that applies to it. On a playlist of the user's own the page also
// reorders (by a handle that shows on a hovered row), removes, renames and recovers; a smart playlist is brought
// in line with its rules when the page opens and its rules are edited from here. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/task.hpp"
#include "kz_core/playlist.hpp"
#include "ui/search/palette_model.hpp"
#include "view/core.hpp"

namespace ui::playlist {

using search::SearchHere;

struct PlaylistScreen {
  kz::Playlist playlist;
  /// Track ids to select and scroll to once the items have loaded.
  std::optional<std::set<std::string>> highlight;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Opens the playlist's page over the current page of the place `context` opens pages in; ends when it is popped.
base::Task<> openPlaylist(view::Context& context, kz::Playlist playlist);

/// The search offered by the playlist page that is the current page of the place `caller` opens pages in; none
/// when that page is no playlist's.
std::optional<SearchHere> playlistSearchHere(view::Context& caller);

/// Rows are this high, so that a row's place is its position times it.
inline constexpr double kPlaylistRow = 46;

}  // namespace ui::playlist
