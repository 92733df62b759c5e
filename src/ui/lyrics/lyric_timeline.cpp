/*
 * Turns synced lines into timed rows and finds the rows playing at a position: rowsOf builds the
 * list, indexAt gives the first row of the current group and groupEnd its last.
 */
#include "ui/lyrics/lyric_timeline.hpp"

#include <algorithm>
#include <optional>

#include "base/text.hpp"

namespace ui::lyrics {

namespace {

Micros startOf(const kz::LyricLine& line) { return line.start ? Micros(*line.start) : Micros{0}; }

}  // namespace

double TimedRow::progress(Micros position) const {
  const auto span = end - start;
  // Also keeps the division from a zero span. A row from 10 s to 14 s gives 0.25 at 11 s.
  if (span < Micros{1}) return 1;
  return std::clamp(static_cast<double>((position - start).count()) / static_cast<double>(span.count()), 0.0, 1.0);
}

std::vector<TimedRow> rowsOf(const kz::Lyrics& lyrics, Micros duration) {
  const auto& lines = lyrics->lines;
  std::vector<TimedRow> rows;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Micros start = startOf(lines[i]);
    std::optional<Micros> next;
    if (i + 1 < lines.size() && lines[i + 1].start) next = Micros(*lines[i + 1].start);
    // The last line runs to the track's end, or for 5 s when the length is zero or already passed.
    const Micros end = next ? *next : start < duration ? duration : start + kLastLine;
    auto text = std::string(base::text::trim(lines[i].text));
    if (!text.empty()) {
      rows.push_back({std::move(text), start, end});
      // Lines at 10 s and 30 s give a row from 10 to 30 s and a gap from 14 to 30 s, which
      // overlap.
      if (next && *next - start > kLongPause) rows.push_back({"", start + kLineHold, *next});
      continue;
    }
    if (next && *next <= start) continue;
    if (!rows.empty() && rows.back().gap()) {
      rows.back().end = end;
    } else {
      rows.push_back({"", start, end});
    }
  }
  return rows;
}

int indexAt(const std::vector<TimedRow>& rows, Micros position) {
  // The first row that starts after the position; the one before it is the latest that has started.
  const auto after =
      std::upper_bound(rows.begin(), rows.end(), position, [](Micros p, const TimedRow& row) { return p < row.start; });
  if (after == rows.begin()) return -1;
  // With starts 0, 5, 5, 9 s and position 6 s, index is 2 and steps back to 1; groupEnd(1) is 2.
  int index = static_cast<int>(after - rows.begin()) - 1;
  while (index > 0 && rows[index - 1].start == rows[index].start) --index;
  return index;
}

int groupEnd(const std::vector<TimedRow>& rows, int index) {
  if (index < 0) return -1;
  int last = index;
  while (last + 1 < static_cast<int>(rows.size()) && rows[last + 1].start == rows[index].start) ++last;
  return last;
}

}  // namespace ui::lyrics
