// The whole library as smart playlists pick from it: every track and album of every library, read once through
// the library's shared listings. UI thread only.
#pragma once

#include <memory>
#include <utility>

#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/track.hpp"

namespace app {
class AppState;
}

namespace ui::playlist {

struct SmartLibrary {
  kz::TrackList tracks;
  kz::AlbumList albums;
};

/// Fails when the application state has no library.
base::Task<SmartLibrary> smartLibrary(std::shared_ptr<app::AppState> appState);

}  // namespace ui::playlist
