// Release types of albums: reading them from tag texts and grouping an artist's albums by them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kz_core/album.hpp"

namespace kz {

/// The release type that release-type tag texts name. Each text is split at "/", ";", "," and "|"; each part
/// trimmed, lower-cased, with runs of spaces or underscores read as "-", and named "Album", "EP", "Single",
/// "Live", "Compilation", "Soundtrack", "Remix", "DJ-mix" ("dj-mix" or "djmix"), "Demo", or else "Other". The
/// first type other than "Album" and "Other" wins, else the first one; none when no part is left.
std::optional<std::string> releaseTypeOf(const std::vector<std::string>& texts);

/// One heading of an artist's albums and the albums under it, in their order.
struct ReleaseSection {
  std::string heading;
  AlbumList albums;
};

/// The albums in non-empty sections, in the fixed order "Albums", "EPs", "Singles", "Live", "Compilations",
/// "Soundtracks", "Remixes", "Other". An album's release type is compared exactly: "Album" or none goes to
/// "Albums", "EP", "Single", "Live", "Compilation", "Soundtrack" and "Remix" to theirs, any other to "Other".
std::vector<ReleaseSection> releaseSections(std::span<const Album> albums);

}  // namespace kz
