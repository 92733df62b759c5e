/*
 * Converts one file's tags between three forms: kz::FileTags, the FileValues struct, and the JSON
 * object the struct is stored as. `of` filters tags into values and gives nothing when `isEmpty`
 * finds none. `toJson` leaves out what is unset and `fromJson` takes an absent key as unset, so
 * the two mirror each other key by key. A new field has to be added to `of`, `isEmpty`, `toJson`
 * and `fromJson` alike.
 */
#include "core/file_tags/file_values.hpp"

#include <fmt/format.h>

#include "base/json.hpp"
#include "kz_core/record_error.hpp"

namespace core {
namespace {

[[noreturn]] void wrongType(std::string_view key) {
  throw kz::RecordError(fmt::format("FileValues: \"{}\" has the wrong type", key));
}

// Treats a key holding null like a missing one, so the readers below leave their target untouched
// for both.
const base::Json* present(const base::Json& json, std::string_view key) {
  const auto* value = base::json::find(json, key);
  return value && !value->is_null() ? value : nullptr;
}

void readText(const base::Json& json, std::string_view key, std::optional<std::string>& out) {
  if (const auto* value = present(json, key)) {
    if (!value->is_string()) wrongType(key);
    out = value->get<std::string>();
  }
}

// Appends to `out` element by element; one entry that is not a string, null included, fails the
// whole list.
void readTexts(const base::Json& json, std::string_view key, std::vector<std::string>& out) {
  if (const auto* value = present(json, key)) {
    if (!value->is_array()) wrongType(key);
    for (const auto& each : *value) {
      if (!each.is_string()) wrongType(key);
      out.push_back(each.get<std::string>());
    }
  }
}

// A number with a fraction, such as 96.5, throws here instead of being rounded.
void readWhole(const base::Json& json, std::string_view key, std::optional<int>& out) {
  if (const auto* value = present(json, key)) {
    if (!value->is_number_integer()) wrongType(key);
    out = value->get<int>();
  }
}

// Tests presence, not truth: a 0 or an empty text is still written, and only an unset optional
// leaves no key.
template <class T>
void put(base::Json& json, std::string_view key, const std::optional<T>& value) {
  if (value) json[std::string(key)] = *value;
}

void put(base::Json& json, std::string_view key, const std::vector<std::string>& value) {
  if (!value.empty()) json[std::string(key)] = value;
}

}  // namespace

std::optional<FileValues> FileValues::of(const kz::FileTags& tags) {
  FileValues values;
  // The joined line is copied only together with its names, which keeps `artist` unset whenever
  // `artists` is empty. One name "A" and no other tag therefore ends as no values at all.
  if (tags.artists.size() >= 2) {
    values.artist = tags.artist;
    values.artists = tags.artists;
  }
  if (tags.albumArtists.size() >= 2) {
    values.albumArtist = tags.albumArtist;
    values.albumArtists = tags.albumArtists;
  }
  values.compilation = tags.compilation;
  values.genres = tags.genres;
  values.credits = tags.credits;
  values.work = tags.work;
  values.movementName = tags.movementName;
  values.movementNo = tags.movementNumber;
  values.movementCount = tags.movementCount;
  values.grouping = tags.grouping;
  values.series = tags.series;
  if (tags.series) values.seriesPart = tags.seriesPart;
  values.discSubtitle = tags.discSubtitle;
  values.originalYear = tags.originalYear;
  values.moods = tags.moods;
  values.comment = tags.comment;
  values.bpm = tags.bpm;
  values.releaseType = tags.releaseType;
  values.label = tags.label;
  if (values.isEmpty()) return std::nullopt;
  return values;
}

// `artist` and `albumArtist` are not tested because `of` sets them only beside a list of two or
// more names. A field left out of this test would make `of` discard a file that has nothing but
// that field.
bool FileValues::isEmpty() const {
  return artists.empty() && albumArtists.empty() && !compilation && genres.empty() && credits.empty() && !work &&
         !movementName && !movementNo && !movementCount && !grouping && !series && !seriesPart && !discSubtitle &&
         !originalYear && moods.empty() && !comment && !bpm && !releaseType && !label;
}

base::Json FileValues::toJson() const {
  base::Json json = base::Json::object();
  if (!artists.empty()) {
    json["artist"] = artist.value_or("");
    json["artists"] = artists;
  }
  if (!albumArtists.empty()) {
    json["albumArtist"] = albumArtist.value_or("");
    json["albumArtists"] = albumArtists;
  }
  if (compilation) json["compilation"] = true;
  put(json, "genres", genres);
  if (!credits.empty()) {
    auto& list = json["credits"] = base::Json::array();
    for (const auto& credit : credits) list.push_back(credit.toJson());
  }
  put(json, "work", work);
  put(json, "movementName", movementName);
  put(json, "movementNo", movementNo);
  put(json, "movementCount", movementCount);
  put(json, "grouping", grouping);
  put(json, "series", series);
  put(json, "seriesPart", seriesPart);
  put(json, "discSubtitle", discSubtitle);
  put(json, "originalYear", originalYear);
  put(json, "moods", moods);
  put(json, "comment", comment);
  put(json, "bpm", bpm);
  put(json, "releaseType", releaseType);
  put(json, "label", label);
  return json;
}

FileValues FileValues::fromJson(const base::Json& json) {
  if (!json.is_object()) wrongType("fields");
  FileValues values;
  readText(json, "artist", values.artist);
  readTexts(json, "artists", values.artists);
  readText(json, "albumArtist", values.albumArtist);
  readTexts(json, "albumArtists", values.albumArtists);
  // Looks the key up directly, not through `present`: null or a non-boolean reads as false and
  // does not throw.
  if (const auto* flag = base::json::find(json, "compilation"))
    values.compilation = flag->is_boolean() && flag->get<bool>();
  readTexts(json, "genres", values.genres);
  if (const auto* credits = present(json, "credits")) {
    if (!credits->is_array()) wrongType("credits");
    for (const auto& each : *credits) values.credits.push_back(kz::Credit::fromJson(each));
  }
  readText(json, "work", values.work);
  readText(json, "movementName", values.movementName);
  readWhole(json, "movementNo", values.movementNo);
  readWhole(json, "movementCount", values.movementCount);
  readText(json, "grouping", values.grouping);
  readText(json, "series", values.series);
  // Accepts whole and fractional numbers, so a part such as 1.5 survives; `readWhole` would refuse
  // it.
  if (const auto* part = present(json, "seriesPart")) {
    if (!part->is_number()) wrongType("seriesPart");
    values.seriesPart = part->get<double>();
  }
  readText(json, "discSubtitle", values.discSubtitle);
  readWhole(json, "originalYear", values.originalYear);
  readTexts(json, "moods", values.moods);
  readText(json, "comment", values.comment);
  readWhole(json, "bpm", values.bpm);
  readText(json, "releaseType", values.releaseType);
  readText(json, "label", values.label);
  return values;
}

}  // namespace core
