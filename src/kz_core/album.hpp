// The album record and the shared list of albums.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.hpp"
#include "kz_core/artist_ref.hpp"
#include "kz_core/library.hpp"
#include "kz_core/list.hpp"
#include "kz_core/record.hpp"

namespace kz {

class Track;

struct AlbumData {
  std::string id;
  std::string title;
  std::string sortTitle;   ///< the title when the source gives none
  std::string artistName;  ///< the album-artist line
  std::optional<std::string> artistId;
  std::vector<ArtistRef> artists;  ///< used when there are two or more album artists
  bool compilation = false;
  Library library;
  std::optional<std::string> thumb;
  std::optional<int> year;
  std::vector<std::string> genres;
  std::optional<double> rating;  ///< 0 to 10
  std::optional<std::string> summary;
  std::optional<std::int64_t> addedMs;  ///< ms since the epoch
  std::optional<int> trackCount;
  std::optional<std::string> narrator;
  std::optional<std::string> series;
  std::optional<double> seriesPart;
  std::optional<std::string> releaseType;  ///< "Album", "EP", "Single" ... (see `releaseTypeOf`)
  std::optional<int> originalYear;
  std::optional<std::string> label;

  friend bool operator==(const AlbumData&, const AlbumData&) = default;
};

/// An album: a shared handle to immutable `AlbumData` (see `Record`).
class Album : public Record<Album, AlbumData> {
 public:
  using Record::Record;

  /// A minimal album made from a track with an album id: id from `albumId`, title and sort title from
  /// `albumTitle`, artist line from `albumArtist` (else `artistName`), artist id, album artists, library,
  /// thumbnail and year from the track; not a compilation, no genres or other fields.
  static Album ofTrack(const Track& track);

  /// The album's artists; when empty, one reference of `artistName` and `artistId`.
  std::vector<ArtistRef> credits() const;

  /// The JSON form: field names as keys, `addedMs` for the added time, `library` as {"id", "name"}, optional
  /// fields and empty lists left out.
  base::Json toJson() const;
  /// Reads the JSON form: "id" and "title" are required texts; a key of the wrong type fails the read.
  /// Throws `RecordError`.
  static Album fromJson(const base::Json& json);
};

using AlbumList = List<Album>;

}  // namespace kz
