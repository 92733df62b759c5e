// Lyrics of a track: lines with optional start times, where they came from, and how they are read from text.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kz_core/enum_names.hpp"
#include "kz_core/record.hpp"

namespace kz {

/// Where lyrics came from, in this order of the lookup.
enum class LyricsSource { user, sidecar, embedded, server, online };

template <>
struct EnumNames<LyricsSource> {
  static constexpr std::array<std::string_view, 5> names = {"user", "sidecar", "embedded", "server", "online"};
};

/// One line; `start` is the time from the track's start, none in unsynced lyrics.
struct LyricLine {
  std::string text;
  std::optional<std::chrono::milliseconds> start;

  friend bool operator==(const LyricLine&, const LyricLine&) = default;
};

struct LyricsData {
  std::vector<LyricLine> lines;
  bool synced = false;  ///< the lines carry start times
  LyricsSource source = LyricsSource::embedded;
  bool instrumental = false;
  std::optional<std::string> language;  ///< a language code
  std::optional<std::string> provider;  ///< the lyrics service a server says it took them from
  std::vector<std::string> credits;     ///< short credit lines a server gives ("Written by ...")

  friend bool operator==(const LyricsData&, const LyricsData&) = default;
};

/// Lyrics: a shared handle to immutable `LyricsData` (see `Record`).
class Lyrics : public Record<Lyrics, LyricsData> {
 public:
  using Record::Record;
};

/// Reads lyrics text. A leading byte-order mark is dropped. When any line starts with an LRC time stamp
/// ([mm:ss], [mm:ss.xx] or [mm:ss.xxx]) the result is synced: one line per stamp (several stamps before one
/// text give several lines), word stamps (<mm:ss.xx>) removed, the [offset:] header applied in milliseconds
/// (a positive offset shows the lines sooner; starts below zero become zero), other header tags and unstamped
/// lines skipped, lines ordered by start and, for equal starts, by their place in the text; none when every
/// stamped line is empty. Otherwise the result is plain: one line per text line without the blank lines at
/// either end; none when the text is blank. The instrumental flag is never set. Never fails.
std::optional<Lyrics> parseLyrics(std::string_view text, LyricsSource source);

/// Reads a SubRip (.srt) text: each cue's start time and its text lines (joined by a line break) make one
/// synced line, in order of start. None when the text holds no cue. Never fails.
std::optional<Lyrics> parseSrt(std::string_view text, LyricsSource source);

/// The text of a lyrics file's bytes: by a UTF-8 byte-order mark, a UTF-16 little- or big-endian byte-order
/// mark, as strict UTF-8, else through the Windows-1252 table. Damaged sequences after a byte-order mark
/// become U+FFFD. Never fails.
std::string decodeLyricsBytes(std::string_view bytes);

/// True when both codes name the same language; two- and three-letter ISO 639 codes (also the bibliographic
/// forms, and with a region such as "en-GB") are compared after mapping. A missing code is never the same.
bool sameLanguage(std::optional<std::string_view> a, std::optional<std::string_view> b);

}  // namespace kz
