// What the servers' artists indexes add to listings and search: artists and composers a server does not list
// itself (met only in tags and credits), and their tracks.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "core/artist_indexes.hpp"
#include "core/combined_core.hpp"
#include "core/fan_out.hpp"

namespace core {

/// One server's index within a choice of libraries.
struct IndexInScope {
  std::string tag;
  std::shared_ptr<kz::MusicBackend> source;
  ArtistsIndex index;
  kz::LibraryFilter filter;

  bool covers(const IndexedArtist& artist) const { return !filter || filter->contains(artist.library); }
};

/// What the indexes found for a query.
struct IndexMatches {
  std::vector<kz::Artist> artists;
  std::vector<kz::Artist> composers;
  std::vector<kz::Track> tracks;
};

/// An artist found in its server's artists index, with the server's tag, the server and the index.
struct IndexedWho {
  std::string tag;
  std::shared_ptr<kz::MusicBackend> source;
  ArtistsIndex index;
  IndexedArtist artist;

  /// The combined id of the indexed artist, or none when the server knows it only from credits.
  std::optional<std::string> combinedId() const;
};

/// The artist's entry in its server's index: a made-up artist by its library and name key, any other by the name
/// and library the library saw it with, else by its id. Remembers the name and library of an artist not seen yet.
/// None for artists of other sources and while the server has no index.
base::Task<std::optional<IndexedWho>> indexedFor(std::shared_ptr<CombinedCore> core,
                                                 std::shared_ptr<ArtistIndexes> indexes, std::string artistId);

/// The indexes of the servers in scope that have one (loaded on first use, which may start a build).
base::Task<std::vector<IndexInScope>> indexesInScope(std::shared_ptr<CombinedCore> core,
                                                     std::shared_ptr<ArtistIndexes> indexes, LibraryIds libraryIds);

/// The combined artist of an indexed artist, or none when its library is unknown or turned off.
std::optional<kz::Artist> indexArtist(CombinedCore& core, const std::string& tag, const kz::MusicBackend& source,
                                      const IndexedArtist& artist);

/// At most `limit` artists whose key holds `key` and that pass the test: those whose key begins with it first,
/// each group in key order (equal keys in index order).
std::vector<const IndexedArtist*> bestMatches(const std::vector<IndexedArtist>& artists, const std::string& key,
                                              std::size_t limit, const std::function<bool(const IndexedArtist&)>& test);

base::Task<IndexMatches> indexedMatches(std::shared_ptr<CombinedCore> core, std::shared_ptr<ArtistIndexes> indexes,
                                        std::string query, int limit, LibraryIds libraryIds);

/// Every indexed artist (or composer) in scope, made combined, in time slices.
base::Task<kz::ArtistList> indexedArtists(std::shared_ptr<CombinedCore> core, std::shared_ptr<ArtistIndexes> indexes,
                                          LibraryIds libraryIds, bool composers);

/// The found artists followed by the indexed ones that are new by id and by library and name.
kz::ArtistList plusIndexed(const kz::ArtistList& found, const kz::ArtistList& indexed);

}  // namespace core
