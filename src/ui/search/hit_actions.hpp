// What the palette's actions do with a hit: the tracks it stands for, what a play of them marks as picked, the
// radio it seeds and the album it belongs to, playing it, and adding it to a playlist.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/music_backend.hpp"
#include "kz_core/playlist.hpp"
#include "kz_core/radio_seed.hpp"
#include "shell/play_actions.hpp"
#include "ui/search/palette_model.hpp"

namespace core {
class CombinedBackend;
}
namespace state {
class PlaylistsStore;
}

namespace ui::search {

/// The tracks an action on the hit acts on.
base::Task<kz::TrackList> tracksOf(std::shared_ptr<core::CombinedBackend> library,
                                   std::shared_ptr<state::PlaylistsStore> store, kz::LibraryFilter selection, Hit hit);

/// What a play of the hit marks as picked: its track, album or artist.
std::set<std::string> pickedOf(const Hit& hit);

/// The radio the hit seeds; none for a book, a playlist or a radio.
std::optional<kz::RadioSeed> seedOf(const Hit& hit);

/// The album a track belongs to, made from the track's own fields.
std::optional<kz::Album> albumOf(const Hit& hit);

/// Plays a track in its album from that track (alone when the player keeps its queue or the album is unknown), or
/// any other hit's tracks as one context. The palette is closed by then, so a failure is said as a toast.
base::Task<> playHit(::shell::PlaySite site, std::shared_ptr<state::PlaylistsStore> store, kz::LibraryFilter selection,
                     Hit hit);

/// Adds the hit's tracks to the playlist: the message to show, and whether anything was added or found already
/// there (a failure, or a playlist that takes none of them, is a message too, but not an added one). None when the
/// user declined.
base::Task<std::optional<AddOutcome>> addHitTo(::shell::PlaySite site, std::shared_ptr<state::PlaylistsStore> store,
                                               kz::LibraryFilter selection, kz::Playlist playlist, Hit hit);

}  // namespace ui::search
