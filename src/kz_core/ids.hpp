// The id rules: local row ids, the combined library's tagged ids and the stable ids of sources.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kz {

/// Local ids are a one-letter kind prefix and a row number of the library database: "t12" is track row 12.
namespace local {
inline constexpr char kTrack = 't';
inline constexpr char kAlbum = 'b';
inline constexpr char kArtist = 'r';
inline constexpr char kLibrary = 'l';
inline constexpr char kPlaylist = 'p';

/// The local id of a row of that kind: `idOf(kTrack, 12)` is "t12".
std::string idOf(char kind, std::int64_t row);

/// The row of a local id of that kind, or none when the id is not one (wrong prefix, no number, a sign,
/// trailing characters, out of range).
std::optional<std::int64_t> rowOf(std::string_view id, char kind);
}  // namespace local

/// The combined library names every item by its source's tag, "~" and the source's own id. A library inside
/// the combined view is named the same way by its source's tag and its own id.
namespace tags {
inline constexpr std::string_view kFolders = "f";  ///< the local-folders source
inline constexpr std::string_view kOpened = "o";   ///< the opened-files source
inline constexpr char kSeparator = '~';

/// The tag of the n-th server (from 1): "s", "s2", "s3" ...
std::string serverTag(int n);

/// Whether the text is a tag: "f", "o", "s" or "s" followed by a number of 2 or more without leading zeros.
bool isTag(std::string_view text);

/// The tag for a newly added server: the first of "s", "s2", "s3" ... not in `used`. A saved server keeps its
/// tag; a tag freed by removing a server is given again.
std::string nextServerTag(const std::set<std::string>& used);

/// "tag~id".
std::string tagged(std::string_view tag, std::string_view id);

/// A tagged id taken apart at its first "~".
struct TaggedId {
  std::string_view tag;
  std::string_view id;
};

/// The tag and the source's own id, or none when the text carries no valid tag.
std::optional<TaggedId> untag(std::string_view id);
}  // namespace tags

/// The stable id of a source, kept across runs: "local", "opened", or a server kind's prefix and a colon
/// followed by the server's own identity ("plex:...", "subsonic:...", "kzserver:...", "jellyfin:...",
/// "emby:...").
enum class SourceKind { local, opened, plex, subsonic, kzserver, jellyfin, emby };

namespace source_ids {
inline constexpr std::string_view kLocal = "local";
inline constexpr std::string_view kOpened = "opened";

/// The prefix of a server kind ("plex:"); empty for the local and opened sources, whose ids have none.
std::string_view prefixOf(SourceKind kind);

/// A server's source id: the kind's prefix followed by `rest`.
std::string serverId(SourceKind kind, std::string_view rest);

/// The kind a source id names, or none for an id of no known form.
std::optional<SourceKind> kindOf(std::string_view sourceId);
}  // namespace source_ids

}  // namespace kz
