// Reading a file's chapters from what libmpv reports: its "chapter-list" as a JSON list, or entry by entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "books/book.hpp"

namespace playback {

/// One chapter as the player lists it: start in seconds and title.
using RawChapter = std::pair<double, std::string>;

/// What a "chapter-list" text holds.
struct ChapterListText {
  /// The text is a JSON list.
  bool isList = false;
  /// Its chapters; none when an element is no map with a numeric "time".
  std::optional<std::vector<RawChapter>> chapters;
};
ChapterListText jsonList(std::string_view text);

/// The chapters of one file: starts rounded to whole microseconds, titles trimmed ("Chapter n" when blank, n
/// counting from 1 in the order given), sorted by start, and the first starting at zero.
std::vector<books::Chapter> chaptersOf(int file, const std::vector<RawChapter>& raw);

}  // namespace playback
