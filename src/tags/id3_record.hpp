// The MP3 record: made from an ID3v2 (or ID3v1) tag, and rendered as an ID3v2.4 tag.
#pragma once

#include <optional>
#include <span>

#include "tags/records.hpp"

namespace tags {

/// From the tag at the start of the file (none when it has none) and the last 128 bytes when they are an ID3v1 tag.
/// Throws TagNotRewritableException for tags whose frames cannot be carried into ID3v2.4 unchanged.
Mp3Metadata mp3Record(const std::optional<Id3Tag>& tag, std::span<const std::uint8_t> id3v1);

/// A whole ID3v2.4 tag, padded to at least `minSize` bytes when it fits in them (so that it can reuse the old tag's
/// room), else with a little padding for the next edit.
Bytes renderId3v24(const Mp3Metadata& record, std::uint64_t minSize);

/// The fields of an ID3v1 tag (the last 128 bytes of a file).
Id3v1Values id3v1Values(std::span<const std::uint8_t> old);

/// The ID3v1 tag `old` with the fields that differ from it set to `values` (cut to the tag's widths); the other
/// fields keep their bytes.
Bytes renderId3v1(const Id3v1Values& values, std::span<const std::uint8_t> old);

}  // namespace tags
