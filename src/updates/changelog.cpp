/*
 * Reads a decoded changelog into releases with their notes and supplies the text helpers for note
 * bodies, dates and version comparison. parseChangelog leaves out incomplete releases and has
 * noteOf judge each note, while a wrong shape below the top level ends the whole parse with a
 * ChangelogError. loadBundledChangelog runs this on a worker and turns such failures into an empty
 * list. Dates and versions share one strict integer reader, and nothing is kept between calls.
 */
#include "updates/changelog.hpp"

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"

namespace updates {

namespace {

constexpr std::array<std::string_view, 12> kMonths{"January",   "February", "March",    "April",
                                                   "May",       "June",     "July",     "August",
                                                   "September", "October",  "November", "December"};

// An unknown type or missing title drops the note before its body is looked at, so such a note
// cannot make the parse throw.
std::optional<ReleaseNote> noteOf(const base::Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto title = base::json::str(value, "title");
  const auto typeName = base::json::str(value, "type");
  const auto type = typeName ? kz::enumNamed<NoteType>(*typeName) : std::nullopt;
  if (!title || !type) return std::nullopt;
  ReleaseNote note{.type = *type, .title = *title};
  if (const auto* body = base::json::find(value, "body"); body != nullptr && !body->is_null()) {
    if (!body->is_string()) throw ChangelogError("A release note's body is not a text.");
    note.body = body->get<std::string>();
  }
  return note;
}

/// The bullet's item when the line begins with "-" or "*" followed by at least one blank.
std::optional<std::string_view> bulletItem(std::string_view line) {
  if (line.size() < 2 || (line[0] != '-' && line[0] != '*')) return std::nullopt;
  const auto rest = line.substr(1);
  const auto text = rest.find_first_not_of(" \t\r\f\v");
  // A character right after the marker means ordinary text, so "-5" and "**bold**" are no bullets.
  if (text == 0) return std::nullopt;
  return text == std::string_view::npos ? std::string_view{} : rest.substr(text);
}

// The whole text has to be one number: "05" gives 5, while "5b", an empty text and a value too
// large for long long give nothing.
std::optional<long long> integerOf(std::string_view text) {
  long long value = 0;
  const auto* begin = text.begin();
  const auto [at, error] = std::from_chars(begin, text.end(), value);
  if (error != std::errc() || at != text.end() || text.empty()) return std::nullopt;
  return value;
}

// "1.4.0-beta.2" is cut at the "-" and gives 1, 4, 0; without a "+" or "-" the cut is npos and
// substr takes the whole text.
std::vector<long long> versionPieces(std::string_view version) {
  const auto cut = version.find_first_of("+-");
  std::vector<long long> pieces;
  for (const auto piece : base::text::split(version.substr(0, cut), "."))
    pieces.push_back(integerOf(piece).value_or(0));
  return pieces;
}

}  // namespace

std::optional<std::vector<ReleaseEntry>> parseChangelog(const base::Json& document) {
  const auto* versions = base::json::array(document, "versions");
  if (versions == nullptr) return std::nullopt;
  std::vector<ReleaseEntry> entries;
  for (const auto& value : *versions) {
    if (!value.is_object()) continue;
    const auto version = base::json::str(value, "version");
    const auto date = base::json::str(value, "date");
    if (!version || !date) continue;
    ReleaseEntry entry{.version = *version, .date = *date};
    if (const auto* notes = base::json::find(value, "notes"); notes != nullptr && !notes->is_null()) {
      if (!notes->is_array()) throw ChangelogError("A release's notes are not a list.");
      for (const auto& note : *notes)
        if (auto kept = noteOf(note)) entry.notes.push_back(std::move(*kept));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

base::Task<std::vector<ReleaseEntry>> loadBundledChangelog(std::optional<std::filesystem::path> file) {
  if (!file) co_return std::vector<ReleaseEntry>{};
  try {
    co_return co_await base::runInWorker([file = *file] {
      auto parsed = parseChangelog(base::json::parse(base::readFile(file)));
      return parsed ? std::move(*parsed) : std::vector<ReleaseEntry>{};
    });
  } catch (const std::exception&) {
    co_return std::vector<ReleaseEntry>{};
  }
}

std::vector<BodyBlock> bodyBlocks(std::string_view body) {
  std::vector<BodyBlock> blocks;
  std::size_t from = 0;
  // An empty body still makes one pass, finds no lines and gives no blocks; setting from to size()
  // + 1 is what ends the loop.
  while (from <= body.size()) {
    // A piece ends at the next run of two or more line feeds.
    auto end = body.find("\n\n", from);
    const auto piece = body.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    if (end == std::string_view::npos) {
      from = body.size() + 1;
    } else {
      from = body.find_first_not_of('\n', end);
      if (from == std::string_view::npos) from = body.size() + 1;
    }
    std::vector<std::string_view> lines;
    for (const auto line : base::text::split(piece, "\n"))
      if (const auto kept = base::text::trim(line); !kept.empty()) lines.push_back(kept);
    if (lines.empty()) continue;
    Bullets bullets;
    for (const auto line : lines) {
      const auto item = bulletItem(line);
      if (!item) break;
      bullets.items.emplace_back(*item);
    }
    // The loop above stops at the first line that is no bullet, so equal counts mean a pure list.
    // "- a" followed by "b" gives 1 item for 2 lines and becomes the paragraph "- a b".
    if (bullets.items.size() == lines.size()) {
      blocks.emplace_back(std::move(bullets));
      continue;
    }
    std::string text;
    for (const auto line : lines) {
      if (!text.empty()) text += ' ';
      text += line;
    }
    blocks.emplace_back(Paragraph{std::move(text)});
  }
  return blocks;
}

std::string releaseDate(const std::string& date, bool monthFirst) {
  const auto parts = base::text::split(date, "-");
  if (parts.size() != 3) return date;
  const auto year = integerOf(parts[0]);
  const auto month = integerOf(parts[1]);
  const auto day = integerOf(parts[2]);
  // "2024-03-05" reads as 2024, 3 and 5, and month 3 picks kMonths[2], March; the range check
  // keeps that index inside the table.
  if (!year || !month || !day || *month < 1 || *month > 12) return date;
  const auto name = kMonths[static_cast<std::size_t>(*month - 1)];
  return monthFirst ? fmt::format("{} {}, {}", name, *day, *year) : fmt::format("{} {} {}", *day, name, *year);
}

// Pieces compare as numbers, so "1.10" is later than "1.9", and "1.2" equals "1.2.0" because the
// shorter list is filled up with 0. A suffix plays no part: "2.0.0-beta" and "2.0.0" give 0, so
// isNewer holds in neither direction.
int compareVersions(std::string_view a, std::string_view b) {
  const auto left = versionPieces(a);
  const auto right = versionPieces(b);
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const long long x = i < left.size() ? left[i] : 0;
    const long long y = i < right.size() ? right[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool isNewer(std::string_view version, std::string_view reference) { return compareVersions(version, reference) > 0; }

}  // namespace updates
