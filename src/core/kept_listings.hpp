// Kept values move items within the library: an album whose kept album artist is someone else leaves its old
// artist and joins the new one, kept genres move albums between genres, and kept titles must be found by search.
// Sources know nothing of kept values, so their answers are corrected here from the snapshots of kept items.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/ordered_map.hpp"
#include "base/task.hpp"
#include "core/artist_indexes.hpp"
#include "core/combined_core.hpp"
#include "core/fan_out.hpp"
#include "core/kept_snapshots.hpp"
#include "kz_core/genre.hpp"
#include "kz_core/search_results.hpp"

namespace core {

/// The albums kept album artists moved away from an artist, and those they moved to it.
struct KeptShift {
  std::set<std::string> away;
  std::vector<kz::Album> into;
};

/// Whether a name is the artist's: the same as the name known for it, or as the name the person gave the artist
/// (made-up artists only), trimmed and ignoring case.
bool isNameOf(const CombinedCore& core, const std::string& name, const std::string& knownName,
              const std::string& artistId);

/// The albums of the kept tracks that pass the test, each read once through the combined library; albums whose id
/// is in `seen` are left out. A read that fails is logged and skipped.
base::Task<std::vector<kz::Album>> albumsOfKept(std::shared_ptr<kz::MusicBackend> combined, std::vector<KeptTrack> kept,
                                                std::function<bool(const KeptTrack&)> test, std::set<std::string> seen);

base::Task<KeptShift> keptShift(std::shared_ptr<CombinedCore> core, std::shared_ptr<KeptSnapshots> snapshots,
                                std::string artistId);
/// The artist's albums without those moved away, followed by those moved to it.
base::Task<kz::AlbumList> withKeptAlbums(std::shared_ptr<CombinedCore> core, std::shared_ptr<KeptSnapshots> snapshots,
                                         std::string artistId, kz::AlbumList albums);
/// The artist's tracks without those on albums moved away, followed by the tracks of albums moved to it.
base::Task<kz::TrackList> withKeptTracks(std::shared_ptr<CombinedCore> core, std::shared_ptr<KeptSnapshots> snapshots,
                                         std::shared_ptr<kz::MusicBackend> combined, std::string artistId,
                                         kz::TrackList tracks);
/// Search results with the kept albums and tracks whose shown title or artists hold the query, the artists and
/// composers kept values make up or hide, and the made-up artists found by their kept names, with at most `limit`
/// of their tracks.
base::Task<kz::SearchResults> withKeptMatches(std::shared_ptr<CombinedCore> core,
                                              std::shared_ptr<KeptSnapshots> snapshots,
                                              std::shared_ptr<ArtistIndexes> indexes,
                                              std::shared_ptr<kz::MusicBackend> combined, kz::SearchResults results,
                                              std::string query, LibraryIds libraryIds, int limit);
/// Adds the genres kept albums and tracks carry to a genre table (lower-cased name → genre).
base::Task<base::OrderedMap<std::string, kz::Genre>> withKeptGenres(std::shared_ptr<CombinedCore> core,
                                                                    std::shared_ptr<KeptSnapshots> snapshots,
                                                                    base::OrderedMap<std::string, kz::Genre> table,
                                                                    LibraryIds libraryIds);
/// A genre's albums: without kept albums whose kept genres left it, with those whose kept genres name it and the
/// albums of tracks whose kept genres name it.
base::Task<kz::AlbumList> withKeptGenre(std::shared_ptr<CombinedCore> core, std::shared_ptr<KeptSnapshots> snapshots,
                                        std::shared_ptr<kz::MusicBackend> combined, std::string genre,
                                        kz::AlbumList albums, LibraryIds libraryIds);

}  // namespace core

namespace core {

/// Made-up artists that only kept values name: album artists, or with `composers` composers and narrators, or
/// with `credits` conductors and lyricists; none already among `artists` (by library and name).
base::Task<kz::ArtistList> madeUpFor(std::shared_ptr<CombinedCore> core, std::shared_ptr<KeptSnapshots> snapshots,
                                     kz::ArtistList artists, bool composers, std::optional<std::string> query,
                                     bool credits, LibraryIds libraryIds);

/// The source artists all of whose albums kept album artists moved to others.
base::Task<std::set<std::string>> hiddenArtists(std::shared_ptr<CombinedCore> core,
                                                std::shared_ptr<KeptSnapshots> snapshots);

/// The made-up artists of the servers whose kept values pass the test, under the name the library saw, else the
/// one their server's index gives, else the spelling of the split they come from.
base::Task<kz::ArtistList> keptMadeUp(std::shared_ptr<CombinedCore> core, std::shared_ptr<ArtistIndexes> indexes,
                                      std::function<bool(const Kept&)> test);

/// An artist listing with kept values applied: hidden artists left out (not for composers), and the made-up
/// artists kept values name added when `madeUp`.
base::Task<kz::ArtistList> withKept(std::shared_ptr<CombinedCore> core, std::shared_ptr<KeptSnapshots> snapshots,
                                    kz::ArtistList artists, bool composers, LibraryIds libraryIds, bool madeUp,
                                    std::optional<std::string> query);

}  // namespace core
