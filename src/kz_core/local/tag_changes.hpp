// The changes to write into one audio file's tags, field by field: a field that is not set leaves the file's value
// alone, and each field has a value that removes the item. The JSON form is shared with the own server's protocol.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.hpp"

namespace kz::local {

using CoverBytes = std::vector<std::uint8_t>;

/// An immutable value once made; `then` merges a later record over an earlier one.
struct TagChanges {
  std::optional<std::string> title;
  std::optional<std::string> album;
  std::optional<std::string> artist;
  std::optional<std::vector<std::string>> artists;  ///< fewer than two names removes the multi-name items
  std::optional<std::string> albumArtist;
  std::optional<std::vector<std::string>> albumArtists;
  std::optional<bool> compilation;                    ///< false removes the flag
  std::optional<int> trackNumber;                     ///< 0 or less removes the number and its total
  std::optional<int> discNumber;                      ///< 0 or less removes the number and its total
  std::optional<int> year;                            ///< 0 or less removes the date
  std::optional<std::vector<std::string>> genres;     ///< an empty list removes them
  std::optional<std::vector<std::string>> composers;  ///< an empty list removes them
  std::optional<std::string> narrator;    ///< written as the composer when `composers` is not set; blank removes
  std::optional<std::string> series;      ///< blank removes
  std::optional<std::string> seriesPart;  ///< blank removes
  std::optional<std::vector<std::string>> conductors;
  std::optional<std::vector<std::string>> lyricists;
  std::optional<std::string> grouping;
  std::optional<std::string> discSubtitle;
  std::optional<int> originalYear;  ///< 0 or less removes
  std::optional<std::vector<std::string>> moods;
  std::optional<std::string> comment;
  std::optional<int> bpm;  ///< 0 or less removes
  std::optional<std::string> releaseType;
  std::optional<std::string> label;
  std::optional<CoverBytes> cover;  ///< a new front cover; never in the JSON form
  bool removeCover = false;         ///< remove every embedded picture

  friend bool operator==(const TagChanges&, const TagChanges&) = default;

  /// True when nothing is set and no cover changes.
  bool isEmpty() const;
  /// The names to write as composers: `composers`, else the narrator, through `splitNames`; none when neither.
  std::optional<std::vector<std::string>> composerNames() const;
  /// Each field from `later` where it sets one, else from this record; see the pairings in the source.
  TagChanges then(const TagChanges& later) const;

  /// Exactly the set fields, in the fixed key order, and "removeCover": true only when it is true.
  base::Json toJson() const;
  /// The inverse; a value of another type fails the whole read with `RecordError`.
  static TagChanges fromJson(const base::Json& json, std::optional<CoverBytes> cover = std::nullopt);
};

}  // namespace kz::local
