// APEv2 (and v1) tags at the end of a file: found by their footer, before any ID3v1 tag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tags/audio_metadata.hpp"
#include "tags/field_map.hpp"

namespace tags {

class AudioReader;

struct ApeItem {
  std::string key;
  std::uint32_t flags = 0;  // bits 1-2: 0 text, 1 binary, 2 external
  Bytes value;
  bool operator==(const ApeItem&) const = default;
};

struct ApeTagPlace {
  std::uint64_t start = 0;       // first byte of the tag (its header when it has one)
  std::uint64_t itemsStart = 0;  // first byte of its items
  std::uint64_t end = 0;         // one past its footer
  std::uint32_t version = 2000;
  bool found = true;  // false when the footer's size is wrong and no header shows where the tag begins
};

/// Finds an APE tag at the end of the file (or just before an ID3v1 tag). Where the footer's size cannot be right
/// (the header is not where it says, or it reaches before the file), the tag starts at the nearest header before
/// the footer, when there is one.
std::optional<ApeTagPlace> findApeTag(AudioReader& reader);

/// The items between the tag's start and its footer, read one after the other whatever the footer's count says,
/// until one does not parse or would run past the footer. `*whole` tells whether they filled that space exactly,
/// which is when the tag can be replaced without losing or leaving anything.
std::vector<ApeItem> readApeItems(AudioReader& reader, const ApeTagPlace& place, bool* whole = nullptr);
/// A whole APEv2 tag with header and footer.
Bytes renderApeTag(const std::vector<ApeItem>& items);

void apeIntoItems(const std::vector<ApeItem>& items, TagItems& out, AudioMetadata& meta, bool pictures);

}  // namespace tags
