// Vorbis comments (the tag of FLAC and Ogg) and FLAC's picture block, parsed and rendered.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tags/audio_metadata.hpp"
#include "tags/field_map.hpp"

namespace tags {

struct VorbisComments {
  std::string vendor;
  std::vector<std::pair<std::string, std::string>> comments;  // (key as written, value) in file order
};

/// A comment list read as far as it holds.
struct CommentList {
  VorbisComments comments;
  std::uint64_t length = 0;  // the bytes the vendor, the count and the entries read took
  bool whole = false;        // every entry the count promised was there
};

/// The `count` bytes at `offset` from the list's start, or none where the bytes end.
using CommentBytes = std::function<std::optional<Bytes>(std::uint64_t offset, std::uint64_t count)>;

/// Reads a comment list through `fetch`, entry by entry, until its count is met or an entry runs past the bytes
/// there are. Entries beyond the first `trusted` bytes (the length its container declared) are taken only while
/// they read as comments (a key of printable ASCII, then "="), since a container that undercounts its list is
/// followed by other structures. A list without its vendor or count is a ParseError.
CommentList readCommentList(const CommentBytes& fetch, std::uint64_t trusted);

/// The comments of a whole block: a list whose count promises more entries than the block holds keeps those it
/// has (`*whole` tells whether that happened).
VorbisComments parseVorbisComments(std::span<const std::uint8_t> data, bool* whole = nullptr);
Bytes renderVorbisComments(const VorbisComments& comments);

Picture parseFlacPicture(std::span<const std::uint8_t> data);
Bytes renderFlacPicture(const Picture& picture);

/// The comments as common items (keys in upper case).
TagItems vorbisItems(const std::vector<std::pair<std::string, std::string>>& comments);
/// Chapters written as CHAPTER001=00:01:02.500 and CHAPTER001NAME=title.
std::vector<Chapter> vorbisChapters(const TagItems& items);

}  // namespace tags
