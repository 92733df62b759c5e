// Reading lyrics text: LRC with time stamps, or plain lines.
#include <algorithm>
#include <charconv>
#include <cstdint>

#include "base/text.hpp"
#include "kz_core/lyrics.hpp"
#include "kz_core/lyrics_text.hpp"

namespace kz {
namespace {

using std::chrono::milliseconds;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// Reads "mm:ss", "mm:ss.xx" or "mm:ss.xxx" at `at`, followed by `close`; on success moves `at` past `close`.
std::optional<milliseconds> readStamp(std::string_view line, std::size_t& at, char close) {
  // Works on a copy of the position, so that a failed read leaves `at` where it was and the caller
  // can treat the text as plain.
  std::size_t i = at;
  // Takes at most `most` digits and leaves the rest to fail the next check: in "1:234]" the
  // seconds are 23, and the 4 is not the closing bracket.
  auto digits = [&](std::size_t most) {
    std::size_t from = i;
    while (i < line.size() && isDigit(line[i]) && i - from < most) ++i;
    return line.substr(from, i - from);
  };
  auto number = [](std::string_view text) {
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  };
  auto minutes = digits(5);
  if (minutes.empty() || i >= line.size() || line[i] != ':') return std::nullopt;
  ++i;
  auto seconds = digits(2);
  if (seconds.empty() || number(seconds) >= 60) return std::nullopt;
  std::int64_t fraction = 0;
  if (i < line.size() && line[i] == '.') {
    ++i;
    auto part = digits(3);
    if (part.empty()) return std::nullopt;
    fraction = number(part);
    // Scales the fraction to milliseconds by its number of digits: ".5" becomes 500 and ".25"
    // becomes 250.
    for (std::size_t n = part.size(); n < 3; ++n) fraction *= 10;
  }
  if (i >= line.size() || line[i] != close) return std::nullopt;
  at = i + 1;
  // "01:02.5" gives (1 * 60 + 2) * 1000 + 500 = 62500 ms.
  return milliseconds((number(minutes) * 60 + number(seconds)) * 1000 + fraction);
}

/// The text with every word stamp <mm:ss.xx> taken out.
std::string withoutWordStamps(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '<') {
      std::size_t at = i + 1;
      // A '<' that opens no valid stamp is kept as text, as in "I <3 you".
      if (readStamp(text, at, '>')) {
        i = at;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

/// The value of an [offset:±n] header line, in milliseconds.
std::optional<std::int64_t> offsetOf(std::string_view line) {
  constexpr std::string_view kHeader = "[offset:";
  if (line.size() < kHeader.size() + 1 || line.back() != ']') return std::nullopt;
  if (base::text::toLower(line.substr(0, kHeader.size())) != kHeader) return std::nullopt;
  auto value = base::text::trim(line.substr(kHeader.size(), line.size() - kHeader.size() - 1));
  // std::from_chars reads a minus sign but not a plus, so the plus is taken off first.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  std::int64_t offset = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), offset);
  // The whole value must be a number; "12x" makes the line no offset header.
  if (value.empty() || error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  // Held within 10^10 ms, past the latest stamp (99999 minutes), so that moving a line cannot overflow.
  constexpr std::int64_t kMost = 10'000'000'000;
  return std::clamp(offset, -kMost, kMost);
}

}  // namespace

std::optional<Lyrics> parseLyrics(std::string_view text, LyricsSource source) {
  const auto lines = lyricsLines(text);

  std::vector<TimedLine> stamped;
  std::int64_t offset = 0;
  for (const auto& raw : lines) {
    const auto line = base::text::trim(raw);
    if (auto value = offsetOf(line)) {
      // Only kept here and applied after the loop, so a header also moves the lines above it. The
      // last header wins.
      offset = *value;
      continue;
    }
    std::vector<milliseconds> starts;
    std::size_t at = 0;
    for (;;) {
      std::size_t probe = at;
      while (probe < line.size() && (line[probe] == ' ' || line[probe] == '\t')) ++probe;
      if (probe >= line.size() || line[probe] != '[') break;
      std::size_t next = probe + 1;
      auto start = readStamp(line, next, ']');
      if (!start) break;
      starts.push_back(*start);
      // Moves only past accepted stamps. "[00:10][00:20]la" gives two starts with the text "la",
      // while "[00:10][x] la" keeps "[x] la" as its text.
      at = next;
    }
    if (starts.empty()) continue;
    const std::string words(base::text::trim(withoutWordStamps(line.substr(at))));
    for (auto start : starts) stamped.push_back({start, words});
  }

  if (!stamped.empty()) {
    if (std::all_of(stamped.begin(), stamped.end(), [](const TimedLine& line) { return line.text.empty(); }))
      return std::nullopt;
    // A start of 1000 with an offset of 1500 becomes 0; a start of 10000 with an offset of -500
    // becomes 10500.
    for (auto& line : stamped) line.start = std::max(milliseconds(0), line.start - milliseconds(offset));
    return syncedLyrics(std::move(stamped), source);
  }

  auto first =
      std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return !base::text::trim(l).empty(); });
  if (first == lines.end()) return std::nullopt;
  auto last =
      std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) { return !base::text::trim(l).empty(); });
  LyricsData data{.synced = false, .source = source};
  // last.base() points one past the last line that is not blank, so that line is included. Blank
  // lines in between stay, and lines are copied untrimmed.
  for (auto it = first; it != last.base(); ++it) data.lines.push_back({*it, std::nullopt});
  return Lyrics(std::move(data));
}

}  // namespace kz
