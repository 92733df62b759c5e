// Sorting a codec or container name into the families that colour format tags.
#pragma once

#include <optional>
#include <string_view>

namespace theme {

enum class CodecFamily { flac, alac, pcm, dsd, mp3, aac, ogg, other };

/// The family of a codec or format name, compared lower-cased and untrimmed; unknown and empty names are `other`.
CodecFamily codecFamilyOf(std::optional<std::string_view> name);

}  // namespace theme
