// The one table from tag keys to fields: every format's items are first named by their Vorbis-comment style key
// (upper case), then folded into an AudioMetadata here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tags/audio_metadata.hpp"

namespace tags {

/// One value of one tag item in the reader's common form.
struct TagItem {
  std::string key;  // upper case, for example "TITLE", "REPLAYGAIN_TRACK_GAIN"
  std::string value;
};
using TagItems = std::vector<TagItem>;

enum class Field {
  title,
  artist,
  artists,
  album,
  albumArtist,
  albumArtists,
  compilation,
  date,
  trackNumber,
  trackTotal,
  discNumber,
  discTotal,
  genre,
  credit,
  performer,
  work,
  movementName,
  movementNumber,
  movementCount,
  grouping,
  series,
  seriesPart,
  discSubtitle,
  originalDate,
  mood,
  comment,
  bpm,
  lyrics,
  releaseType,
  label,
  trackGain,
  trackPeak,
  albumGain,
  albumPeak,
  mediaKind,
  podcast,
  podcastUrl,
  episodeId,
  description,
};

/// One row: the common key, and the ID3v2 frame ("TXXX:" and a description for a user text frame) and MP4 atom
/// ("----:" and a name for a freeform item) that carry it, where those are not simply the key itself.
struct FieldRow {
  Field field;
  std::string_view key;
  std::string_view id3;
  std::string_view mp4;
};

const std::vector<FieldRow>& fieldTable();

/// The common key of an ID3v2 frame id or of a user text frame's description ("TXXX:" + description).
std::optional<std::string> keyOfId3(std::string_view frameOrTxxx);
/// The common key of an MP4 atom or of a freeform item's name ("----:" + name).
std::optional<std::string> keyOfMp4(std::string_view atomOrFreeform);

/// Lays the items over `out` in order; the first value of a single-valued field wins.
void applyItems(AudioMetadata& out, const TagItems& items);

/// The name of an MP4 "stik" media kind number, or empty for an unknown one.
std::string mediaKindName(int stik);

}  // namespace tags
