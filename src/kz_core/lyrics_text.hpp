// What the lyrics readers share: splitting a text into lines and ordering timed lines. Used only inside kz_core.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "kz_core/lyrics.hpp"

namespace kz {

/// A line with its start, as a reader found it.
struct TimedLine {
  std::chrono::milliseconds start;
  std::string text;
};

/// Synced lyrics of the lines ordered by start; lines with equal starts keep the order they were found in.
Lyrics syncedLyrics(std::vector<TimedLine> lines, LyricsSource source);

/// The lines of a lyrics text without a leading byte-order mark, split at "\n", "\r\n" and "\r".
std::vector<std::string> lyricsLines(std::string_view text);

}  // namespace kz
