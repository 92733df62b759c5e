// Edits sent to a source: changed metadata fields and changed pictures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/ordered_map.hpp"
#include "kz_core/bytes.hpp"
#include "kz_core/enum_names.hpp"
#include "kz_core/item_kind.hpp"

namespace kz {

/// The editable fields. The names are how kept values are stored.
enum class MetadataField {
  title,
  sortTitle,
  artist,
  album,
  albumArtist,
  year,
  trackNumber,
  discNumber,
  genres,
  summary,
  composer,
  narrator,
  series,
  seriesPart,
  compilation,
  conductor,
  lyricist,
  grouping,
  discSubtitle,
  originalYear,
  moods,
  comment,
  bpm,
  releaseType,
  label,
  rating
};

template <>
struct EnumNames<MetadataField> {
  static constexpr std::array<std::string_view, 26> names = {
      "title",       "sortTitle", "artist",      "album",    "albumArtist",  "year",         "trackNumber",
      "discNumber",  "genres",    "summary",     "composer", "narrator",     "series",       "seriesPart",
      "compilation", "conductor", "lyricist",    "grouping", "discSubtitle", "originalYear", "moods",
      "comment",     "bpm",       "releaseType", "label",    "rating"};
};

/// The new value of a field: none (`std::monostate`) clears it; otherwise a text (title, album ...), a whole
/// number (year, track and disc numbers, bpm), a real (series part, rating), a flag (compilation) or a list of
/// texts (artist fields, genres, moods).
using MetadataValue = std::variant<std::monostate, std::string, std::int64_t, double, bool, std::vector<std::string>>;

/// The changes of an edit, in the order they were made; an absent field is left as it is.
using MetadataChanges = base::OrderedMap<MetadataField, MetadataValue>;

/// One metadata change of items of one kind in one library.
struct MetadataEdit {
  ItemKind kind = ItemKind::track;
  std::vector<std::string> ids;  ///< the items, all of `kind`
  std::string libraryId;         ///< the library that holds the items
  MetadataChanges changes;
  std::vector<std::string> genresBefore;  ///< the items' genres before the edit, passed through unchanged

  /// Equal when every field is, and the changes are the same in the same order.
  friend bool operator==(const MetadataEdit& a, const MetadataEdit& b);
};

/// One artwork or background change of items of one kind in one library; no image removes the picture.
struct ArtworkEdit {
  ItemKind kind = ItemKind::album;
  std::vector<std::string> ids;
  std::string libraryId;
  std::optional<Bytes> image;

  friend bool operator==(const ArtworkEdit&, const ArtworkEdit&) = default;
};

}  // namespace kz
