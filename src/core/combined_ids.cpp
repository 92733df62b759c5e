/*
 * Builds combined ids, takes them apart again and derives the ids of made-up artists. The first
 * "~" ends the tag, so a raw id may contain more of them: s1~a~b gives s1 and a~b. An id without
 * "~", or starting with it, has no tag and passes through untag whole.
 */
#include "core/combined_ids.hpp"

#include "base/text.hpp"

namespace core::ids {

std::string tag(std::string_view tag, std::string_view raw) {
  std::string id;
  id.reserve(tag.size() + 1 + raw.size());
  id.append(tag).push_back('~');
  id.append(raw);
  return id;
}

std::optional<std::string> tagOf(std::string_view id) {
  const auto at = id.find('~');
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  return std::string(id.substr(0, at));
}

std::string untag(std::string_view id) {
  const auto at = id.find('~');
  if (at == std::string_view::npos || at == 0) return std::string(id);
  return std::string(id.substr(at + 1));
}

std::vector<std::string> untagged(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.push_back(untag(id));
  return out;
}

bool isServerTag(const std::optional<std::string>& tag) { return tag && !tag->empty() && tag->front() == 's'; }

// An id without a tag yields nullopt, which equals no string, so the answer is false.
bool isOpenedItem(std::string_view id) { return tagOf(id) == std::string(kOpened); }
bool isFolderItem(std::string_view id) { return tagOf(id) == std::string(kFolders); }

std::string keyOf(std::string_view name) { return base::text::lowerTrimmed(name); }

bool sameName(std::string_view a, std::string_view b) { return keyOf(a) == keyOf(b); }

std::string madeUpArtistId(std::string_view libraryId, std::string_view name) {
  const auto libraryTag = tagOf(libraryId).value_or("");
  // The same library and name key give the same id, so nothing need be stored to find the artist
  // again.
  return tag(libraryTag, std::string(kMadeUp) + untag(libraryId) + ":" + keyOf(name));
}

bool isMadeUpArtist(std::string_view id) { return untag(id).starts_with(kMadeUp); }

std::optional<MadeUpParts> madeUpParts(std::string_view id) {
  const auto raw = untag(id);
  if (!raw.starts_with(kMadeUp)) return std::nullopt;
  const auto rest = std::string_view(raw).substr(kMadeUp.size());
  // Splits at the first colon, so a name key may hold colons itself: 7:a:b gives library 7 and
  // name a:b.
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return MadeUpParts{std::string(rest.substr(0, colon)), std::string(rest.substr(colon + 1))};
}

std::string andList(const std::vector<std::string>& names) {
  if (names.size() < 2) return names.empty() ? std::string() : names.front();
  std::string out;
  // Stops before the last name, which "and" joins: A, B, C becomes "A, B and C".
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out + " and " + names.back();
}

}  // namespace core::ids
