// Vorbis comments (the tag of FLAC and Ogg) and FLAC's picture block, parsed and rendered.
#pragma once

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

VorbisComments parseVorbisComments(std::span<const std::uint8_t> data);
Bytes renderVorbisComments(const VorbisComments& comments);

Picture parseFlacPicture(std::span<const std::uint8_t> data);
Bytes renderFlacPicture(const Picture& picture);

/// The comments as common items (keys in upper case).
TagItems vorbisItems(const std::vector<std::pair<std::string, std::string>>& comments);
/// Chapters written as CHAPTER001=00:01:02.500 and CHAPTER001NAME=title.
std::vector<Chapter> vorbisChapters(const TagItems& items);

}  // namespace tags
