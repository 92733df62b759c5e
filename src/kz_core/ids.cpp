/*
 * Builds and takes apart the ids that rows, servers and sources go by, with no state beyond one
 * constant table. The three groups follow the same pattern: one function writes a form, and its
 * counterpart reads it strictly, giving none for text the writer would not produce in that shape.
 * A tagged id wraps another id whole, so untagging gives back the inner id for the source to read.
 */
#include "kz_core/ids.hpp"

#include <array>
#include <charconv>

#include <fmt/format.h>

namespace kz {

namespace local {

std::string idOf(char kind, std::int64_t row) { return fmt::format("{}{}", kind, row); }

std::optional<std::int64_t> rowOf(std::string_view id, char kind) {
  if (id.size() < 2 || id.front() != kind) return std::nullopt;
  const char* first = id.data() + 1;
  const char* last = id.data() + id.size();
  // The number parser accepts a minus sign, so without this check "t-5" would be read as row −5.
  if (*first < '0' || *first > '9') return std::nullopt;
  std::int64_t row = 0;
  auto [end, error] = std::from_chars(first, last, row);
  // The first test catches a number too large for 64 bits, the second leftovers such as the "x" of
  // "t12x".
  if (error != std::errc() || end != last) return std::nullopt;
  return row;
}

}  // namespace local

namespace tags {

std::string serverTag(int n) { return n <= 1 ? std::string("s") : fmt::format("s{}", n); }

bool isTag(std::string_view text) {
  if (text == kFolders || text == kOpened || text == "s") return true;
  if (text.size() < 2 || text.front() != 's' || text[1] == '0') return false;
  int n = 0;
  auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), n);
  // "s1" and "s-3" parse as numbers but fail the lower bound; the first server's tag is plain "s".
  return error == std::errc() && end == text.data() + text.size() && n >= 2;
}

std::string nextServerTag(const std::set<std::string>& used) {
  for (int n = 1;; ++n) {
    auto tag = serverTag(n);
    if (!used.contains(tag)) return tag;
  }
}

std::string tagged(std::string_view tag, std::string_view id) { return fmt::format("{}{}{}", tag, kSeparator, id); }

std::optional<TaggedId> untag(std::string_view id) {
  // Splitting at the first separator lets the source's own id contain "~": "s2~a~b" gives "s2" and
  // "a~b". Both parts are views into the caller's text, which must outlive them.
  auto at = id.find(kSeparator);
  if (at == std::string_view::npos) return std::nullopt;
  auto tag = id.substr(0, at);
  if (!isTag(tag)) return std::nullopt;
  return TaggedId{tag, id.substr(at + 1)};
}

}  // namespace tags

namespace source_ids {
namespace {

struct Prefix {
  SourceKind kind;
  std::string_view prefix;
};

// No prefix here begins another, so the order of the table does not affect which kind is found.
constexpr std::array<Prefix, 5> kPrefixes = {{{SourceKind::plex, "plex:"},
                                              {SourceKind::subsonic, "subsonic:"},
                                              {SourceKind::kzserver, "kzserver:"},
                                              {SourceKind::jellyfin, "jellyfin:"},
                                              {SourceKind::emby, "emby:"}}};

}  // namespace

std::string_view prefixOf(SourceKind kind) {
  for (const auto& each : kPrefixes)
    if (each.kind == kind) return each.prefix;
  return {};
}

std::string serverId(SourceKind kind, std::string_view rest) { return fmt::format("{}{}", prefixOf(kind), rest); }

std::optional<SourceKind> kindOf(std::string_view sourceId) {
  if (sourceId == kLocal) return SourceKind::local;
  if (sourceId == kOpened) return SourceKind::opened;
  for (const auto& each : kPrefixes)
    if (sourceId.starts_with(each.prefix)) return each.kind;
  return std::nullopt;
}

}  // namespace source_ids

}  // namespace kz
