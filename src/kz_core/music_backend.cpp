/*
 * Gives the optional operations of a music source their default answers, so that a source
 * overrides just what it offers. Reads complete with an empty or absent value, while playlist
 * changes, edits and album matching go through `unsupported`, which throws with the source's
 * display name. Playback and book-place reports complete without doing anything. Two defaults
 * compute their answer from operations each source must implement: `trackTotal` from `tracks` and
 * `tracksGone` from `tracksById`.
 */
#include "kz_core/music_backend.hpp"

#include <fmt/format.h>

#include "kz_core/unsupported.hpp"

namespace kz {
namespace {

// Completes the sentence built in `unsupported`, so it has to read well after "can't".
constexpr std::string_view kPlaylists = "keep playlists";

}  // namespace

void MusicBackend::unsupported(std::string_view action) const {
  // `displayName` is virtual, so the message carries the concrete source's name: "Folders" with
  // "merge albums" gives "Folders can't merge albums".
  throw UnsupportedError(fmt::format("{} can't {}", displayName(), action));
}

base::Task<> MusicBackend::load() { co_return; }

base::Task<ArtistList> MusicBackend::composers(LibraryFilter) { co_return {}; }
base::Task<AlbumList> MusicBackend::favoriteAlbums(LibraryFilter) { co_return {}; }
base::Task<ArtistList> MusicBackend::favoriteArtists(LibraryFilter) { co_return {}; }
base::Task<TrackList> MusicBackend::favoriteTracks(LibraryFilter) { co_return {}; }
base::Task<GenreList> MusicBackend::genres(LibraryFilter) { co_return {}; }
base::Task<AlbumList> MusicBackend::albumsForGenre(std::string, LibraryFilter) { co_return {}; }

// Counts by fetching the whole track list, so the cost grows with the library; a source that can
// ask for a bare number gains by overriding it.
base::Task<std::int64_t> MusicBackend::trackTotal(LibraryFilter libraryIds) {
  const auto all = co_await tracks(std::move(libraryIds));
  co_return std::int64_t(all.size());
}

base::Task<AlbumList> MusicBackend::recentlyPlayed(LibraryFilter, int) { co_return {}; }
base::Task<AlbumList> MusicBackend::recentlyAdded(LibraryFilter, int) { co_return {}; }
base::Task<TrackList> MusicBackend::randomTracks(LibraryFilter, int) { co_return {}; }
base::Task<TrackList> MusicBackend::radioTracks(RadioSeed, LibraryFilter, int) { co_return {}; }

base::Task<AlbumList> MusicBackend::albumsForArtist(std::string) { co_return {}; }
base::Task<TrackList> MusicBackend::tracksForArtist(std::string) { co_return {}; }
base::Task<AlbumList> MusicBackend::appearsOn(std::string) { co_return {}; }
base::Task<CreditedAlbums> MusicBackend::creditedOn(std::string) { co_return {}; }
base::Task<std::optional<Artist>> MusicBackend::artistNamed(std::string, Library) { co_return std::nullopt; }

base::Task<std::set<std::string>> MusicBackend::tracksGone(std::vector<std::string> trackIds) {
  // Starts with every id presumed gone; the set also folds repeated ids. It must be filled before
  // the next statement moves `trackIds` away.
  std::set<std::string> gone(trackIds.begin(), trackIds.end());
  const auto known = co_await tracksById(std::move(trackIds));
  // What the source still knows is struck out: ids {a, b, c} with a and c known leave {b}. The
  // order of the answer doesn't matter, and a known id that wasn't asked for erases nothing.
  for (const auto& track : known) gone.erase(track->id);
  co_return gone;
}

base::Task<std::optional<Lyrics>> MusicBackend::lyrics(Track) { co_return std::nullopt; }

// Listing answers empty while the other playlist operations fail: having no playlists is a true
// answer, but a change that was dropped must not look stored.
base::Task<PlaylistList> MusicBackend::playlists() { co_return {}; }

base::Task<PlaylistItemList> MusicBackend::playlistItems(std::string) {
  unsupported(kPlaylists);
  // Never reached, yet needed: a `co_return` in the body makes this a coroutine, so the exception
  // ends up in the task. Without it the function would throw straight at the caller, before any
  // task exists. The same holds for the other failing defaults below.
  co_return {};
}

base::Task<Playlist> MusicBackend::createPlaylist(std::string, std::vector<std::string>, std::optional<std::string>) {
  unsupported(kPlaylists);
  co_return {};
}

base::Task<> MusicBackend::renamePlaylist(std::string, std::string, std::optional<std::string>) {
  unsupported(kPlaylists);
  co_return;
}

base::Task<> MusicBackend::deletePlaylist(std::string) {
  unsupported(kPlaylists);
  co_return;
}

base::Task<> MusicBackend::addToPlaylist(std::string, std::vector<std::string>) {
  unsupported(kPlaylists);
  co_return;
}

base::Task<> MusicBackend::removeFromPlaylist(std::string, std::string) {
  unsupported(kPlaylists);
  co_return;
}

base::Task<> MusicBackend::movePlaylistItem(std::string, std::string, std::optional<std::string>) {
  unsupported(kPlaylists);
  co_return;
}

base::Task<> MusicBackend::setPlaylistCover(std::string, Bytes) {
  // Has its own wording because a source may keep playlists and still have no covers for them.
  unsupported("set playlist covers");
  co_return;
}

base::Task<double> MusicBackend::setRating(std::string, double) {
  unsupported("store ratings");
  co_return 0;
}

base::Task<> MusicBackend::updateMetadata(MetadataEdit) {
  unsupported("store metadata edits");
  co_return;
}

base::Task<> MusicBackend::updateArtwork(ArtworkEdit) {
  unsupported("store artwork");
  co_return;
}

base::Task<> MusicBackend::updateBackground(ArtworkEdit) {
  unsupported("store backgrounds");
  co_return;
}

base::Task<std::optional<std::string>> MusicBackend::findBackground(std::string) { co_return std::nullopt; }

base::Task<AlbumMerge> MusicBackend::mergeAlbums(std::string, std::vector<std::string>) {
  unsupported("merge albums");
  co_return {};
}

base::Task<std::vector<AlbumMatch>> MusicBackend::albumMatches(std::string, std::optional<std::string>,
                                                               std::optional<std::string>) {
  unsupported("match albums");
  co_return {};
}

base::Task<bool> MusicBackend::fixAlbumMatch(std::string, AlbumMatch) {
  // Fails rather than answering false, since false means that the match was applied but the album
  // stayed where it was.
  unsupported("match albums");
  co_return false;
}

// Completes quietly instead of failing, so playback can report to any source without first asking
// whether it listens.
base::Task<> MusicBackend::reportPlayback(Track, PlaybackState, std::chrono::milliseconds) { co_return; }

base::Task<std::optional<RemotePlace>> MusicBackend::bookPlace(std::vector<Track>) { co_return std::nullopt; }

base::Task<> MusicBackend::keepBookPlace(std::vector<Track>, int, std::chrono::milliseconds) { co_return; }

}  // namespace kz
