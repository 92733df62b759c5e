// Playing what a library page shows through the program's play actions (the kit's runner when one is provided
// above the page), which say what was queued and why a play failed. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/music_backend.hpp"
#include "kz_core/playlist.hpp"
#include "kz_core/track.hpp"
#include "ui/fx/play_action.hpp"
#include "view/core.hpp"

namespace core {
class CombinedBackend;
}
namespace state {
class PlaylistsStore;
}

namespace ui::browse {

/// Loads the tracks and acts on them under `label`; the `picked` ids play even when turned off.
void runPlay(view::Context& context, fx::PlayAction action, fx::TrackLoader load, std::string label,
             std::optional<std::string> thumb = std::nullopt, std::set<std::string> picked = {});

/// Plays the album from its first track, its turned-off items included.
void playAlbum(view::Context& context, const kz::Album& album, fx::PlayAction action = fx::PlayAction::play);

/// The playlist's tracks in order, without those outside the library filter's selection; the store learns the
/// playlist's items on the way.
base::Task<kz::TrackList> playlistTracks(std::shared_ptr<core::CombinedBackend> library,
                                         std::shared_ptr<state::PlaylistsStore> store, kz::LibraryFilter selection,
                                         kz::Playlist playlist);

}  // namespace ui::browse
