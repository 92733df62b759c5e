// Which libraries the search palette searches: only those switched on in the sidebar, or every one. The choice lasts
// for the program's run, so that every palette opened later starts as the last one was left; it is never saved.
// UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "kz_core/library.hpp"
#include "kz_core/music_backend.hpp"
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
  PaletteScope(std::shared_ptr<app::AppState> appState, std::shared_ptr<state::LibraryFilter> filter,
               std::shared_ptr<state::PlaylistsStore> playlists);

  /// Whether the search is narrowed to the libraries on in the sidebar: chosen, and some are off.
  bool narrowing() const;
  /// Whether a hit belongs to the libraries searched; a playlist to one shown with them.
  bool inScope(const Hit& hit) const;
  /// The libraries searched while narrowed, else none.
  kz::LibraryFilter ids() const;
  /// Every library of the combined library.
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
};

}  // namespace ui::search
