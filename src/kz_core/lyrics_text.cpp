/*
 * Holds the two steps the lyrics readers share: cutting a text into lines, and turning timed lines
 * into ordered, synced Lyrics.
 */
#include "kz_core/lyrics_text.hpp"

#include <algorithm>
#include <numeric>

namespace kz {

std::vector<std::string> lyricsLines(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      // Skips the second half of "\r\n", which would otherwise add an empty line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // Runs even without a final break, so empty text gives one empty line.
  lines.push_back(std::move(line));
  return lines;
}

Lyrics syncedLyrics(std::vector<TimedLine> lines, LyricsSource source) {
  // Sorting positions with the position as the tie-break keeps the reader's order among equal starts.
  std::vector<std::size_t> order(lines.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return lines[a].start != lines[b].start ? lines[a].start < lines[b].start : a < b;
  });
  LyricsData data{.synced = true, .source = source};
  data.lines.reserve(lines.size());
  // Each position occurs once in `order`, so no text is moved twice.
  for (auto at : order) data.lines.push_back({std::move(lines[at].text), lines[at].start});
  return Lyrics(std::move(data));
}

}  // namespace kz
