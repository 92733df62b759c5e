// The menus of library items wherever they are shown as items: an album, an artist, a playlist and the playing
// track (also the queue's rows), each with the play entries, rating and turning off. Menus load nothing until an
// entry is chosen. UI thread only.
#pragma once

#include <vector>

#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/list.hpp"
#include "kz_core/music_backend.hpp"
#include "kz_core/playlist.hpp"
#include "kz_core/track.hpp"
#include "ui/fx/menu.hpp"
#include "ui/tracks/track_list.hpp"
#include "view/core.hpp"

namespace ui::tracks {

/// Play, Shuffle, Start radio, the queue entries and Add to playlist | Rate, the turn-off entry (with its artist),
/// the go-to entries of its credited artists.
std::vector<fx::FxMenuEntry> albumMenu(view::Context& context, const kz::Album& album);

/// The play entries with its radio | Rate and the turn-off entry; a composer has neither radio nor turning off.
std::vector<fx::FxMenuEntry> artistMenu(view::Context& context, const kz::Artist& artist, bool composer = false);

/// Play, Shuffle, Play next and Add to queue | Rename playlist and Delete playlist (neither for a server's own smart
/// playlist).
std::vector<fx::FxMenuEntry> playlistMenu(view::Context& context, const kz::Playlist& playlist);

/// The playing track's menu: Add to playlist | Start radio, Rate, the turn-off entry, and with a navigator the
/// go-to entries and "Go to album".
std::vector<fx::FxMenuEntry> nowPlayingMenu(view::Context& context, const kz::Track& track,
                                            NavigatorFor navigator = {});

/// One entry per credited album artist ("Go to artist" when alone); a name the library does not know opens the
/// artist the album is filed under.
std::vector<fx::FxMenuEntry> goToAlbumArtistEntries(view::Context& context, const kz::Album& album,
                                                    std::function<void(kz::Artist)> open);

/// Asks for a new name and renames the playlist; a failure says "Could not rename "<title>": " and why.
void renamePlaylist(view::Context& context, const kz::Playlist& playlist);

/// Hides the playlist at once and deletes it after the undo toast's time; a failure says "Could not delete "<title>":
/// " and why, and a deleted playlist's rules are forgotten.
void deletePlaylist(view::Context& context, const kz::Playlist& playlist);

}  // namespace ui::tracks
