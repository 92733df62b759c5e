/*
 * Builds request addresses and the texts that describe a refused request. An address is a base
 * address with its path and query replaced, the query encoded pair by pair. For a refusal, the
 * answer's body is stripped, folded and shortened into a message, while the report file takes the
 * summary and the body at the length they are passed in.
 */
#include "backends/plex/plex_requests.hpp"

#include <fmt/format.h>
#include <glib.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"

namespace backends::plex {
namespace {

constexpr std::size_t kValueShown = 24;
constexpr std::size_t kSummaryShown = 360;
constexpr std::size_t kReasonShown = 160;

/// A key or value as forms write it: a space as "+", which the escape keeps so that it can be swapped.
std::string formText(std::string_view text) { return base::text::replaceAll(base::uri::escape(text, " "), " ", "+"); }

/// The text cut to `chars` characters and "…" when it is longer.
std::string shortened(std::string_view text, std::size_t chars) {
  // Counts characters, not bytes, so a text in a multi-byte script is neither cut early nor split
  // inside a character.
  if (base::text::charCount(text) <= chars) return std::string(text);
  return std::string(base::text::cutToChars(text, chars)) + "\u2026";
}

std::string withoutTags(std::string_view text) {
  // A tag becomes a space rather than nothing, so that the words on its two sides stay apart. An
  // opening bracket that is never closed does not match and stays.
  GRegex* tag = g_regex_new("<[^>]+>", G_REGEX_RAW, GRegexMatchFlags(0), nullptr);
  std::string owned(text);
  gchar* replaced =
      g_regex_replace_literal(tag, owned.c_str(), gssize(owned.size()), 0, " ", GRegexMatchFlags(0), nullptr);
  g_regex_unref(tag);
  if (replaced == nullptr) return owned;
  std::string out(replaced);
  g_free(replaced);
  return out;
}

std::string foldedSpace(std::string_view text) {
  std::string out;
  bool space = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t from = at;
    const char32_t point = base::text::decodeAt(text, at);
    if (base::text::isWhiteSpace(point)) {
      space = true;
      continue;
    }
    // A space is written just ahead of a later visible character, so runs at the start and the end
    // vanish: "  a  b " gives "a b".
    if (space && !out.empty()) out += ' ';
    space = false;
    out.append(text.substr(from, at - from));
  }
  return out;
}

std::string localTimeNow() {
  GDateTime* now = g_date_time_new_now_local();
  gchar* day = g_date_time_format(now, "%Y-%m-%dT%H:%M:%S");
  std::string out = fmt::format("{}.{:06}", day != nullptr ? day : "", g_date_time_get_microsecond(now));
  g_free(day);
  g_date_time_unref(now);
  return out;
}

}  // namespace

std::string formQuery(const base::QueryParams& query) {
  std::string out;
  for (const auto& [key, value] : query) {
    if (!out.empty()) out += '&';
    // A literal "+" has already become %2B in the escape, so a "+" left in a key or value stands
    // for a space: "a b+c" becomes "a+b%2Bc".
    out += formText(key) + '=' + formText(value);
  }
  return out;
}

std::string requestUri(const base::Uri& base, std::string_view path, const base::QueryParams& query) {
  base::Uri out = base;
  out.path = std::string(path);
  out.fragment.reset();
  if (query.empty()) {
    out.query.reset();
  } else {
    out.query = formQuery(query);
  }
  return out.toString();
}

std::string querySummary(const base::QueryParams& query) {
  std::string out;
  for (const auto& [key, value] : query) {
    if (!out.empty()) out += '&';
    out += key;
    out += '=';
    out += shortened(value, kValueShown);
  }
  return out;
}

std::string refusalReason(std::string_view body) {
  // The order matters: the bytes are repaired before they are decoded as characters, and tags go
  // before the folding because each leaves a space behind.
  const auto text = foldedSpace(withoutTags(base::text::repairUtf8(body)));
  if (text.empty()) return "";
  return ": " + shortened(text, kReasonShown);
}

std::string refusalMessage(std::string_view method, std::string_view path, int status, std::string_view body,
                           const std::string& summary) {
  return fmt::format("{} {} failed ({}){} \u00b7 sent: {}", method, path, status, refusalReason(body),
                     shortened(summary, kSummaryShown));
}

void writeRefusalReport(const std::filesystem::path& file, std::string_view method, std::string_view path, int status,
                        const std::string& summary, std::string_view body) {
  const auto report =
      fmt::format("{}\n{} {}\nstatus {}\nquery: {}\nbody: {}", localTimeNow(), method, path, status, summary, body);
  try {
    std::filesystem::create_directories(file.parent_path());
    base::writeFileAtomic(file, report);
  } catch (...) {
  }
}

std::filesystem::path refusalReportFile() { return base::dataDir() / "last_request_error.txt"; }

}  // namespace backends::plex
