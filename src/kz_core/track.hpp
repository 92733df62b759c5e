// The track record: one playable item of any music source, and the shared list of tracks.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.hpp"
#include "base/slab_pool.hpp"
#include "kz_core/artist_ref.hpp"
#include "kz_core/credit.hpp"
#include "kz_core/library.hpp"
#include "kz_core/list.hpp"
#include "kz_core/optional_text.hpp"
#include "kz_core/record.hpp"

namespace kz {

/// The fields of a track. Sources fill what they know; an optional field that is not set stays none. Build a
/// track with designated initialisers, naming fields in the order they are declared here:
/// `Track({.id = "t7", .title = "Intro", .duration = 62s})`.
struct TrackData {
  std::string id;
  std::string title;
  std::string sortTitle;   ///< the title when the source gives none
  std::string artistName;  ///< the artist line as shown
  OptionalText artistId;
  std::vector<ArtistRef> artists;
  std::string albumTitle;
  OptionalText albumId;      ///< none for a track without an album
  OptionalText albumArtist;  ///< the album-artist line
  std::vector<ArtistRef> albumArtists;
  std::chrono::milliseconds duration{0};  ///< zero when unknown
  std::string mediaKey;                   ///< what the source streams by: a local file's path, a server's item key
  OptionalText file;                      ///< the audio file's path as the source reports it
  Library library;
  OptionalText thumb;             ///< picture id, handed to the source's `imageUri`
  std::optional<int> index;       ///< track number
  std::optional<int> discNumber;  ///< a missing disc number counts as 1
  std::optional<int> year;
  OptionalText codec;
  std::optional<int> bitrate;       ///< kbit/s
  std::optional<int> sampleRate;    ///< Hz
  std::optional<int> bitDepth;      ///< bits
  std::optional<double> rating;     ///< 0 to 10
  std::optional<double> gain;       ///< track replay gain, dB
  std::optional<double> albumGain;  ///< album replay gain, dB
  std::optional<double> peak;       ///< linear, 1.0 = full scale
  std::optional<double> albumPeak;
  std::optional<int> playCount;
  std::optional<std::int64_t> lastPlayedMs;  ///< ms since the epoch
  std::optional<std::int64_t> addedMs;       ///< ms since the epoch
  std::vector<std::string> genres;
  std::vector<Credit> contributors;
  OptionalText work;
  OptionalText movementName;
  std::optional<int> movementNumber;
  std::optional<int> movementCount;
  OptionalText grouping;
  OptionalText series;
  std::optional<double> seriesPart;
  OptionalText discSubtitle;
  std::optional<int> originalYear;
  std::vector<std::string> moods;
  OptionalText comment;
  std::optional<int> bpm;

  friend bool operator==(const TrackData&, const TrackData&) = default;
};

/// A track: a shared handle to immutable `TrackData` (see `Record`). Read fields with `track->title`. The fields
/// live in a pool of their own: a library's whole list of tracks is read for Tracks and let go of when it is left,
/// and in the allocator's arenas it left holes that the blocks made afterwards took one or two to a page, keeping
/// those pages resident. Its texts still lie in the arenas.
class Track : public Record<Track, TrackData, base::PooledAllocator<TrackData>> {
 public:
  using Record::Record;

  /// The album title, or "Unknown album" when it is blank.
  std::string albumName() const;

  /// The track's artists; when that list is empty, one reference of the artist line, carrying `artistId` only
  /// when the artist line equals the album artist or the track has no album artist.
  std::vector<ArtistRef> credits() const;

  /// The track's contributors of that role, in their stored order.
  std::vector<Credit> contributorsAs(CreditRole role) const;

  /// The distinct names of the composer credits joined with ", ", in credit order; none without one.
  std::optional<std::string> composer() const;

  /// The JSON form: the field names as keys, `durationMs`, `lastPlayedMs` and `addedMs` for the times,
  /// `library` as {"id", "name"}, optional fields and empty lists left out. This is also the saved form
  /// (the saved queue keeps tracks in it).
  base::Json toJson() const;

  /// Reads the JSON form. "id" and "title" are required texts; every other key may be absent or null, but a
  /// key of the wrong type fails the whole read. Throws `RecordError`; never crashes on damaged input.
  static Track fromJson(const base::Json& json);
};

using TrackList = List<Track>;

}  // namespace kz
