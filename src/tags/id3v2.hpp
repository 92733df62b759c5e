// ID3v2 tags (versions 2.2 to 2.4): the raw frame list, and the decoding of the frames the reader maps.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tags/audio_metadata.hpp"
#include "tags/field_map.hpp"

namespace tags {

class AudioReader;

/// One raw ID3v2 frame: its four-letter id, its 16 flag bits and its data as stored.
struct Id3Frame {
  std::string id;
  std::uint16_t flags = 0;
  Bytes data;

  bool operator==(const Id3Frame&) const = default;
};

struct Id3Tag {
  int major = 4;
  int revision = 0;
  std::uint8_t flags = 0;
  std::uint64_t totalSize = 0;   // header, frames, padding and footer: the bytes the tag takes in the file
  std::vector<Id3Frame> frames;  // for version 2.2, ids are already the 2.4 ones where one exists
  bool complete = true;          // false when a damaged frame ended the list before the padding
};

constexpr std::size_t kId3HeaderSize = 10;

/// The whole size of the ID3v2 tag whose header starts `header` (10 bytes), or none when it is not one.
std::optional<std::uint64_t> id3v2TagSize(std::span<const std::uint8_t> header);
/// Parses a whole tag (header included). Malformed frames end the list; a malformed header is a ParseError.
Id3Tag parseId3v2(std::span<const std::uint8_t> tag);

/// Reads the tag of `size` bytes at the start of the file. Without `pictures`, picture frames are skipped unread
/// (they come with no data), so that a ranged read need not fetch a large cover.
Id3Tag readId3v2(AudioReader& reader, std::uint64_t size, bool pictures);

/// The frame's data with unsynchronisation and the data-length indicator undone; none when it is compressed
/// or encrypted.
std::optional<Bytes> frameContent(const Id3Frame& frame, int major);

/// The texts of a text frame's content (an encoding byte, then texts separated by NUL).
std::vector<std::string> decodeTexts(std::span<const std::uint8_t> content);

/// A user-defined text frame: encoding byte, description, value(s).
struct TXXXFrame {
  std::string description;
  std::vector<std::string> values;
  static std::optional<TXXXFrame> parse(std::span<const std::uint8_t> content);
};

/// A comment or unsynchronised-lyrics frame: encoding, language, description, text.
struct CommentFrame {
  std::string language;
  std::string description;
  std::string text;
  static std::optional<CommentFrame> parse(std::span<const std::uint8_t> content);
};

std::optional<Picture> parseApic(std::span<const std::uint8_t> content, int major);
Bytes renderApic(const Picture& picture);
/// A UTF-8 text frame's data (encoding byte 3, the values joined by NUL).
Bytes textFrameData(const std::vector<std::string>& values);

/// The frames in the common item form, with chapters and (when asked) pictures beside them.
void readId3Into(const Id3Tag& tag, TagItems& items, AudioMetadata& out, bool pictures);

/// ID3v1: the 128 bytes at the end of a file, starting "TAG".
bool isId3v1(std::span<const std::uint8_t> last128);
TagItems id3v1Items(std::span<const std::uint8_t> last128);
std::string id3v1Genre(int index);

}  // namespace tags
