/*
 * Tells the audio format from the content, going from strong evidence to weak: fixed signatures in
 * the first 12 bytes, then what follows a leading ID3v2 tag, then a scan for MPEG frames, and at
 * last the mere presence of a tag. The first match wins, so the order of the tests matters: frame
 * headers are short patterns that other data can imitate. The MPEG scan trusts a header only when
 * the frame length computed from it leads to another header or to the end of the file.
 */
#include "tags/format.hpp"

#include "tags/adts.hpp"
#include "tags/bytes.hpp"
#include "tags/id3v2.hpp"
#include "tags/source.hpp"
#include "tags/taglib_read.hpp"

namespace tags {
namespace {

constexpr std::uint64_t kMpegScan = 65536;
/// The GUID that opens every ASF file (Windows Media Audio), as it lies in the file.
constexpr std::string_view kAsfHeader{"\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16};

std::optional<OggCodec> oggCodec(AudioReader& reader) {
  // An Ogg page header has 27 bytes, the last of which counts the entries of the segment table
  // behind it. The read allows for the longest table, 255 entries, and an 8-byte signature. With
  // one segment the packet starts at 28.
  const Bytes page = readAt(reader, 0, std::min<std::uint64_t>(reader.length(), 27 + 255 + 8));
  if (page.size() < 28) return std::nullopt;
  const std::size_t packet = 27 + page[26];
  auto at = [&](std::string_view magic) { return startsWith(page, magic, packet); };
  if (at("\x01vorbis")) return OggCodec::vorbis;
  if (at("OpusHead")) return OggCodec::opus;
  // The literal is in two parts because a hex escape runs on over hex digits and would swallow the
  // F.
  if (at("\x7f"
         "FLAC"))
    return OggCodec::flac;
  if (at("Speex   ")) return OggCodec::speex;
  return std::nullopt;
}

/// Two ADTS frames in a row at `start` (or one that ends the file): raw AAC, which the MPEG scan below could take
/// for MPEG audio where its bytes happen to look like two frame headers.
bool adtsAt(AudioReader& reader, std::uint64_t start) {
  const std::uint64_t length = reader.length();
  // An ADTS header takes 7 bytes. This also turns away a `start` past the end of the file, which a
  // tag with an overlong size can give.
  if (start + 7 > length) return false;
  std::uint32_t frame = 0;
  if (!adtsFrameHeader(readAt(reader, start, 7).data(), frame)) return false;
  // The frame length counts from the header's first byte, so a single frame that stops exactly at
  // the end needs no successor.
  if (start + frame == length) return true;
  if (start + frame + 7 > length) return false;
  std::uint32_t next = 0;
  return adtsFrameHeader(readAt(reader, start + frame, 7).data(), next);
}

}  // namespace

std::string formatName(AudioFormat format) {
  switch (format) {
    case AudioFormat::mp3:
      return "MP3";
    case AudioFormat::flac:
      return "FLAC";
    case AudioFormat::ogg:
      return "Ogg";
    case AudioFormat::mp4:
      return "MP4";
    case AudioFormat::wav:
      return "WAV";
    case AudioFormat::aiff:
      return "AIFF";
    case AudioFormat::ape:
      return "APE";
    case AudioFormat::webm:
      return "WebM";
    case AudioFormat::adts:
      return "AAC";
    case AudioFormat::asf:
      return "WMA";
  }
  // Reached only by a value that is none of the enumerators.
  return "audio";
}

// Works out the frame length from the header fields. FF FB 90 is version 1, layer III, bitrate
// index 9 (128 kbps) at 44100 Hz without padding, so 144 * 128000 / 44100 gives 417 bytes.
// `length` stays untouched when the fields are refused.
bool mpegFrameHeader(const std::uint8_t* b, std::uint32_t& length) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
  const int version = (b[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
  const int layer = (b[1] >> 1) & 3;    // 1: III, 2: II, 3: I
  const int bitrateIndex = b[2] >> 4;
  const int rateIndex = (b[2] >> 2) & 3;
  const int padding = (b[2] >> 1) & 1;
  // Reserved values are refused, and so is bitrate index 0, the free format, whose length the
  // header does not tell. These checks also keep the table lookups below in range.
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
  static const int rates[3] = {44100, 48000, 32000};
  int rate = rates[rateIndex];
  // MPEG 2 halves the rates and MPEG 2.5 quarters them: 44100 becomes 22050 or 11025.
  if (version == 2) rate /= 2;
  if (version == 0) rate /= 4;
  static const int v1[3][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}};
  static const int v2[3][15] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}};
  const int row = layer - 1;  // 0: III, 1: II, 2: I
  const int kbps = version == 3 ? v1[row][bitrateIndex] : v2[row][bitrateIndex];
  if (layer == 3) {
    length = static_cast<std::uint32_t>((12 * kbps * 1000 / rate + padding) * 4);
  } else {
    // Layer III frames of MPEG 2 and 2.5 carry half as many samples, hence half the factor.
    const int factor = (layer == 1 && version != 3) ? 72 : 144;
    length = static_cast<std::uint32_t>(factor * kbps * 1000 / rate + padding);
  }
  return length >= 4;
}

std::optional<SniffedFormat> sniffFormat(AudioReader& reader) {
  const std::uint64_t length = reader.length();
  if (length < 4) return std::nullopt;
  const Bytes head = readAt(reader, 0, std::min<std::uint64_t>(length, 12));
  auto is = [&](std::string_view magic, std::size_t at = 0) { return startsWith(head, magic, at); };
  if (is("fLaC")) return SniffedFormat{AudioFormat::flac};
  if (is("OggS")) {
    // An Ogg stream with an unknown codec ends the search here; it is not passed on to the MPEG
    // scan.
    if (auto codec = oggCodec(reader)) return SniffedFormat{AudioFormat::ogg, 0, static_cast<int>(*codec)};
    return std::nullopt;
  }
  if (is("RIFF") && is("WAVE", 8)) return SniffedFormat{AudioFormat::wav};
  if (is("FORM") && (is("AIFF", 8) || is("AIFC", 8))) return SniffedFormat{AudioFormat::aiff};
  // An MP4 file opens with a box whose four size bytes come before its type.
  if (is("ftyp", 4)) return SniffedFormat{AudioFormat::mp4};
  if (is("\x1a\x45\xdf\xa3")) return SniffedFormat{AudioFormat::webm};
  if (is("MAC ")) return SniffedFormat{AudioFormat::ape};
  // The head is shorter than the GUID, so its first four bytes decide whether a second read is
  // worthwhile.
  if (is(kAsfHeader.substr(0, 4)) && length >= kAsfHeader.size() &&
      startsWith(readAt(reader, 0, kAsfHeader.size()), kAsfHeader))
    return SniffedFormat{AudioFormat::asf};

  // The end of a leading ID3v2 tag, or 0 without one. The size comes from the tag itself and may
  // point past the file, so the steps below compare it with `length` before they read there.
  std::uint64_t start = 0;
  if (head.size() >= kId3HeaderSize)
    if (auto size = id3v2TagSize(head)) start = *size;
  if (start > 0 && start + 4 <= length && startsWith(readAt(reader, start, 4), "fLaC"))
    return SniffedFormat{AudioFormat::flac, start};
  if (adtsAt(reader, start)) return SniffedFormat{AudioFormat::adts, start};

  // MPEG audio: two frame headers in a row, somewhere near the start (a short look first, for ranged reads).
  for (std::uint64_t window : {std::uint64_t{4096}, kMpegScan}) {
    if (start >= length) break;
    // The second window starts at `start` again, so a pair of frames across the first window's
    // edge is found.
    const Bytes scan = readAt(reader, start, std::min<std::uint64_t>(length - start, window));
    for (std::size_t i = 0; i + 4 <= scan.size(); ++i) {
      std::uint32_t frame = 0;
      if (!mpegFrameHeader(&scan[i], frame)) continue;
      std::uint32_t next = 0;
      // When the next header lies beyond the window, the frame counts only if it reaches the end
      // of the file. With the 4096 window, a 417-byte frame at 4000 in a long file is passed over
      // and left to the wider scan.
      if (i + frame + 4 <= scan.size() ? mpegFrameHeader(&scan[i + frame], next) : start + i + frame >= length)
        return SniffedFormat{AudioFormat::mp3, start};
    }
    // A window that came back short already held the rest of the file.
    if (scan.size() < window) break;
  }
  // A file of tags and no recognisable audio is still read for its tags.
  if (start > 0) return SniffedFormat{AudioFormat::mp3, start};
  if (length >= 128 && startsWith(readAt(reader, length - 128, 3), "TAG")) return SniffedFormat{AudioFormat::mp3};
  return std::nullopt;
}

}  // namespace tags
