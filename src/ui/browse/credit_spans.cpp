/*
 * Cuts a printed artist line into plain text and artist links. creditSpans walks the references
 * with one byte cursor and asks findWord for the next name from there on; skipped text becomes a
 * plain span, the match a link. One name not found drops the partial result, and listed builds the
 * line from the names instead.
 */
#include "ui/browse/credit_spans.hpp"

#include <memory>
#include <optional>
#include <utility>

#include <glib.h>

#include "base/text.hpp"

namespace ui::browse {

namespace {

struct RegexDeleter {
  void operator()(GRegex* regex) const { g_regex_unref(regex); }
};
struct MatchDeleter {
  void operator()(GMatchInfo* info) const { g_match_info_free(info); }
};
struct StringDeleter {
  void operator()(gchar* text) const { g_free(text); }
};

/// The byte range of the name as a whole word in `line` from `from` on, or none.
std::optional<std::pair<std::size_t, std::size_t>> findWord(const std::string& line, const std::string& name,
                                                            std::size_t from) {
  // Escaping keeps a dot or a dollar sign in a name literal. The lookarounds consume nothing, so
  // match 0 covers the name alone, and Ann is not found inside Anna.
  std::unique_ptr<gchar, StringDeleter> escaped(g_regex_escape_string(name.c_str(), -1));
  const std::string pattern = std::string("(?<![\\p{L}\\p{N}])") + escaped.get() + "(?![\\p{L}\\p{N}])";
  std::unique_ptr<GRegex, RegexDeleter> regex(
      g_regex_new(pattern.c_str(), static_cast<GRegexCompileFlags>(G_REGEX_CASELESS), G_REGEX_MATCH_DEFAULT, nullptr));
  if (!regex) return std::nullopt;
  GMatchInfo* raw = nullptr;
  // The whole line goes in with a start offset, not a substring, so the lookbehind still sees the
  // character before it.
  const bool found = g_regex_match_full(regex.get(), line.c_str(), static_cast<gssize>(line.size()),
                                        static_cast<gint>(from), G_REGEX_MATCH_DEFAULT, &raw, nullptr);
  std::unique_ptr<GMatchInfo, MatchDeleter> info(raw);
  if (!found) return std::nullopt;
  gint start = 0;
  gint end = 0;
  // An empty name would match with zero length; it counts as not found.
  if (!g_match_info_fetch_pos(info.get(), 0, &start, &end) || end <= start) return std::nullopt;
  return std::pair{static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
}

std::vector<view::Span> listed(const std::vector<kz::ArtistRef>& refs, const LinkMaker& link) {
  std::vector<view::Span> spans;
  for (const auto& ref : refs) {
    if (!spans.empty()) spans.push_back(view::Span{.text = ", "});
    spans.push_back(link(ref.name, ref));
  }
  return spans;
}

}  // namespace

std::vector<view::Span> creditSpans(const std::string& printed, const std::vector<kz::ArtistRef>& refs,
                                    const LinkMaker& link) {
  // The patterns read the line as UTF-8; a damaged line is matched (and shown) as Pango would show it.
  const std::string line = base::text::isValidUtf8(printed) ? printed : base::text::repairUtf8(printed);
  std::vector<view::Span> spans;
  std::size_t at = 0;
  for (const auto& ref : refs) {
    // "Ann feat. Bob" with Ann and Bob matches bytes 0 to 3 and 10 to 13, with " feat. " plain
    // between. With Bob listed first, Ann is not found after byte 13 and the result is "Bob, Ann".
    const auto match = findWord(line, ref.name, at);
    if (!match) return listed(refs, link);
    if (match->first > at) spans.push_back(view::Span{.text = line.substr(at, match->first - at)});
    spans.push_back(link(line.substr(match->first, match->second - match->first), ref));
    at = match->second;
  }
  // Each found reference adds a link, so this holds just when refs is empty, and the result is
  // empty too.
  if (spans.empty()) return listed(refs, link);
  if (at < line.size()) spans.push_back(view::Span{.text = line.substr(at)});
  return spans;
}

std::vector<kz::ArtistRef> namedRefs(const std::vector<kz::ArtistRef>& refs) {
  std::vector<kz::ArtistRef> out;
  for (const auto& ref : refs)
    if (!base::text::trim(ref.name).empty()) out.push_back(ref);
  return out;
}

}  // namespace ui::browse
