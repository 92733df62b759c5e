/*
 * Flattens a track, an album or an artist into one map of field values, and converts single values
 * to editor text and back. The three `of` overloads fill the map through the put helpers; those
 * for text, numbers and names leave a field out when there is nothing to store, so a missing key
 * means no value. The field predicates sort fields into lists, whole numbers and the rest, and
 * valueFromText picks its parser by them. textOf needs no field, since the type held in the value
 * decides its text.
 */
#include "ui/tag_sheet/edit_target.hpp"

#include <charconv>
#include <cmath>

#include "base/error.hpp"
#include "base/text.hpp"
#include "ui/info/inspector.hpp"

namespace ui::tag_sheet {

namespace {

using kz::MetadataField;

// Stores without any check; deciding whether a value is worth storing is left to the caller. A
// second put of the same field replaces the first.
void put(kz::MetadataChanges& values, MetadataField field, kz::MetadataValue value) {
  values.insert_or_assign(field, std::move(value));
}

// An empty text is treated like a missing one, so the map never gets an empty string from here.
// The test is for emptiness only: a text of spaces is stored as it is.
void putText(kz::MetadataChanges& values, MetadataField field, const std::optional<std::string>& text) {
  if (text && !text->empty()) put(values, field, *text);
}

// Only a missing number is skipped; 0 is a value and is stored. The widening matches
// valueFromText, which also returns whole numbers as 64-bit.
void putNumber(kz::MetadataChanges& values, MetadataField field, std::optional<int> number) {
  if (number) put(values, field, static_cast<std::int64_t>(*number));
}

void putNames(kz::MetadataChanges& values, MetadataField field, const std::vector<std::string>& names) {
  if (!names.empty()) put(values, field, names);
}

// The separate references win, and the single line is used only when no reference has a name that
// is not blank. References "" and "Ana" with the line "Ana & Bo" give just "Ana"; with no
// references the result is "Ana & Bo" as one entry, not split.
std::vector<std::string> namesOf(const std::vector<kz::ArtistRef>& refs, const std::optional<std::string>& line) {
  std::vector<std::string> out;
  for (const auto& ref : refs)
    if (!base::text::isBlank(ref.name)) out.push_back(ref.name);
  if (out.empty() && line && !base::text::isBlank(*line)) out.push_back(*line);
  return out;
}

// Keeps the credits' order and any repeated name; a role nobody holds gives an empty list, which
// putNames then leaves out.
std::vector<std::string> creditsOf(const kz::Track& track, kz::CreditRole role) {
  std::vector<std::string> out;
  for (const auto& credit : track.contributorsAs(role)) out.push_back(credit.name);
  return out;
}

// to_chars without a precision writes the shortest text that reads back as the same double,
// whatever the locale: 1.5 gives "1.5" and 2.0 gives "2", where std::to_string would give
// "2.000000". That form fits in the 32 characters.
std::string decimal(double value) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

}  // namespace

EditTarget EditTarget::of(const kz::Track& track) {
  EditTarget t{.kind = kz::ItemKind::track, .id = track->id, .libraryId = track->library.id};
  auto& v = t.values;
  putText(v, MetadataField::title, track->title);
  // A sort title equal to the title is treated as not set, so the editor does not offer a plain
  // copy of the title as a sort value.
  if (track->sortTitle != track->title) putText(v, MetadataField::sortTitle, track->sortTitle);
  putNames(v, MetadataField::artist, namesOf(track->artists, track->artistName));
  putText(v, MetadataField::album, track->albumTitle);
  putNames(v, MetadataField::albumArtist, namesOf(track->albumArtists, track->albumArtist));
  putNumber(v, MetadataField::year, track->year);
  putNumber(v, MetadataField::trackNumber, track->index);
  putNumber(v, MetadataField::discNumber, track->discNumber);
  putNames(v, MetadataField::genres, track->genres);
  putNames(v, MetadataField::composer, creditsOf(track, kz::CreditRole::composer));
  putNames(v, MetadataField::conductor, creditsOf(track, kz::CreditRole::conductor));
  putNames(v, MetadataField::lyricist, creditsOf(track, kz::CreditRole::lyricist));
  putText(v, MetadataField::series, track->series);
  // Not through putNumber, which takes whole numbers and would lose the fraction of a part such as
  // 1.5.
  if (track->seriesPart) put(v, MetadataField::seriesPart, *track->seriesPart);
  putText(v, MetadataField::grouping, track->grouping);
  putText(v, MetadataField::discSubtitle, track->discSubtitle);
  putNumber(v, MetadataField::originalYear, track->originalYear);
  putNames(v, MetadataField::moods, track->moods);
  putText(v, MetadataField::comment, track->comment);
  putNumber(v, MetadataField::bpm, track->bpm);
  t.rating = track->rating;
  t.picture = track->thumb;
  // The genres are held twice: in `values` as the field being edited, and here as the plain list
  // from which SheetModel::saveGroups builds `genresBefore`.
  t.genres = track->genres;
  t.track = track;
  return t;
}

EditTarget EditTarget::of(const kz::Album& album) {
  EditTarget t{.kind = kz::ItemKind::album, .id = album->id, .libraryId = album->library.id};
  auto& v = t.values;
  putText(v, MetadataField::title, album->title);
  if (album->sortTitle != album->title) putText(v, MetadataField::sortTitle, album->sortTitle);
  // An album's artists go under albumArtist; the artist field is not set for an album.
  putNames(v, MetadataField::albumArtist, namesOf(album->artists, album->artistName));
  // Stored for false as well, so an album's map has this key in either case, unlike the optional
  // fields around it.
  put(v, MetadataField::compilation, album->compilation);
  putNumber(v, MetadataField::year, album->year);
  putNames(v, MetadataField::genres, album->genres);
  putText(v, MetadataField::summary, album->summary);
  putText(v, MetadataField::narrator, album->narrator);
  putText(v, MetadataField::series, album->series);
  if (album->seriesPart) put(v, MetadataField::seriesPart, *album->seriesPart);
  putText(v, MetadataField::releaseType, album->releaseType);
  putNumber(v, MetadataField::originalYear, album->originalYear);
  putText(v, MetadataField::label, album->label);
  t.rating = album->rating;
  t.picture = album->thumb;
  t.genres = album->genres;
  t.album = album;
  return t;
}

EditTarget EditTarget::of(const kz::Artist& artist) {
  EditTarget t{.kind = kz::ItemKind::artist, .id = artist->id, .libraryId = artist->library.id};
  auto& v = t.values;
  // An artist has no fields of its own in the map: the name travels as title and the sort name as
  // sortTitle, and `kind` tells what they mean.
  putText(v, MetadataField::title, artist->name);
  if (artist->sortName != artist->name) putText(v, MetadataField::sortTitle, artist->sortName);
  putText(v, MetadataField::summary, artist->summary);
  t.rating = artist->rating;
  t.picture = artist->thumb;
  t.background = artist->background;
  t.artist = artist;
  return t;
}

std::string fieldLabel(MetadataField field) {
  // There is no default label, so a compiler that checks switches over enums can point out a field
  // added without a name. The return after the switch covers a value that matches no case.
  switch (field) {
    case MetadataField::title:
      return "Title";
    case MetadataField::sortTitle:
      return "Sort as";
    case MetadataField::artist:
      return "Artist";
    case MetadataField::album:
      return "Album";
    case MetadataField::albumArtist:
      return "Album artist";
    case MetadataField::year:
      return "Year";
    case MetadataField::trackNumber:
      return "Track";
    case MetadataField::discNumber:
      return "Disc";
    case MetadataField::genres:
      return "Genres";
    case MetadataField::summary:
      return "Summary";
    case MetadataField::composer:
      return "Composer";
    case MetadataField::narrator:
      return "Narrator";
    case MetadataField::series:
      return "Series";
    case MetadataField::seriesPart:
      return "Series part";
    case MetadataField::compilation:
      return "Compilation";
    case MetadataField::conductor:
      return "Conductor";
    case MetadataField::lyricist:
      return "Lyricist";
    case MetadataField::grouping:
      return "Grouping";
    case MetadataField::discSubtitle:
      return "Disc subtitle";
    case MetadataField::originalYear:
      return "Original year";
    case MetadataField::moods:
      return "Moods";
    case MetadataField::comment:
      return "Comment";
    case MetadataField::bpm:
      return "BPM";
    case MetadataField::releaseType:
      return "Release type";
    case MetadataField::label:
      return "Label";
    case MetadataField::rating:
      return "Rating";
  }
  return "";
}

bool isNamesField(MetadataField field) {
  return field == MetadataField::artist || field == MetadataField::albumArtist || field == MetadataField::composer ||
         field == MetadataField::conductor || field == MetadataField::lyricist;
}

// Builds on isNamesField, so a new field of names added there becomes a list field here too and is
// then split by valueFromText.
bool isListField(MetadataField field) {
  return isNamesField(field) || field == MetadataField::genres || field == MetadataField::moods;
}

bool isWholeNumberField(MetadataField field) {
  return field == MetadataField::year || field == MetadataField::trackNumber || field == MetadataField::discNumber ||
         field == MetadataField::originalYear || field == MetadataField::bpm;
}

bool isNumberField(MetadataField field) { return isWholeNumberField(field) || field == MetadataField::seriesPart; }

std::string textOf(const kz::MetadataValue& value) {
  struct Visit {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(std::int64_t number) const { return std::to_string(number); }
    std::string operator()(double number) const { return decimal(number); }
    std::string operator()(bool flag) const { return flag ? "true" : "false"; }
    std::string operator()(const std::vector<std::string>& list) const {
      std::string out;
      for (const auto& entry : list) {
        // The separator is turned into a string first, because adding a char to a literal would
        // move the literal's pointer instead of joining text. Two entries "Rock" and "Jazz" give
        // "Rock; Jazz".
        if (!out.empty()) out += std::string(1, info::kListSeparator) + " ";
        out += entry;
      }
      return out;
    }
  };
  return std::visit(Visit{}, value);
}

kz::MetadataValue valueFromText(MetadataField field, const std::string& text) {
  std::string trimmed = base::text::trimmed(text);
  if (isListField(field)) {
    auto entries = info::listEntries(text);
    // A list without entries is returned as none, not as an empty vector, so clearing a list field
    // gives the same value as clearing any other field.
    if (entries.empty()) return std::monostate{};
    return entries;
  }
  if (trimmed.empty()) return std::monostate{};
  if (isWholeNumberField(field)) {
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
    // from_chars stops at the first character it cannot use without reporting an error, so the end
    // must be compared too: "12a" parses as 12 but stops before the "a" and is refused. Too many
    // digits set the error, "-3" parses and fails the sign test, and "007" is accepted as 7.
    if (error != std::errc() || end != trimmed.data() + trimmed.size() || number < 0)
      throw base::UserError(fieldLabel(field) + " takes a whole number, not \u201C" + trimmed + "\u201D.");
    return number;
  }
  if (field == MetadataField::seriesPart) {
    double number = 0;
    auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
    // The floating-point parser also accepts "inf" and "nan", and nan would pass the sign test,
    // hence isfinite. "2.5" is accepted; "2,5" stops at the comma and is refused.
    if (error != std::errc() || end != trimmed.data() + trimmed.size() || !std::isfinite(number) || number < 0)
      throw base::UserError(fieldLabel(field) + " takes a number, not \u201C" + trimmed + "\u201D.");
    return number;
  }
  return trimmed;
}

}  // namespace ui::tag_sheet
