// The combined library's ids: a source's tag, "~" and the id as that source knows it; made-up artists; and the
// names of sources in messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::ids {

inline constexpr std::string_view kFolders = "f";
inline constexpr std::string_view kOpened = "o";
/// What the raw id of every made-up artist begins with.
inline constexpr std::string_view kMadeUp = "@split:";
/// What the raw image id of an artist photo kept on this computer begins with.
inline constexpr std::string_view kPhoto = "@photo:";

/// "tag~raw".
std::string tag(std::string_view tag, std::string_view raw);

/// The text before the first "~", when that "~" is not the first character; none otherwise.
std::optional<std::string> tagOf(std::string_view id);

/// The text after the first "~" when the id has a tag; the whole id otherwise. It may hold "~" itself.
std::string untag(std::string_view id);
/// Each id untagged, in order.
std::vector<std::string> untagged(const std::vector<std::string>& ids);

/// Whether the tag is present and begins with "s".
bool isServerTag(const std::optional<std::string>& tag);
bool isOpenedItem(std::string_view id);
bool isFolderItem(std::string_view id);

/// The made-up artist of `name` in the library the combined library id names: the library's tag (or nothing),
/// "~@split:", the raw library id, ":" and the name trimmed and lower-cased.
std::string madeUpArtistId(std::string_view libraryId, std::string_view name);

/// Whether the raw part of the id begins with "@split:".
bool isMadeUpArtist(std::string_view id);

/// The raw library id and the name key of a made-up id; none for any other id.
struct MadeUpParts {
  std::string libraryId;
  std::string nameKey;
};
std::optional<MadeUpParts> madeUpParts(std::string_view id);

/// The name trimmed and lower-cased: how names are matched.
std::string keyOf(std::string_view name);

/// Whether two texts are equal after trimming and lower-casing.
bool sameName(std::string_view a, std::string_view b);

/// Names joined for a sentence: "a", "a and b", "a, b and c" (no comma before the "and").
std::string andList(const std::vector<std::string>& names);

}  // namespace core::ids
