// The tags of one audio file as the library wants them: the pure mapping from what the tag reader found to the
// model's fields, with the fallbacks a file without tags gets from its path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kz_core/credit.hpp"
#include "tags/audio_metadata.hpp"

namespace kz {

/// A file's tags, ready for a track row. A plain value: made on a worker, it travels whole to the UI thread.
struct FileTags {
  std::string title;
  std::string artist;                ///< the artist line
  std::vector<std::string> artists;  ///< the separate names, when there are two or more
  std::string albumArtist;           ///< the album-artist line
  std::vector<std::string> albumArtists;
  bool compilation = false;
  std::string album;
  std::optional<int> trackNumber;
  std::optional<int> discNumber;
  std::optional<int> year;
  std::vector<std::string> genres;
  std::int64_t durationMs = 0;  ///< 0 when unknown
  std::optional<int> bitrate;   ///< kbit/s
  std::optional<int> sampleRate;
  std::optional<int> bitDepth;
  std::optional<double> trackGain;
  std::optional<double> albumGain;
  std::optional<double> trackPeak;
  std::optional<double> albumPeak;
  std::optional<std::string> mediaKind;  ///< "audiobook", "podcast" ... when the file says
  std::optional<std::string> podcastFeed;
  std::optional<std::string> episodeId;
  std::optional<std::string> description;
  std::optional<std::string> chaptersJson;  ///< [{"start": ms, "title": text}, ...]
  std::vector<Credit> credits;
  std::optional<std::string> work;
  std::optional<std::string> movementName;
  std::optional<int> movementNumber;
  std::optional<int> movementCount;
  std::optional<std::string> grouping;
  std::optional<std::string> series;  ///< the tag's series, else the movement name
  std::optional<double> seriesPart;   ///< the tag's, else the movement number; none without a series
  std::optional<std::string> discSubtitle;
  std::optional<int> originalYear;
  std::vector<std::string> moods;
  std::optional<std::string> comment;
  std::optional<int> bpm;
  std::optional<std::string> releaseType;  ///< named by `releaseTypeOf`
  std::optional<std::string> label;

  friend bool operator==(const FileTags&, const FileTags&) = default;
};

/// What a file without tags (or with blank ones) is called, taken from its path.
struct FileTagFallbacks {
  std::string title;   ///< the file's base name
  std::string album;   ///< the folder's name
  std::string artist;  ///< the folder above
};

/// The file's `FileTags`, a pure mapping. Title, album and artist are the non-blank tag values, else the
/// fallbacks; the artist line and names come from `creditsFor`. The album artist is the non-blank tag album artist,
/// else "Various Artists" for a compilation, else the artist line; its names are kept only when two or more differ
/// ignoring case. A tag bit rate above 10000 is in bit/s and is turned into kbit/s. Without metadata every field is
/// absent or empty except the fallbacks and what follows from them.
FileTags fileTagsOf(const ::tags::AudioMetadata* metadata, const FileTagFallbacks& fallbacks = {});

/// The credits of the tags: each role matched by name (else `other`); a performer keeps its trimmed name and its
/// instrument as one credit; other roles split their names with `splitNames`; empty names dropped and a credit
/// equal to an earlier one left out. Empty for none.
std::vector<Credit> creditsOf(const ::tags::AudioMetadata* metadata);

}  // namespace kz
