/*
 * Turns a player's chapter list into the book's chapters in two steps: jsonList parses the text
 * into raw times in seconds and titles, and chaptersOf sorts and names them for one file. The
 * parser's result separates text that is no list from a list with an unusable entry, which leaves
 * chapters unset.
 */
#include "playback/chapter_list.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/text.hpp"

namespace playback {

ChapterListText jsonList(std::string_view text) {
  ChapterListText out;
  const auto json = base::json::tryParse(text);
  if (!json || !json->is_array()) return out;
  out.isList = true;
  std::vector<RawChapter> chapters;
  for (const auto& item : *json) {
    const auto* time = item.is_object() ? base::json::find(item, "time") : nullptr;
    // One entry without a numeric time rejects the whole list; out already says that it was a
    // list.
    if (!time || !time->is_number()) return out;
    std::string title;
    if (const auto* value = base::json::find(item, "title"); value && !value->is_null())
      title = value->is_string() ? value->get<std::string>() : base::json::dump(*value);
    chapters.emplace_back(time->get<double>(), std::move(title));
  }
  out.chapters = std::move(chapters);
  return out;
}

std::vector<books::Chapter> chaptersOf(int file, const std::vector<RawChapter>& raw) {
  // By start, and in the given order at equal starts.
  std::vector<std::pair<books::Micros, std::size_t>> order;
  order.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i)
    order.emplace_back(books::Micros(static_cast<std::int64_t>(std::llround(raw[i].first * 1e6))), i);
  std::sort(order.begin(), order.end());
  std::vector<books::Chapter> out;
  for (const auto& [start, i] : order) {
    const auto trimmed = base::text::trim(raw[i].second);
    out.push_back(books::Chapter{.file = file,
                                 .start = start,
                                 .title = trimmed.empty() ? fmt::format("Chapter {}", i + 1) : std::string(trimmed)});
  }
  // The earliest chapter is stretched back to 0, so no position in the file comes before its first
  // chapter.
  if (!out.empty()) out.front().start = books::Micros(0);
  return out;
}

}  // namespace playback
