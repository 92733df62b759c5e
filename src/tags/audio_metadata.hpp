// The tags and audio properties of one file, as the tag reader hands them to the rest of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tags {

using Bytes = std::vector<std::uint8_t>;

/// The picture kinds of ID3v2 and FLAC, in their numbering (0 to 20).
enum class PictureType : std::uint8_t {
  other,
  fileIcon,
  otherFileIcon,
  coverFront,
  coverBack,
  leafletPage,
  media,
  leadArtist,
  artist,
  conductor,
  band,
  composer,
  lyricist,
  recordingLocation,
  duringRecording,
  duringPerformance,
  movieScreenCapture,
  brightColouredFish,
  illustration,
  bandLogotype,
  publisherLogotype,
};

/// A count from a file's header as an int, clamped so that a lying header cannot overflow it.
inline int clampedInt(double value) {
  if (!(value > 0)) return 0;
  return value >= 2147483647.0 ? 2147483647 : static_cast<int>(value);
}

/// Maps a stored number to a picture kind; numbers outside 0 to 20 are `other`.
PictureType pictureTypeFromNumber(std::uint32_t number);

struct Picture {
  Bytes bytes;
  std::string mimetype;
  PictureType pictureType = PictureType::other;
  std::string description;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t colorDepth = 0;
  std::uint32_t colorCount = 0;

  bool operator==(const Picture&) const = default;
};

struct ReplayGain {
  std::optional<double> trackGain;
  std::optional<double> albumGain;
  std::optional<double> trackPeak;
  std::optional<double> albumPeak;

  bool empty() const { return !trackGain && !albumGain && !trackPeak && !albumPeak; }
  bool operator==(const ReplayGain&) const = default;
};

/// One contributor named by the tags. `role` is the tag's own word in lower case ("composer", "conductor",
/// "performer", "lyricist", "arranger", "producer", "engineer", "mixer", "remixer", or another text).
struct Credit {
  std::string role;
  std::string name;
  std::string instrument;

  bool operator==(const Credit&) const = default;
};

struct Chapter {
  std::int64_t startMs = 0;
  std::string title;

  bool operator==(const Chapter&) const = default;
};

/// What the reader found in one file. Texts are UTF-8, trimmed of trailing NULs; absent values are empty or none.
struct AudioMetadata {
  std::string title;
  std::string artist;                // the one-line credit
  std::vector<std::string> artists;  // the separate names, when the file lists them
  std::string album;
  std::string albumArtist;
  std::vector<std::string> albumArtists;
  bool compilation = false;
  std::string date;         // as written in the file ("1999", "1999-03-01", ...)
  std::optional<int> year;  // the year at the start of `date`
  std::optional<int> trackNumber;
  std::optional<int> trackTotal;
  std::optional<int> discNumber;
  std::optional<int> discTotal;
  std::vector<std::string> genres;
  std::vector<Picture> pictures;  // only when asked for
  std::optional<ReplayGain> replayGain;
  std::vector<Credit> credits;
  std::string work;
  std::string movementName;
  std::optional<double> movementNumber;
  std::optional<int> movementCount;
  std::string grouping;
  std::string series;
  std::optional<double> seriesPart;
  std::string discSubtitle;
  std::optional<int> originalYear;
  std::vector<std::string> moods;
  std::string comment;
  std::optional<int> bpm;
  std::optional<std::string> lyrics;
  std::string releaseType;
  std::string label;
  std::string mediaKind;  // "audiobook", "podcast", "music", ... when the file says
  std::string podcastUrl;
  std::string episodeId;
  std::string description;
  std::vector<Chapter> chapters;

  // Audio properties; absent when the reader was asked not to read them (ranged reads) or the file does not tell.
  std::optional<std::int64_t> durationMs;
  std::optional<int> bitrate;  // bits per second
  std::optional<int> sampleRate;
  std::optional<int> bitDepth;
  std::optional<int> channels;
  std::string codec;  // "alac" or "aac" for MP4 files; empty for other formats

  bool operator==(const AudioMetadata&) const = default;
};

}  // namespace tags
