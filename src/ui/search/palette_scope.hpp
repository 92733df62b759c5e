// Which libraries the search palette searches: only those switched on in the sidebar, or every one. The choice lasts
// for the program's run, so that every palette opened later starts as the last one was left; it is never saved.
// A palette that fills a playlist searches only the libraries of the playlist's own source, since a playlist holds
// nothing else. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kz_core/library.hpp"
#include "kz_core/music_backend.hpp"
#include "kz_core/playlist.hpp"
#include "ui/search/palette_model.hpp"

namespace app {
class AppState;
}
namespace state {
class LibraryFilter;
class PlaylistsStore;
}  // namespace state

namespace ui::search {

class PaletteScope {
 public:
  /// `addTo`: the playlist being filled, whose source alone is searched.
  PaletteScope(std::shared_ptr<app::AppState> appState, std::shared_ptr<state::LibraryFilter> filter,
               std::shared_ptr<state::PlaylistsStore> playlists, std::optional<kz::Playlist> addTo = std::nullopt);

  /// Whether the search is narrowed to the libraries on in the sidebar: chosen, and some are off.
  bool narrowing() const;
  /// Whether a hit belongs to the libraries searched; a playlist to one shown with them.
  bool inScope(const Hit& hit) const;
  /// The libraries searched while narrowed, else none.
  kz::LibraryFilter ids() const;
  /// Every library searched: all of the combined library's, or those of the playlist's source.
  std::vector<kz::Library> libraries() const;
  /// Whether the choice can be changed: the sidebar has libraries switched off.
  bool toggles() const;
  /// Between the libraries on in the sidebar and every library.
  void toggle();
  /// Whether the sidebar has the library on.
  bool selects(const kz::Library& library) const;

 private:
  std::shared_ptr<app::AppState> appState_;
  std::shared_ptr<state::LibraryFilter> filter_;
  std::shared_ptr<state::PlaylistsStore> playlists_;
  /// Filling a playlist: the source tag of its ids (none for an untagged id).
  bool filling_ = false;
  std::optional<std::string> home_;
};

}  // namespace ui::search
