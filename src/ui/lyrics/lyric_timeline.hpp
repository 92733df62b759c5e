// The rows of synced lyrics against the track's time: one row for each sung line and one for each long pause
// (an instrumental gap), and the search for the group of rows that plays at a position. Pure functions.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "kz_core/lyrics.hpp"

namespace ui::lyrics {

using Micros = std::chrono::microseconds;

/// A pause between two lines longer than this gets a gap row of its own.
inline constexpr Micros kLongPause = std::chrono::seconds(8);
/// How long a line stays lit before the gap row after it starts.
inline constexpr Micros kLineHold = std::chrono::seconds(4);
/// How long the last line lasts when the track's length is unknown.
inline constexpr Micros kLastLine = std::chrono::seconds(5);

struct TimedRow {
  /// The line's text, trimmed; empty for a gap.
  std::string text;
  Micros start{0};
  Micros end{0};

  bool gap() const { return text.empty(); }
  /// How far `position` is through the row, 0 to 1 (1 for a row of no length).
  double progress(Micros position) const;

  friend bool operator==(const TimedRow&, const TimedRow&) = default;
};

/// The rows of the lines in order; `duration` is the track's length, zero when unknown. Blank lines become gaps
/// (one for several in a row), a blank line at the same time as the next line is dropped, and a line followed by
/// a pause of more than 8 s hands over to a gap 4 s after it starts.
std::vector<TimedRow> rowsOf(const kz::Lyrics& lyrics, Micros duration);

/// The first row of the group playing at `position` (the rows sharing the latest start at or before it), or -1
/// before the first row. Starts must not decrease along the rows.
int indexAt(const std::vector<TimedRow>& rows, Micros position);

/// The last row of the group that starts at row `index`, or -1 for -1.
int groupEnd(const std::vector<TimedRow>& rows, int index);

}  // namespace ui::lyrics
