/*
 * Holds one edit of a file's tags, merges two edits and carries an edit to and from JSON. An unset
 * optional field means "leave alone" throughout: `put` writes no key for it, `read` gives none for
 * a missing key, and `later` keeps the earlier value. `toJson` and `fromJson` must name the same
 * keys with the same types. The cover bytes travel beside the JSON and are handed to `fromJson`
 * separately. Fields that describe one credit are merged together in `then`, not one by one.
 */
#include "kz_core/local/tag_changes.hpp"

#include "base/json.hpp"
#include "kz_core/names.hpp"
#include "kz_core/record_error.hpp"

namespace kz::local {
namespace {

/// One JSON key of the record and how it is read and written.
template <class T>
void put(base::Json& out, const char* key, const std::optional<T>& value) {
  // An empty text or list is still a set value and is written, because for fields such as the
  // genres it asks for removal, which a missing key would not.
  if (value) out[key] = *value;
}

template <class T>
std::optional<T> read(const base::Json& json, const char* key);

// Never returns, so the readers can use a value straight after checking its type.
[[noreturn]] void wrongType(const char* key, const char* type) {
  throw RecordError(std::string("TagChanges: \"") + key + "\" must be " + type);
}

template <>
std::optional<std::string> read(const base::Json& json, const char* key) {
  const auto* value = base::json::find(json, key);
  // A JSON null counts as a missing key, here and in the other readers, so it leaves the file's
  // value alone and does not remove it.
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) wrongType(key, "a text");
  return value->get<std::string>();
}

template <>
std::optional<int> read(const base::Json& json, const char* key) {
  const auto* value = base::json::find(json, key);
  if (!value || value->is_null()) return std::nullopt;
  auto number = base::json::asInteger(*value);
  // The range is checked before the cast, so 3000000000 is refused and cannot turn into some other
  // number.
  if (!number || *number < INT32_MIN || *number > INT32_MAX) wrongType(key, "a whole number");
  return static_cast<int>(*number);
}

template <>
std::optional<bool> read(const base::Json& json, const char* key) {
  const auto* value = base::json::find(json, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_boolean()) wrongType(key, "true or false");
  return value->get<bool>();
}

template <>
std::optional<std::vector<std::string>> read(const base::Json& json, const char* key) {
  const auto* value = base::json::find(json, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_array()) wrongType(key, "a list of texts");
  std::vector<std::string> out;
  // One item of another type refuses the whole list. An empty array gives an empty list, which is
  // not the same as none.
  for (const auto& item : *value) {
    if (!item.is_string()) wrongType(key, "a list of texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

template <class T>
void later(std::optional<T>& field, const std::optional<T>& value) {
  if (value) field = value;
}

}  // namespace

// Compares with a default record through the defaulted ==, so a new field is covered without a
// change here. A title set to "" counts as a change.
bool TagChanges::isEmpty() const { return *this == TagChanges{}; }

std::optional<std::vector<std::string>> TagChanges::composerNames() const {
  // A `composers` list that is set but empty still goes before the narrator.
  if (composers) return splitNames(*composers);
  if (narrator) return splitNames({*narrator});
  return std::nullopt;
}

TagChanges TagChanges::then(const TagChanges& l) const {
  TagChanges out = *this;
  later(out.title, l.title);
  later(out.album, l.album);
  // The line and the list describe one credit. Over the line "A & B" with the list A, B, a later
  // line "C" gives "C" and no list; a later list alone keeps the earlier line and replaces the
  // list.
  if (l.artist || l.artists) {
    out.artist = l.artist ? l.artist : artist;
    out.artists = l.artists;  // a later line without a list drops the earlier list
  }
  if (l.albumArtist || l.albumArtists) {
    out.albumArtist = l.albumArtist ? l.albumArtist : albumArtist;
    out.albumArtists = l.albumArtists;
  }
  later(out.compilation, l.compilation);
  later(out.trackNumber, l.trackNumber);
  later(out.discNumber, l.discNumber);
  later(out.year, l.year);
  later(out.genres, l.genres);
  // Replaced as a pair: `composerNames` prefers the list, so an earlier list left in place would
  // hide a later narrator.
  if (l.composers || l.narrator) {
    out.composers = l.composers;
    out.narrator = l.narrator;
  }
  later(out.series, l.series);
  later(out.seriesPart, l.seriesPart);
  later(out.conductors, l.conductors);
  later(out.lyricists, l.lyricists);
  later(out.grouping, l.grouping);
  later(out.discSubtitle, l.discSubtitle);
  later(out.originalYear, l.originalYear);
  later(out.moods, l.moods);
  later(out.comment, l.comment);
  later(out.bpm, l.bpm);
  later(out.releaseType, l.releaseType);
  later(out.label, l.label);
  // The last word on the cover wins: a new cover cancels an earlier removal, and a later removal
  // drops an earlier cover. Where the later record has both, its cover counts.
  if (l.cover) {
    out.cover = l.cover;
    out.removeCover = false;
  } else if (l.removeCover) {
    out.cover.reset();
    out.removeCover = true;
  }
  return out;
}

base::Json TagChanges::toJson() const {
  base::Json out = base::Json::object();
  put(out, "title", title);
  put(out, "album", album);
  put(out, "artist", artist);
  put(out, "artists", artists);
  put(out, "albumArtist", albumArtist);
  put(out, "albumArtists", albumArtists);
  put(out, "compilation", compilation);
  put(out, "trackNumber", trackNumber);
  put(out, "discNumber", discNumber);
  put(out, "year", year);
  put(out, "genres", genres);
  put(out, "composers", composers);
  put(out, "narrator", narrator);
  put(out, "series", series);
  put(out, "seriesPart", seriesPart);
  put(out, "conductors", conductors);
  put(out, "lyricists", lyricists);
  put(out, "grouping", grouping);
  put(out, "discSubtitle", discSubtitle);
  put(out, "originalYear", originalYear);
  put(out, "moods", moods);
  put(out, "comment", comment);
  put(out, "bpm", bpm);
  put(out, "releaseType", releaseType);
  put(out, "label", label);
  if (removeCover) out["removeCover"] = true;
  return out;
}

TagChanges TagChanges::fromJson(const base::Json& json, std::optional<CoverBytes> cover) {
  if (!json.is_object()) throw RecordError("TagChanges: the changes must be an object");
  TagChanges c;
  c.title = read<std::string>(json, "title");
  c.album = read<std::string>(json, "album");
  c.artist = read<std::string>(json, "artist");
  c.artists = read<std::vector<std::string>>(json, "artists");
  c.albumArtist = read<std::string>(json, "albumArtist");
  c.albumArtists = read<std::vector<std::string>>(json, "albumArtists");
  c.compilation = read<bool>(json, "compilation");
  c.trackNumber = read<int>(json, "trackNumber");
  c.discNumber = read<int>(json, "discNumber");
  c.year = read<int>(json, "year");
  c.genres = read<std::vector<std::string>>(json, "genres");
  c.composers = read<std::vector<std::string>>(json, "composers");
  c.narrator = read<std::string>(json, "narrator");
  c.series = read<std::string>(json, "series");
  c.seriesPart = read<std::string>(json, "seriesPart");
  c.conductors = read<std::vector<std::string>>(json, "conductors");
  c.lyricists = read<std::vector<std::string>>(json, "lyricists");
  c.grouping = read<std::string>(json, "grouping");
  c.discSubtitle = read<std::string>(json, "discSubtitle");
  c.originalYear = read<int>(json, "originalYear");
  c.moods = read<std::vector<std::string>>(json, "moods");
  c.comment = read<std::string>(json, "comment");
  c.bpm = read<int>(json, "bpm");
  c.releaseType = read<std::string>(json, "releaseType");
  c.label = read<std::string>(json, "label");
  const auto* remove = base::json::find(json, "removeCover");
  // A missing key gives false, which matches `toJson` writing the key only for true.
  c.removeCover = remove && remove->is_boolean() && remove->get<bool>();
  c.cover = std::move(cover);
  return c;
}

}  // namespace kz::local
