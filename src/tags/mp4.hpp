// MP4 (M4A, M4B) atoms: the top level walked by offsets, the movie header read whole, the item list parsed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tags/audio_metadata.hpp"

namespace tags {

class AudioReader;

/// One data atom of an item: its type code (1 UTF-8, 13 JPEG, 14 PNG, 21 integer, 0 binary ...) and its value.
struct Mp4Data {
  std::uint32_t typeCode = 0;
  Bytes value;
  /// The value read as text: UTF-16 for type 2, UTF-8 otherwise, with ill-formed bytes replaced.
  std::string text() const;
  bool operator==(const Mp4Data&) const = default;
};

/// One item of the ilst: a four-byte type ("\xa9nam", "trkn", "----"), for freeform items a mean and a name.
struct Mp4Item {
  std::string type;
  std::string mean;
  std::string name;
  std::vector<Mp4Data> data;
  Bytes raw;  // the whole item atom as read; written back unchanged when the item did not change
  bool operator==(const Mp4Item&) const = default;
};

struct Mp4Box {
  std::string type;
  std::uint64_t offset = 0;  // in the file
  std::uint64_t size = 0;
  std::uint32_t headerSize = 8;
  bool clamped = false;  // its size ran past its parent (or was 0, "to the end"), and was cut to the parent's end
};

/// What the walk found: the top-level atoms, the movie atom's bytes, and the item list inside it.
struct Mp4File {
  std::vector<Mp4Box> top;
  Mp4Box moov;
  Bytes moovBytes;
  std::vector<Mp4Item> items;
  // audio
  std::string codec;
  std::optional<std::int64_t> durationMs;
  std::optional<int> sampleRate, bitDepth, channels;
  std::uint64_t mdatBytes = 0;
};

/// The top-level atoms between `from` and the end of the file. Throws ParseError on a lying size.
std::vector<Mp4Box> readTopAtoms(AudioReader& reader);
/// Children of a box inside `bytes` (offsets relative to `bytes`). A child whose size runs past the parent is cut
/// to the parent's end; a child whose header is not one ends the list. `*damaged` is set when either happened.
std::vector<Mp4Box> childBoxes(std::span<const std::uint8_t> bytes, std::uint64_t from, std::uint64_t to,
                               bool* damaged = nullptr);

Mp4File readMp4File(AudioReader& reader);
/// The items of an item list. An item whose size runs past the list ends after the data, mean and name atoms it
/// begins with, so that the items after it are read too; its `raw` then carries that size.
std::vector<Mp4Item> parseIlst(std::span<const std::uint8_t> ilstBody);

/// Finds the box path ("udta", "meta", "ilst") under the movie bytes: each level's box, offsets into moovBytes.
std::vector<Mp4Box> findPath(std::span<const std::uint8_t> moovBytes, const std::vector<std::string>& path);
/// The byte offset at which a meta box's children start (it is a full box in MP4, a plain one in QuickTime).
std::uint64_t metaChildrenStart(std::span<const std::uint8_t> bytes, const Mp4Box& meta);

/// Reads an MP4 file's tags and audio properties into `out`; `hasChapters` tells whether the movie atom holds a
/// chapter list or a chapter track reference, which only the container library reads.
void readMp4(AudioReader& reader, bool pictures, AudioMetadata& out, bool* hasChapters = nullptr);

}  // namespace tags
