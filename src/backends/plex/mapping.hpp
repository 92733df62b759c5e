// Turning a Plex server's metadata items into the model's records. Every function here is pure: the section
// listings run them on a worker for large answers, so they touch no state of a source. A member of the wrong JSON
// type fails the item with a FormatError; missing members never do.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.hpp"
#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/artist_ref.hpp"
#include "kz_core/library.hpp"
#include "kz_core/playlist.hpp"
#include "kz_core/track.hpp"

namespace backends::plex {

/// How the source's messages name the server that sent a bad answer.
inline constexpr const char* kServerInMessages = "The Plex server";

/// The `Metadata` items of a container answer; items without a section of their own get the container's.
std::vector<base::Json> metadataOf(const base::Json& answer);
/// The item's section as the source's libraries hold it, else a library made of the item's section id ("?" when it
/// has none) and title.
kz::Library libraryFor(const base::Json& item, const std::vector<kz::Library>& libraries);

kz::Track trackOf(const base::Json& item, const kz::Library& library);
kz::Album albumOf(const base::Json& item, const kz::Library& library);
kz::Artist artistOf(const base::Json& item, const kz::Library& library);
kz::Playlist playlistOf(const base::Json& item);

/// The trimmed, non-empty `tag` texts of a tag list, in order; duplicates stay.
std::vector<std::string> tagsOf(const base::Json& list);
/// The codec of a media entry; "pcm" in a "wav" or "aiff" container is named after the container.
std::optional<std::string> codecOf(const base::Json& media);
/// Two or more artist names of an artist line, without ids; none for one name or none.
std::vector<kz::ArtistRef> artistRefsOf(const base::Json& value);
/// The release kinds of an album: its formats other than "album" (sorted ignoring case), then its subformats by
/// kind rank.
std::vector<std::string> kindsOf(std::vector<std::string> formats, std::vector<std::string> subformats);
/// Album 0, EP 1, Single 2, Live 3, Soundtrack 5, Remix 6, DJ-mix 7, Demo 8, Compilation 10, anything else 11.
int kindRank(const std::string& text);
/// Sorted by kind rank, then ignoring case.
std::vector<std::string> ranked(std::vector<std::string> texts);
/// The genres, then each style whose name, ignoring case, is not there yet.
std::vector<std::string> withStyles(std::vector<std::string> genres, const std::vector<std::string>& styles);
/// Sorted by lower-case form, stable.
std::vector<std::string> sortedIgnoringCase(std::vector<std::string> texts);

/// Whether an item's "type" is `type`.
bool isType(const base::Json& item, std::string_view type);
/// Whether a server flag is set: true, the number 1 or the text "1".
bool isOne(const base::Json& value);

/// A section's change stamp: the first of its "contentChangedAt", "updatedAt" and "scannedAt" as text, or "null".
std::string changeStampOf(const base::Json& section);

/// A server path to be resolved against the server's own address: only a key that begins with one "/" (an
/// absolute or "//" key would lead to another host or scheme). None for anything else.
std::optional<std::string> serverPath(const base::Json& key);

}  // namespace backends::plex
