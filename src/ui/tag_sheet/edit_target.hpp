// What the editors edit: one item (a track, an album or an artist) with its id, its library and the current value
// of each field it can carry, and the text forms those values take in the editors' controllers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/metadata_edit.hpp"
#include "kz_core/track.hpp"

namespace ui::tag_sheet {

struct EditTarget {
  kz::ItemKind kind = kz::ItemKind::track;
  std::string id;
  std::string libraryId;
  /// The current values; a field the item does not carry is absent.
  kz::MetadataChanges values;
  std::optional<double> rating;
  /// The item's picture and, for an artist, its background (image ids for `imageUri`).
  std::optional<std::string> picture;
  std::optional<std::string> background;
  std::vector<std::string> genres;
  std::optional<kz::Track> track;
  std::optional<kz::Album> album;
  std::optional<kz::Artist> artist;

  static EditTarget of(const kz::Track& track);
  static EditTarget of(const kz::Album& album);
  static EditTarget of(const kz::Artist& artist);
};

/// The field's name as the editors show it ("Title", "Album artist", "Track").
std::string fieldLabel(kz::MetadataField field);
/// Fields whose value is a list of entries (people, genres, moods).
bool isListField(kz::MetadataField field);
/// Fields whose value is a whole number; the series part is a number too, with a fraction allowed.
bool isWholeNumberField(kz::MetadataField field);
bool isNumberField(kz::MetadataField field);
/// Fields of people's names (compared and split as names).
bool isNamesField(kz::MetadataField field);

/// A value as a controller holds it: lists joined by "; ", numbers in decimal, none as the empty text.
std::string textOf(const kz::MetadataValue& value);

/// What the text means for the field: none for a blank text, a number for a number field, the entries for a list
/// field, else the trimmed text. Text that is no number in a number field fails with a plain sentence.
kz::MetadataValue valueFromText(kz::MetadataField field, const std::string& text);

}  // namespace ui::tag_sheet
