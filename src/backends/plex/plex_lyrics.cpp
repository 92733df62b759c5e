/*
 * Picks the lyrics stream of a track and turns its text into lyrics. The start of the text decides
 * the reader: an HTML page gives nothing, XML and JSON are read into one common form, and the
 * rest, including text that opens with a brace but does not parse, goes to kz::parseLyrics. The
 * common form then passes through one step that decides whether the lines are synced, sorts or
 * trims them and adds credits. The stream's JSON serves there only to name the origin. The
 * compiled patterns are the only shared state.
 */
#include "backends/plex/plex_lyrics.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <glib.h>

#include "backends/remote/loose.hpp"
#include "backends/remote/stable_order.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace backends::plex {
namespace {

using base::Json;
using remote::member;

constexpr const char* kLocalMedia = "com.plexapp.agents.localmedia";
constexpr const char* kLyricFind = "com.plexapp.agents.lyricfind";

// What the XML and JSON readers both produce. `timed` is none when the document does not say, and
// lyricsOf then treats it like true.
struct Found {
  std::string provider;
  std::optional<bool> timed;
  std::string by;
  std::string author;
  std::vector<kz::LyricLine> lines;
};

/// One compiled pattern, kept for the run. GRegex is safe to share across threads once made.
class Pattern {
 public:
  Pattern(const char* pattern, GRegexCompileFlags flags)
      : regex_(g_regex_new(pattern, GRegexCompileFlags(flags | G_REGEX_OPTIMIZE), GRegexMatchFlags(0), nullptr)) {}
  ~Pattern() { g_regex_unref(regex_); }
  // A copy would release the same regex twice.
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  GRegex* get() const { return regex_; }

 private:
  GRegex* regex_;
};

// Like the other patterns, compiled at first use; a function-local static is initialised once even
// when threads race to it.
const Pattern& pagePattern() {
  static const Pattern pattern(R"re(^<(?:!doctype\s+html|html)\b)re", G_REGEX_CASELESS);
  return pattern;
}
// Anchored, so a match must begin exactly at the offset tagsIn passes. Group 1 is the slash of a
// closing tag, 2 the name, 3 the attribute text, 4 the slash of a self-closing tag. Quoted values
// may contain angle brackets.
const Pattern& tagPattern() {
  static const Pattern pattern(R"re(<(/?)([\w.:-]+)((?:\s+[\w.:-]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(/?)>)re",
                               G_REGEX_ANCHORED);
  return pattern;
}
const Pattern& attributePattern() {
  static const Pattern pattern(R"re(([\w.:-]+)\s*=\s*(?:"([^"]*)"|'([^']*)'))re", GRegexCompileFlags(0));
  return pattern;
}
const Pattern& entityPattern() {
  static const Pattern pattern(R"re(&(?:#x([0-9a-fA-F]+)|#(\d+)|(amp|lt|gt|quot|apos));)re", GRegexCompileFlags(0));
  return pattern;
}

std::string group(const GMatchInfo* info, int index) {
  gchar* text = g_match_info_fetch(info, index);
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

// Works in a single pass, so a replacement is not decoded again: "&amp;lt;" becomes "&lt;". Names
// outside the five known ones and numbers that are no valid code point stay as written.
std::string decodeEntities(const std::string& value) {
  std::string out;
  GMatchInfo* info = nullptr;
  std::size_t done = 0;
  g_regex_match(entityPattern().get(), value.c_str(), GRegexMatchFlags(0), &info);
  while (g_match_info_matches(info)) {
    gint start = 0;
    gint end = 0;
    g_match_info_fetch_pos(info, 0, &start, &end);
    out.append(value, done, std::size_t(start) - done);
    const auto hex = group(info, 1);
    const auto decimal = group(info, 2);
    const auto named = group(info, 3);
    std::string replaced = value.substr(std::size_t(start), std::size_t(end - start));
    if (!named.empty()) {
      static const std::map<std::string, std::string> kNamed = {
          {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
      replaced = kNamed.at(named);
    } else {
      const auto digits = !hex.empty() ? hex : decimal;
      // More than eight digits, leading zeros included, give a value one above the last code
      // point, which the check below rejects. "&#x41;" gives 65 and becomes "A".
      const unsigned long long point =
          digits.size() > 8 ? 0x110000ULL : std::strtoull(digits.c_str(), nullptr, !hex.empty() ? 16 : 10);
      // Zero, surrogates and values out of range keep the entity's own text, since a surrogate
      // would make the UTF-8 invalid.
      if (point >= 1 && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF)) {
        replaced.clear();
        base::text::appendUtf8(replaced, char32_t(point));
      }
    }
    out += replaced;
    done = std::size_t(end);
    g_match_info_next(info, nullptr);
  }
  g_match_info_free(info);
  out.append(value, done);
  return out;
}

std::map<std::string, std::string> attributesOf(const std::string& text) {
  std::map<std::string, std::string> out;
  GMatchInfo* info = nullptr;
  g_regex_match(attributePattern().get(), text.c_str(), GRegexMatchFlags(0), &info);
  while (g_match_info_matches(info)) {
    gint start = -1;
    gint end = -1;
    g_match_info_fetch_pos(info, 2, &start, &end);
    // A position of -1 marks a group that took no part in the match, so a start here means the
    // value stood in double quotes.
    const auto value = start >= 0 ? group(info, 2) : group(info, 3);
    // A name given twice keeps its last value.
    out[group(info, 1)] = decodeEntities(value);
    g_match_info_next(info, nullptr);
  }
  g_match_info_free(info);
  return out;
}

struct Tag {
  bool closing = false;
  std::string name;
  // Kept as matched, with entities still encoded until attributesOf reads it.
  std::string attributes;
  bool selfClosing = false;
};

/// The tags of a document in order, comments and CDATA sections skipped while they are closed.
std::vector<Tag> tagsIn(const std::string& text) {
  std::vector<Tag> out;
  // Cleared at the first opening without an end: no later opening can have one either, so
  // searching again would only rescan the rest. From then on such an opening is passed over like
  // any stray bracket and the tags behind it are read.
  bool comments = true;
  bool cdata = true;
  std::size_t at = text.find('<');
  while (at != std::string::npos) {
    if (comments && text.compare(at, 4, "<!--") == 0) {
      const auto end = text.find("-->", at + 4);
      if (end != std::string::npos) {
        at = text.find('<', end + 3);
        continue;
      }
      comments = false;
    }
    if (cdata && text.compare(at, 9, "<![CDATA[") == 0) {
      const auto end = text.find("]]>", at + 9);
      if (end != std::string::npos) {
        at = text.find('<', end + 3);
        continue;
      }
      cdata = false;
    }
    GMatchInfo* info = nullptr;
    std::size_t next = at + 1;
    // Matches on the whole text with an offset, so the positions returned count from the start of
    // the document.
    if (g_regex_match_full(tagPattern().get(), text.c_str(), gssize(text.size()), gint(at), GRegexMatchFlags(0), &info,
                           nullptr)) {
      gint start = 0;
      gint end = 0;
      g_match_info_fetch_pos(info, 0, &start, &end);
      out.push_back({!group(info, 1).empty(), group(info, 2), group(info, 3), !group(info, 4).empty()});
      next = std::size_t(end);
    }
    g_match_info_free(info);
    at = text.find('<', next);
  }
  return out;
}

// Any other word counts as not said, the same as a missing value.
std::optional<bool> flagOf(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const auto lower = base::text::asciiLower(*value);
  if (lower == "1" || lower == "true") return true;
  if (lower == "0" || lower == "false") return false;
  return std::nullopt;
}

// Rounds to whole milliseconds and lifts negative times to zero: 1234.5 gives 1235 and -20 gives
// 0.
std::optional<std::chrono::milliseconds> timeOf(std::optional<double> ms) {
  if (!ms || !std::isfinite(*ms)) return std::nullopt;
  return std::chrono::milliseconds(std::max<std::int64_t>(0, std::llround(*ms)));
}

std::optional<double> startOf(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return remote::number(value);
  return std::nullopt;
}

// Walks the flat list of tags while `line` holds the Line now open, to which each Span's `text`
// attribute is added. A Line with startOffset 1200 and the Spans "Hel" and "lo" becomes "Hello" at
// 1200 ms. `finish` does nothing without an open line, so it also serves a Line that was never
// closed, whether another Line or the end of the text follows.
Found readXml(const std::string& text) {
  Found out;
  std::optional<std::pair<std::string, std::optional<std::chrono::milliseconds>>> line;
  auto finish = [&] {
    if (line) out.lines.push_back({line->first, line->second});
    line.reset();
  };
  for (const auto& tag : tagsIn(text)) {
    if (tag.closing) {
      if (tag.name == "Line") finish();
      // Whatever follows the first closing Lyrics tag is ignored.
      if (tag.name == "Lyrics") break;
      continue;
    }
    if (tag.name == "Lyrics") {
      auto attributes = attributesOf(tag.attributes);
      out.provider = attributes["provider"];
      out.by = attributes["by"];
      out.author = attributes["author"];
      out.timed = attributes.contains("timed") ? flagOf(attributes["timed"]) : std::nullopt;
    } else if (tag.name == "Line") {
      finish();
      const auto attributes = attributesOf(tag.attributes);
      const auto start = attributes.find("startOffset");
      line.emplace("", start == attributes.end() ? std::nullopt : timeOf(remote::number(Json(start->second))));
      // No closing tag will come, so the empty line is stored now; otherwise a Span behind it
      // would be added to it.
      if (tag.selfClosing) finish();
    } else if (tag.name == "Span" && line) {
      const auto attributes = attributesOf(tag.attributes);
      const auto span = attributes.find("text");
      if (span != attributes.end()) line->first += span->second;
    }
  }
  finish();
  return out;
}

// None only when the text is not JSON, which lets plexLyrics try it as plain text. JSON without
// lyrics gives an empty result instead, so that its source is not shown as lyrics.
std::optional<Found> readJson(const std::string& text) {
  const auto decoded = base::json::tryParse(text);
  if (!decoded) return std::nullopt;
  Found out;
  const auto top = remote::firstObject(*decoded);
  const auto container = top ? remote::firstObject(member(*top, "MediaContainer")) : std::nullopt;
  const auto lyrics = container ? remote::firstObject(member(*container, "Lyrics")) : std::nullopt;
  if (!lyrics) return out;
  out.provider = base::json::str(*lyrics, "provider").value_or("");
  const auto& timed = member(*lyrics, "timed");
  out.timed =
      timed.is_null() ? std::nullopt : flagOf(timed.is_string() ? timed.get<std::string>() : base::json::dump(timed));
  out.by = base::json::str(*lyrics, "by").value_or("");
  out.author = base::json::str(*lyrics, "author").value_or("");
  for (const auto& line : remote::objects(member(*lyrics, "Line"))) {
    std::string spans;
    for (const auto& span : remote::objects(member(line, "Span"))) spans += base::json::str(span, "text").value_or("");
    out.lines.push_back({std::move(spans), timeOf(startOf(member(line, "startOffset")))});
  }
  return out;
}

std::optional<std::string> formatOf(const Json& stream) {
  for (const auto* format : {"lrc", "txt"})
    if (member(stream, "codec") == Json(format) || member(stream, "format") == Json(format)) return std::string(format);
  return std::nullopt;
}

// The document's own provider goes before the stream's. An unknown provider, or a local one
// without a known format, gives none.
std::optional<std::string> originOf(const Json& stream, const std::string& foundProvider) {
  const auto provider = !foundProvider.empty() ? foundProvider : base::json::str(stream, "provider").value_or("");
  if (provider == kLyricFind) return "LyricFind";
  if (provider == kLocalMedia) {
    const auto format = formatOf(stream);
    if (format == "lrc") return "a .lrc file";
    if (format == "txt") return "a text file";
  }
  return std::nullopt;
}

void withoutEmptyEnd(std::vector<kz::LyricLine>& lines) {
  while (!lines.empty() && base::text::isBlank(lines.back().text)) lines.pop_back();
}

// Removes closing lines that equal a notice, but only when they are the whole text or a blank line
// sets them apart; otherwise they may be sung words. With the notice "X", the lines "la", "", "X"
// lose the last one, while "la", "X" stay. Blank lines at the end must be gone already, as one
// would stop the count at once.
void withoutNotices(std::vector<kz::LyricLine>& lines, const std::set<std::string>& notices) {
  std::size_t start = lines.size();
  while (start > 0 && notices.contains(std::string(base::text::trim(lines[start - 1].text)))) --start;
  if (start == lines.size()) return;
  if (start == 0 || base::text::isBlank(lines[start - 1].text)) lines.resize(start);
}

std::optional<kz::Lyrics> lyricsOf(Found found, const Json& stream) {
  std::set<std::int64_t> starts;
  std::size_t timedLines = 0;
  for (const auto& line : found.lines)
    if (line.start) {
      starts.insert(line.start->count());
      ++timedLines;
    }
  // Two different starts make the lyrics synced whatever `timed` says; a single timed line does so
  // unless `timed` is false. Three lines all at 0 are one start and three timed lines, so they are
  // shown as plain text.
  const bool synced = starts.size() >= 2 || (timedLines == 1 && found.timed != false);
  std::vector<kz::LyricLine> lines;
  if (synced) {
    // Lines without a start are dropped here, which is what allows the sort below to dereference
    // each start.
    for (const auto& line : found.lines)
      if (line.start) lines.push_back({std::string(base::text::trim(line.text)), line.start});
    // Stable, so lines with the same start keep the document's order.
    lines = remote::stableSorted(std::move(lines), [](const auto& a, const auto& b) { return *a.start < *b.start; });
    withoutEmptyEnd(lines);
  } else {
    for (const auto& line : found.lines) lines.push_back({line.text, std::nullopt});
    withoutEmptyEnd(lines);
    std::set<std::string> notices;
    for (const auto& notice : {found.by, found.author})
      if (!base::text::isBlank(notice)) notices.insert(std::string(base::text::trim(notice)));
    withoutNotices(lines, notices);
    // A second time, for the blank line that separated the removed notices.
    withoutEmptyEnd(lines);
    const auto first =
        std::find_if(lines.begin(), lines.end(), [](const auto& line) { return !base::text::isBlank(line.text); });
    lines.erase(lines.begin(), first);
  }
  // Reached also when the text held nothing but blank lines and notices.
  if (lines.empty()) return std::nullopt;
  kz::LyricsData data{.lines = std::move(lines), .synced = synced, .source = kz::LyricsSource::server};
  data.provider = originOf(stream, found.provider);
  if (!base::text::isBlank(found.by)) data.credits.emplace_back(base::text::trim(found.by));
  if (!base::text::isBlank(found.author))
    data.credits.push_back("Written by " + std::string(base::text::trim(found.author)));
  return kz::Lyrics(std::move(data));
}

}  // namespace

// Prefers lrc to other formats, and local media to other providers within each: ranks 0 and 1 are
// lrc, 2 and 3 the rest. Streams without a string `key` are passed over.
std::optional<Json> plexLyricsStream(const std::vector<Json>& streams) {
  std::optional<Json> best;
  // Worse than every rank, so the first usable stream is taken; the strict comparison below keeps
  // the earlier of two equals.
  int bestRank = 4;
  for (const auto& stream : streams) {
    const auto& type = member(stream, "streamType");
    if (!type.is_number() || type.get<double>() != 4 || !member(stream, "key").is_string()) continue;
    const auto format = formatOf(stream);
    const bool local = member(stream, "provider") == Json(kLocalMedia);
    const int rank = format == "lrc" ? (local ? 0 : 1) : (local ? 2 : 3);
    if (rank < bestRank) {
      best = stream;
      bestRank = rank;
    }
  }
  return best;
}

std::optional<kz::Lyrics> plexLyrics(const std::string& text, const Json& stream) {
  // Trimmed only to recognise the format; the plain parser further down gets the text as it came.
  const auto trimmed = std::string(base::text::trimStart(text));
  if (g_regex_match(pagePattern().get(), trimmed.c_str(), GRegexMatchFlags(0), nullptr)) return std::nullopt;
  if (trimmed.starts_with("<?xml") || trimmed.starts_with("<MediaContainer")) return lyricsOf(readXml(trimmed), stream);
  if (trimmed.starts_with("{"))
    if (auto found = readJson(trimmed)) return lyricsOf(std::move(*found), stream);
  auto parsed = kz::parseLyrics(text, kz::LyricsSource::server);
  if (!parsed) return std::nullopt;
  // Origin and credits follow the stream here, replacing what the parser found in the text.
  return (*parsed).copyWith([&](kz::LyricsData& d) {
    d.provider = originOf(stream, "");
    d.credits.clear();
    d.instrumental = false;
  });
}

}  // namespace backends::plex
