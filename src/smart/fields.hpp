// What a smart playlist's rules are made of: the fields a rule looks at, how each is typed, the operators a rule
// may use on it, and the orders a smart playlist can keep, each with its stored name and its label.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "kz_core/enum_names.hpp"

namespace smart {

/// How a field's value is typed and compared.
enum class SmartKind { text, number, stars, minutes, date };

/// In the order of the editor's field menu.
enum class SmartField {
  artist,
  composer,
  conductor,
  lyricist,
  album,
  title,
  genre,
  mood,
  grouping,
  releaseType,
  recordLabel,
  comment,
  year,
  originalYear,
  bpm,
  rating,
  plays,
  lastPlayed,
  added,
  length,
  format
};

enum class SmartOp { equals, notEquals, contains, lacks, atLeast, atMost, inLast, notInLast, never };

enum class SmartSort {
  random,
  mostPlayed,
  recentlyPlayed,
  leastRecentlyPlayed,
  recentlyAdded,
  topRated,
  artist,
  newest,
  oldest
};

std::string_view labelOf(SmartField field);
std::string_view labelOf(SmartOp op);
std::string_view labelOf(SmartSort sort);
SmartKind kindOf(SmartField field);

/// The operators a field allows, in the order of the editor's operator menu; the first is the one a row takes when
/// it is switched to a field that does not allow its present operator.
std::vector<SmartOp> opsOf(SmartField field);
bool allows(SmartField field, SmartOp op);

}  // namespace smart

template <>
struct kz::EnumNames<smart::SmartField> {
  static constexpr std::array<std::string_view, 21> names = {
      "artist", "composer", "conductor",   "lyricist",    "album",   "title",  "genre",
      "mood",   "grouping", "releaseType", "recordLabel", "comment", "year",   "originalYear",
      "bpm",    "rating",   "plays",       "lastPlayed",  "added",   "length", "format"};
};

template <>
struct kz::EnumNames<smart::SmartOp> {
  static constexpr std::array<std::string_view, 9> names = {"equals", "notEquals", "contains",  "lacks", "atLeast",
                                                            "atMost", "inLast",    "notInLast", "never"};
};

template <>
struct kz::EnumNames<smart::SmartSort> {
  static constexpr std::array<std::string_view, 9> names = {
      "random", "mostPlayed", "recentlyPlayed", "leastRecentlyPlayed", "recentlyAdded", "topRated",
      "artist", "newest",     "oldest"};
};
