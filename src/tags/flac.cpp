#include "tags/flac.hpp"

#include "tags/bytes.hpp"
#include "tags/field_map.hpp"
#include "tags/source.hpp"
#include "tags/vorbis_comment.hpp"

namespace tags {

namespace {

constexpr std::size_t kMaxBlocks = 4096;

/// Whether what lies at `at` may follow a metadata block: a block header of a known kind that fits in the file,
/// or, after the last block, the end of the file or the sync code of the first audio frame.
bool blockFollows(AudioReader& reader, std::uint64_t at, bool last) {
  const std::uint64_t length = reader.length();
  if (at > length) return false;
  if (last) {
    if (at == length) return true;
    if (length - at < 2) return false;
    const Bytes sync = readAt(reader, at, 2);
    return sync[0] == 0xFF && (sync[1] & 0xFE) == 0xF8;
  }
  if (length - at < 4) return false;
  const Bytes head = readAt(reader, at, 4);
  const int type = head[0] & 0x7F;
  const std::uint32_t size = std::uint32_t(head[1]) << 16 | std::uint32_t(head[2]) << 8 | head[3];
  return type >= 1 && type <= 6 && size <= length - at - 4;
}

/// The comment list of the block whose data starts at `at`, read from the file past the declared length where the
/// entries run on. An unreadable vendor or count gives an empty list.
CommentList commentsFrom(AudioReader& reader, std::uint64_t at, std::uint64_t declared) {
  const std::uint64_t length = reader.length();
  try {
    return readCommentList(
        [&](std::uint64_t offset, std::uint64_t count) -> std::optional<Bytes> {
          if (offset > length - at || count > length - at - offset) return std::nullopt;
          return readAt(reader, at + offset, count);
        },
        declared);
  } catch (const ParseError&) {
    return {};
  }
}

}  // namespace

FlacLayout readFlacLayout(AudioReader& reader, std::uint64_t start, bool withPictures) {
  FlacLayout layout;
  layout.start = start;
  if (!startsWith(readAt(reader, start, 4), "fLaC")) throw ParseError("The FLAC stream marker is missing");
  std::uint64_t at = start + 4;
  while (true) {
    const Bytes head = readAt(reader, at, 4);
    FlacBlock block;
    block.type = head[0] & 0x7F;
    block.length = std::uint32_t(head[1]) << 16 | std::uint32_t(head[2]) << 8 | head[3];
    if (block.type == 127) throw ParseError("A FLAC metadata block has an invalid type");
    if (layout.blocks.empty() && block.type != 0) throw ParseError("The FLAC stream does not begin with STREAMINFO");
    const bool wanted = block.type != static_cast<std::uint8_t>(FlacBlockType::padding) &&
                        (withPictures || block.type != static_cast<std::uint8_t>(FlacBlockType::picture));
    if (block.type == static_cast<std::uint8_t>(FlacBlockType::vorbisComment)) {
      block.data = readAt(reader, at + 4, block.length);
      bool whole = false;
      try {
        parseVorbisComments(block.data, &whole);
      } catch (const ParseError&) {
      }
      if (!whole) {
        // The list does not fit its block: believe its entries where the next block or the audio follows them,
        // else the declared length where something follows that, else keep what was read and stop here.
        const CommentList list = commentsFrom(reader, at + 4, block.length);
        const bool last = head[0] & 0x80;
        const bool longer = list.length > block.length && blockFollows(reader, at + 4 + list.length, last);
        if (longer || !blockFollows(reader, at + 4 + block.length, last)) {
          block.length = static_cast<std::uint32_t>(list.length);
          block.data = readAt(reader, at + 4, block.length);
        }
        if (!longer && !blockFollows(reader, at + 4 + block.length, last)) {
          at += 4 + block.length;
          layout.blocks.push_back(std::move(block));
          layout.damaged = true;
          break;
        }
      }
    } else if (wanted) {
      block.data = readAt(reader, at + 4, block.length);
    } else if (at + 4 + block.length > reader.length()) {
      throw ParseError("A FLAC metadata block runs past the end of the file");
    }
    at += 4 + block.length;
    layout.blocks.push_back(std::move(block));
    if (head[0] & 0x80) break;
    if (layout.blocks.size() > kMaxBlocks) throw ParseError("The FLAC stream has too many metadata blocks");
  }
  layout.audioStart = at;
  return layout;
}

void readFlac(AudioReader& reader, std::uint64_t start, bool pictures, AudioMetadata& out) {
  const FlacLayout layout = readFlacLayout(reader, start, pictures);
  TagItems items;
  for (const auto& block : layout.blocks) {
    switch (static_cast<FlacBlockType>(block.type)) {
      case FlacBlockType::streamInfo: {
        if (block.data.size() < 34) throw ParseError("The FLAC STREAMINFO block is too short");
        const auto& d = block.data;
        const std::uint32_t rate = std::uint32_t(d[10]) << 12 | std::uint32_t(d[11]) << 4 | d[12] >> 4;
        const int channels = ((d[12] >> 1) & 0x07) + 1;
        const int bits = (((d[12] & 0x01) << 4) | d[13] >> 4) + 1;
        const std::uint64_t samples = std::uint64_t(d[13] & 0x0F) << 32 | readBe32(d, 14);
        out.sampleRate = static_cast<int>(rate);
        out.channels = channels;
        out.bitDepth = bits;
        if (rate > 0 && samples > 0) {
          out.durationMs = static_cast<std::int64_t>(samples * 1000 / rate);
          const std::uint64_t audioBytes = reader.length() - std::min(reader.length(), layout.audioStart);
          if (*out.durationMs > 0)
            out.bitrate = clampedInt(static_cast<double>(audioBytes) * 8000.0 / static_cast<double>(*out.durationMs));
        }
        break;
      }
      // A comment block or a picture that does not parse loses only itself.
      case FlacBlockType::vorbisComment:
        try {
          auto more = vorbisItems(parseVorbisComments(block.data).comments);
          items.insert(items.end(), more.begin(), more.end());
        } catch (const ParseError&) {
        }
        break;
      case FlacBlockType::picture:
        try {
          if (pictures && !block.data.empty()) out.pictures.push_back(parseFlacPicture(block.data));
        } catch (const ParseError&) {
        }
        break;
      default:
        break;
    }
  }
  applyItems(out, items);
  out.chapters = vorbisChapters(items);
}

}  // namespace tags
