/*
 * Replaces the comments and pictures of a Vorbis or Opus stream through TagLib, then checks the
 * result by reading it back. writeOggTag passes the comments through oggCommentsOf and hands them
 * to save, which works on an open descriptor. checkOggCopy puts both sides through the same
 * function, compares the tags, then walks both files with one OggPackets each. It compares
 * packets, not pages, because a tag of another size can shift page boundaries without changing the
 * audio.
 */
#include "tags/ogg_write.hpp"

#include <deque>
#include <map>

#include <taglib/flacpicture.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include "tags/bytes.hpp"
#include "tags/errors.hpp"
#include "tags/source.hpp"
#include "tags/taglib_stream.hpp"
#include "tags/text.hpp"

namespace tags {
namespace {

constexpr std::size_t kPageHead = 27;

// TagLib takes a std::string as Latin-1 unless told otherwise, so without the explicit type
// non-ASCII characters would come out garbled.
TagLib::String text(const std::string& utf8) { return TagLib::String(utf8, TagLib::String::UTF8); }

/// The packets of an Ogg file in the order they end, with their stream's serial number, read page by page. Reading
/// ends at the end of the file or where no page follows; a packet still open there counts as ended.
class OggPackets {
 public:
  explicit OggPackets(AudioReader& reader) : reader_(reader), length_(reader.length()) {}

  std::optional<std::pair<std::uint32_t, Bytes>> next() {
    while (ready_.empty() && page()) {
    }
    // No page is left, so packets still open are handed out one per call, lowest serial first. The
    // entry is erased before the recursion, which therefore ends.
    if (ready_.empty() && !open_.empty()) {
      auto first = open_.begin();
      if (!first->second.empty()) ready_.emplace_back(first->first, std::move(first->second));
      open_.erase(first);
      return next();
    }
    if (ready_.empty()) return std::nullopt;
    auto packet = std::move(ready_.front());
    ready_.pop_front();
    return packet;
  }

  std::optional<std::uint32_t> firstSerial() const { return firstSerial_; }

 private:
  // Takes a whole page or none: at_ moves only after the body was read, so a cut-off page adds no
  // bytes to a packet. at_ never passes length_, which keeps the subtractions from wrapping.
  bool page() {
    if (length_ - at_ < kPageHead) return false;
    const Bytes head = readAt(reader_, at_, kPageHead);
    if (!startsWith(head, "OggS")) return false;
    const std::uint32_t serial = readLe32(head, 14);
    if (!firstSerial_) firstSerial_ = serial;
    const std::size_t segments = head[26];
    if (length_ - at_ - kPageHead < segments) return false;
    const Bytes lacing = readAt(reader_, at_ + kPageHead, segments);
    std::uint64_t bodySize = 0;
    for (auto l : lacing) bodySize += l;
    const std::uint64_t bodyAt = at_ + kPageHead + segments;
    if (length_ - bodyAt < bodySize) return false;
    const Bytes body = readAt(reader_, bodyAt, bodySize);
    std::size_t from = 0;
    // A lacing value of 255 means the packet goes on, a smaller one ends it: 255, 255, 90 is one
    // packet of 600 bytes, and 255, 0 is one of exactly 255. After a final 255 the packet stays in
    // open_ until a later page of the same serial continues it.
    for (auto l : lacing) {
      Bytes& packet = open_[serial];
      packet.insert(packet.end(), body.begin() + static_cast<std::ptrdiff_t>(from),
                    body.begin() + static_cast<std::ptrdiff_t>(from + l));
      from += l;
      if (l < 255) {
        ready_.emplace_back(serial, std::move(packet));
        open_.erase(serial);
      }
    }
    at_ = bodyAt + bodySize;
    return true;
  }

  AudioReader& reader_;
  std::uint64_t length_;
  std::uint64_t at_ = 0;
  std::optional<std::uint32_t> firstSerial_;
  std::map<std::uint32_t, Bytes> open_;
  std::deque<std::pair<std::uint32_t, Bytes>> ready_;
};

/// The next packet that is not one of the tagged stream's header packets.
std::optional<std::pair<std::uint32_t, Bytes>> nextAudio(OggPackets& packets, int& headersLeft) {
  // headersLeft belongs to the caller and carries over between calls. Packets of other streams
  // pass through uncounted, so their headers are compared as well.
  for (;;) {
    auto packet = packets.next();
    if (!packet) return std::nullopt;
    if (headersLeft > 0 && packet->first == packets.firstSerial()) {
      --headersLeft;
      continue;
    }
    return packet;
  }
}

int headerPackets(OggCodec codec) { return codec == OggCodec::vorbis ? 3 : 2; }

using Grouped = std::map<std::string, std::vector<std::string>>;

// Makes the order of keys irrelevant while the values of one key keep theirs: A=1, B=2, A=3 equals
// B=2, A=1, A=3 but not A=3, B=2, A=1.
Grouped grouped(const std::vector<std::pair<std::string, std::string>>& comments) {
  Grouped out;
  for (const auto& [key, value] : comments) out[key].push_back(value);
  return out;
}

template <class F>
int save(int fd, const std::string& name, const std::vector<std::pair<std::string, std::string>>& comments,
         const std::vector<Picture>& pictures) {
  DescriptorStream stream(fd, name);
  F file(&stream, false);
  // Asked before isValid(), since a failed read can also leave the file invalid and would then
  // pass for a refusal by TagLib.
  if (stream.error()) return stream.error();
  if (!file.isValid()) throw TagNotRewritableException("TagLib does not take the Ogg stream");
  TagLib::Ogg::XiphComment* xiph = file.tag();
  xiph->removeAllFields();
  xiph->removeAllPictures();
  // The false adds instead of replacing; otherwise a key with two artists would keep only the
  // last.
  for (const auto& [key, value] : comments) xiph->addField(text(key), text(value), false);
  for (const auto& p : pictures) {
    auto* picture = new TagLib::FLAC::Picture;
    picture->setType(static_cast<TagLib::FLAC::Picture::Type>(p.pictureType));
    picture->setMimeType(text(p.mimetype));
    picture->setDescription(text(p.description));
    picture->setWidth(static_cast<int>(p.width));
    picture->setHeight(static_cast<int>(p.height));
    picture->setColorDepth(static_cast<int>(p.colorDepth));
    picture->setNumColors(static_cast<int>(p.colorCount));
    picture->setData(
        TagLib::ByteVector(reinterpret_cast<const char*>(p.bytes.data()), static_cast<unsigned int>(p.bytes.size())));
    // The comment takes ownership of the picture, so it is not deleted here.
    xiph->addPicture(picture);
  }
  const bool saved = file.save();
  if (stream.error()) return stream.error();
  if (!saved) throw TagNotRewritableException("TagLib could not save the Ogg tag");
  return 0;
}

}  // namespace

bool writesOggTags(OggCodec codec) { return codec == OggCodec::vorbis || codec == OggCodec::opus; }

std::vector<std::pair<std::string, std::string>> oggCommentsOf(const VorbisComments& comments) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, value] : comments.comments)
    if (!value.empty()) out.emplace_back(upperAscii(key), value);
  return out;
}

int writeOggTag(int fd, const std::string& name, OggCodec codec, const VorbisComments& comments,
                const std::vector<Picture>& pictures) {
  const auto wanted = oggCommentsOf(comments);
  if (codec == OggCodec::vorbis) return save<TagLib::Ogg::Vorbis::File>(fd, name, wanted, pictures);
  if (codec == OggCodec::opus) return save<TagLib::Ogg::Opus::File>(fd, name, wanted, pictures);
  throw TagNotRewritableException("Only Ogg Vorbis and Opus tags can be written");
}

void checkOggCopy(AudioReader& original, AudioReader& copy, const std::string& copyName, OggCodec codec,
                  const VorbisComments& comments, const std::vector<Picture>& pictures) {
  const OggTag written = readOggTag(copy, copyName, codec);
  if (grouped(oggCommentsOf(written.comments)) != grouped(oggCommentsOf(comments)))
    throw TagNotRewritableException("The rewritten Ogg file holds other comments than were written");
  if (written.pictures != pictures)
    throw TagNotRewritableException("The rewritten Ogg file holds other pictures than were written");
  OggPackets before(original), after(copy);
  int headersBefore = headerPackets(codec), headersAfter = headerPackets(codec);
  for (std::uint64_t n = 0;; ++n) {
    auto a = nextAudio(before, headersBefore);
    auto b = nextAudio(after, headersAfter);
    if (!a && !b) break;
    // Serial and bytes are compared together, and a file that runs out of packets first gives an
    // empty optional, which also counts as a difference. The number in the message counts from 1,
    // after the skipped headers.
    if (a != b)
      throw TagNotRewritableException("Audio packet " + std::to_string(n + 1) + " of the rewritten Ogg file differs");
  }
}

}  // namespace tags
