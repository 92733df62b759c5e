// Release notes: the changelog document read into releases and their notes, a note's body cut into paragraphs and
// bullet lists, release dates in words, and the comparison of version texts that the updater also uses.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_fwd.hpp"
#include "base/task.hpp"
#include "kz_core/enum_names.hpp"

namespace updates {

/// In the order the notes of a release are shown.
enum class NoteType { breaking, feature, improvement, fix };

struct ReleaseNote {
  NoteType type = NoteType::feature;
  std::string title;
  std::optional<std::string> body;
  bool operator==(const ReleaseNote&) const = default;
};

struct ReleaseEntry {
  std::string version;
  /// As the document writes it, normally yyyy-mm-dd.
  std::string date;
  std::vector<ReleaseNote> notes;
  bool operator==(const ReleaseEntry&) const = default;
};

struct Paragraph {
  std::string text;
  bool operator==(const Paragraph&) const = default;
};
struct Bullets {
  std::vector<std::string> items;
  bool operator==(const Bullets&) const = default;
};
using BodyBlock = std::variant<Paragraph, Bullets>;

/// Thrown for a document whose shape is wrong below its top level (a release's "notes" or a note's "body").
class ChangelogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The releases of a decoded changelog document in its order, or nothing when it is not an object with a
/// "versions" array. Releases without "version" and "date" texts and notes of an unknown type or without a title are
/// left out; a release keeps its place with no notes. Throws ChangelogError when a release's "notes" is neither an
/// array nor null, or a kept note's "body" neither a text nor null.
std::optional<std::vector<ReleaseEntry>> parseChangelog(const base::Json& document);

/// The program's own changelog at `file` (its data file), read on a worker; empty when it is missing or unreadable.
base::Task<std::vector<ReleaseEntry>> loadBundledChangelog(std::optional<std::filesystem::path> file);

/// A note's body as blocks: pieces between blank lines; a piece whose every line begins with "-" or "*" and blanks
/// is a bullet list, any other a paragraph of its lines joined by blanks.
std::vector<BodyBlock> bodyBlocks(std::string_view body);

/// "March 5, 2024" (month first) or "5 March 2024"; any text that is not year-month-day comes back unchanged.
std::string releaseDate(const std::string& date, bool monthFirst);

/// -1, 0 or 1: the dotted numbers before any "+" or "-" compared from the left, missing or unreadable pieces as 0.
int compareVersions(std::string_view a, std::string_view b);
/// `version` is later than `reference`.
bool isNewer(std::string_view version, std::string_view reference);

}  // namespace updates

template <>
struct kz::EnumNames<updates::NoteType> {
  static constexpr std::array<std::string_view, 4> names{"breaking", "feature", "improvement", "fix"};
};
