// Reading SubRip (.srt) subtitle files as synced lyrics.
#include <charconv>
#include <cstdint>

#include "base/text.hpp"
#include "kz_core/lyrics.hpp"
#include "kz_core/lyrics_text.hpp"

namespace kz {
namespace {

using std::chrono::milliseconds;

/// Reads "hh:mm:ss,mmm" (or with "." before the milliseconds) from the start of `text`.
std::optional<milliseconds> readTime(std::string_view text) {
  std::int64_t parts[4] = {0, 0, 0, 0};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  const char separators[3] = {':', ':', ','};
  for (int i = 0; i < 4; ++i) {
    auto [next, error] = std::from_chars(at, end, parts[i]);
    if (error != std::errc() || next == at || parts[i] < 0) return std::nullopt;
    at = next;
    if (i == 3) break;
    if (at == end) return std::nullopt;
    const bool fits = *at == separators[i] || (i == 2 && *at == '.');
    if (!fits) return std::nullopt;
    ++at;
  }
  // Files write two digits of hours; many more would overflow the milliseconds.
  if (parts[0] > 99'999 || parts[1] >= 60 || parts[2] >= 60 || parts[3] >= 1000) return std::nullopt;
  return milliseconds(((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000 + parts[3]);
}

/// The start of a cue's timing line "start --> end", or none when the line is not one.
std::optional<milliseconds> cueStart(std::string_view line) {
  auto arrow = line.find("-->");
  if (arrow == std::string_view::npos) return std::nullopt;
  if (!readTime(base::text::trim(line.substr(arrow + 3)))) return std::nullopt;
  return readTime(base::text::trim(line.substr(0, arrow)));
}

}  // namespace

std::optional<Lyrics> parseSrt(std::string_view text, LyricsSource source) {
  std::vector<TimedLine> cues;
  std::optional<TimedLine> open;
  auto close = [&] {
    if (open) cues.push_back(std::move(*open));
    open.reset();
  };
  const auto lines = lyricsLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto line = base::text::trim(lines[i]);
    if (auto start = cueStart(line)) {
      close();
      open = TimedLine{*start, {}};
    } else if (line.empty() || (i + 1 < lines.size() && cueStart(base::text::trim(lines[i + 1])))) {
      close();  // a blank line, or the number before a cue's timing line
    } else if (open) {
      if (!open->text.empty()) open->text += '\n';
      open->text += line;
    }
  }
  close();
  if (cues.empty()) return std::nullopt;
  return syncedLyrics(std::move(cues), source);
}

}  // namespace kz
