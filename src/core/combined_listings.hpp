// The listings of the combined library: each asks every source at once through the fan-out, makes the answers
// combined and joins them in source order, sorting long lists in time slices.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "core/artist_indexes.hpp"
#include "core/combined_core.hpp"
#include "core/fan_out.hpp"
#include "core/freed_memory.hpp"
#include "core/kept_snapshots.hpp"
#include "kz_core/music_backend.hpp"

namespace core {

// The listing methods are coroutines that take their arguments by value, so ids, queries and seeds
// live in the coroutine frame; with references, a caller's temporary could be gone by the time a
// suspended listing resumes.
class CombinedListings : public base::Object {
 public:
  CombinedListings(std::shared_ptr<CombinedCore> core, std::weak_ptr<kz::MusicBackend> combined,
                   std::shared_ptr<KeptSnapshots> snapshots, std::shared_ptr<ArtistIndexes> indexes)
      : core_(std::move(core)),
        combined_(std::move(combined)),
        snapshots_(std::move(snapshots)),
        indexes_(std::move(indexes)) {}

  base::Task<kz::AlbumList> albums(LibraryIds libraryIds);
  base::Task<kz::TrackList> tracks(LibraryIds libraryIds);
  base::Task<kz::ArtistList> artists(LibraryIds libraryIds);
  base::Task<kz::ArtistList> composers(LibraryIds libraryIds);
  base::Task<kz::GenreList> genres(LibraryIds libraryIds);
  // Unlike the other listings, this one takes no library ids, so a caller cannot narrow playlists
  // to a library.
  base::Task<kz::PlaylistList> playlists();
  base::Task<kz::AlbumList> favoriteAlbums(LibraryIds libraryIds);
  base::Task<kz::TrackList> favoriteTracks(LibraryIds libraryIds);
  base::Task<kz::ArtistList> favoriteArtists(LibraryIds libraryIds);
  base::Task<kz::AlbumList> albumsForGenre(std::string genre, LibraryIds libraryIds);
  base::Task<kz::AlbumList> recentlyPlayed(LibraryIds libraryIds, int limit);
  base::Task<kz::AlbumList> recentlyAdded(LibraryIds libraryIds, int limit);
  base::Task<std::int64_t> trackTotal(LibraryIds libraryIds);
  base::Task<kz::TrackList> randomTracks(LibraryIds libraryIds, int count);
  base::Task<kz::TrackList> radioTracks(kz::RadioSeed seed, LibraryIds libraryIds, int count);
  base::Task<kz::SearchResults> search(std::string query, int limit, LibraryIds libraryIds);
  base::Task<kz::TrackList> tracksById(std::vector<std::string> ids);
  // The answer is a set: each id appears once and in sorted order, whatever order or repeats the
  // request had.
  base::Task<std::set<std::string>> tracksGone(std::vector<std::string> ids);

  /// A fan-out call over the sources connected now.
  FanOutCall call(LibraryIds libraryIds, bool everySource = false) const;

 private:
  base::Task<kz::TrackList> madeUpRadio(std::string artistId, LibraryIds libraryIds);

  std::shared_ptr<CombinedCore> core_;
  // Held weakly, so this object does not keep the combined backend alive. Code that uses it has to
  // lock it first and handle a null result.
  std::weak_ptr<kz::MusicBackend> combined_;
  std::shared_ptr<KeptSnapshots> snapshots_;
  std::shared_ptr<ArtistIndexes> indexes_;
  // Held by value and declared last, so it is destroyed before the shared pointers above it are
  // released.
  FreedMemory freed_;
};

}  // namespace core
