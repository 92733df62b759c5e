// One server's artists index: every artist name met in the server's albums, tracks and credits, with the albums it
// is credited on, its roles there and the tracks behind each credit, plus a reduced copy of those albums. All ids
// are the server's own, so an index stays valid when the server's tag changes. Records never change once made.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json_fwd.hpp"
#include "base/ordered_map.hpp"
#include "base/task.hpp"
#include "kz_core/artist_ref.hpp"

namespace core {

/// One name's credit on one album: its roles ("artist", "albumArtist" or a credit role's name) and the tracks.
struct AlbumCredit {
  std::set<std::string> roles;
  std::vector<std::string> tracks;

  bool isArtist() const { return roles.contains("artist") || roles.contains("albumArtist"); }
  friend bool operator==(const AlbumCredit&, const AlbumCredit&) = default;
  /// {"roles": sorted, "tracks"}.
  base::Json toJson() const;
  /// Needs "roles" and "tracks" as lists of texts; throws std::runtime_error otherwise.
  static AlbumCredit fromJson(const base::Json& json);
};

/// The reduced copy of a server album that the index keeps.
struct IndexedAlbum {
  std::string id;
  std::string title;
  std::string sortTitle;
  std::string artistName;
  std::optional<std::string> artistId;
  std::vector<kz::ArtistRef> artists;
  bool compilation = false;
  std::string library;
  std::optional<std::string> thumb;
  std::optional<int> year;
  std::optional<std::string> releaseType;
  std::optional<int> trackCount;

  bool sameAs(const IndexedAlbum& other) const { return *this == other; }
  friend bool operator==(const IndexedAlbum&, const IndexedAlbum&) = default;
  base::Json toJson() const;
  static IndexedAlbum fromJson(const base::Json& json);
};

/// One artist of the index, met in one library under one name key.
struct IndexedArtist {
  std::string library;
  std::string key;
  std::string name;
  std::optional<std::string> id;
  /// Album id → credit; the empty id collects tracks without an album.
  std::vector<std::pair<std::string, AlbumCredit>> albums;

  /// The ids of the tracks of every credit, each once, in first-met order.
  std::vector<std::string> trackIds() const;
  bool isArtist() const;
  bool isComposer() const;
  const AlbumCredit* creditOn(const std::string& albumId) const;
  /// Same library, key, name, id and credits (roles as sets, tracks in order).
  bool sameAs(const IndexedArtist& other) const;
  base::Json toJson() const;
  static IndexedArtist fromJson(const base::Json& json);
};

/// The index of one server. Copies share the records.
class ArtistsIndex {
 public:
  ArtistsIndex(std::string sourceId, std::optional<std::string> mark, std::optional<std::int64_t> fileRows,
               std::vector<IndexedArtist> artists, std::vector<IndexedAlbum> albums);

  const std::string& sourceId() const { return sourceId_; }
  const std::optional<std::string>& mark() const { return mark_; }
  const std::optional<std::int64_t>& fileRows() const { return fileRows_; }
  const std::vector<IndexedArtist>& artists() const { return shared_->artists; }
  /// The albums in the order they were first credited.
  const std::vector<IndexedAlbum>& albums() const { return shared_->albums; }
  const IndexedAlbum* album(const std::string& id) const;

  /// The artist of that library and name key (the later of two); the artist with that id (the earlier of two).
  const IndexedArtist* named(const std::string& library, const std::string& key) const;
  const IndexedArtist* withId(const std::string& id) const;

  /// The same records under a new mark and row count.
  ArtistsIndex withMark(std::optional<std::string> mark, std::optional<std::int64_t> fileRows) const;
  /// Whether the other index holds the same artists and albums; marks and row counts take no part. In slices.
  base::Task<bool> sameContentAs(ArtistsIndex other) const { return sameContent(*this, std::move(other)); }
  static base::Task<bool> sameContent(ArtistsIndex mine, ArtistsIndex other);

  /// The key of a name: trimmed, then lower-cased.
  static std::string keyOf(std::string_view name);
  /// The key of a name within one library: the library's id, a NUL, then the name's key.
  static std::string pairKey(const std::string& library, const std::string& key);

 private:
  struct Shared {
    std::vector<IndexedArtist> artists;
    std::vector<IndexedAlbum> albums;
    std::unordered_map<std::string, std::size_t> albumAt;
    std::unordered_map<std::string, std::size_t> byName;  ///< library NUL key → artist
    std::unordered_map<std::string, std::size_t> byId;
  };

  std::string sourceId_;
  std::optional<std::string> mark_;
  std::optional<std::int64_t> fileRows_;
  std::shared_ptr<const Shared> shared_;
};

}  // namespace core
