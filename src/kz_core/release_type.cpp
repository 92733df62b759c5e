/*
 * Reads a release type from tag texts and sorts albums under headings by that type. Tag texts are
 * split, trimmed and normalised to a key, which is looked up in a fixed table. Grouping compares
 * the resulting names exactly, so the spellings in the two tables must agree.
 */
#include "kz_core/release_type.hpp"

#include <array>

#include "base/text.hpp"
#include "kz_core/pattern.hpp"

namespace kz {
namespace {

// Expects a key already normalised by keyOf. The result views a string literal, so it stays valid
// after the key is gone.
std::string_view typeNamed(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes = {
      {{"album", "Album"},
       {"ep", "EP"},
       {"single", "Single"},
       {"live", "Live"},
       {"compilation", "Compilation"},
       {"soundtrack", "Soundtrack"},
       {"remix", "Remix"},
       {"dj-mix", "DJ-mix"},
       {"djmix", "DJ-mix"},
       {"demo", "Demo"}}};
  for (const auto& [name, type] : kTypes)
    if (name == key) return type;
  return "Other";
}

/// Lower-cased, with every run of spaces or underscores turned into one "-".
std::string keyOf(std::string_view part) {
  std::string out;
  bool inRun = false;
  for (char c : base::text::toLower(part)) {
    if (c == ' ' || c == '_' || c == '\t') {
      // Only the first character of a run writes the hyphen: "DJ _ Mix" becomes "dj-mix".
      if (!inRun) out += '-';
      inRun = true;
    } else {
      out += c;
      inRun = false;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> releaseTypeOf(const std::vector<std::string>& texts) {
  // Compiled on the first call and reused by later ones.
  static const Pattern separators(R"([/;,|])");
  std::optional<std::string_view> first;
  for (const auto& text : texts) {
    for (const auto& piece : separators.split(text)) {
      const auto part = base::text::trim(piece);
      if (part.empty()) continue;
      const auto type = typeNamed(keyOf(part));
      // A specific type ends the search at once: "Album; Live" followed by "EP" gives "Live",
      // while "Album; foo" falls through to "Album".
      if (type != "Album" && type != "Other") return std::string(type);
      if (!first) first = type;
    }
  }
  if (!first) return std::nullopt;
  return std::string(*first);
}

std::vector<ReleaseSection> releaseSections(std::span<const Album> albums) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kSections = {
      {{"Album", "Albums"},
       {"EP", "EPs"},
       {"Single", "Singles"},
       {"Live", "Live"},
       {"Compilation", "Compilations"},
       {"Soundtrack", "Soundtracks"},
       {"Remix", "Remixes"},
       {"", "Other"}}};
  std::array<std::vector<Album>, kSections.size()> sorted;
  for (const auto& album : albums) {
    const std::string type = album->releaseType.value_or("Album");
    // Starts at the last section, "Other", and the loop leaves that entry out, so a type without a
    // heading, such as "Demo" or "DJ-mix", stays there.
    std::size_t at = kSections.size() - 1;
    for (std::size_t i = 0; i + 1 < kSections.size(); ++i)
      if (kSections[i].first == type) at = i;
    sorted[at].push_back(album);
  }
  std::vector<ReleaseSection> out;
  // Walking the table rather than the albums fixes the order of the headings; sorted shares its
  // indexes.
  for (std::size_t i = 0; i < kSections.size(); ++i)
    if (!sorted[i].empty()) out.push_back({std::string(kSections[i].second), AlbumList(std::move(sorted[i]))});
  return out;
}

}  // namespace kz
