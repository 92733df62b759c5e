/*
 * Checks how a picture's size is read from its first bytes, and how a whole picture is then kept,
 * scaled down or refused. The WebP, GIF and oversized PNG headers are put together by hand from
 * small byte-order helpers, while makePicture encodes real files where pixels have to decode.
 * readPictureSize runs over one table of cases, so another format is another row. fitPicture is
 * judged by its bytes when it accepts a picture, and by its exception and the process's peak
 * memory when it refuses.
 */
#include "artwork/picture_fit.hpp"

#include <string>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "artwork/artwork_search.hpp"
#include "artwork/pictures.hpp"

namespace artwork {
namespace {

using testing::decodedSize;
using testing::makePicture;
using Kind = HeaderRead::Kind;

// The braces build a string from a list of characters, so a zero byte is kept: le16(320) is 0x40
// 0x01, and le16(0) is still two bytes long.
std::string le16(int v) { return {char(v & 0xff), char(v >> 8 & 0xff)}; }
std::string le24(int v) { return {char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff)}; }
std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff)}; }

// The 33 bytes up to the end of the IHDR chunk, with its checksum left at zero, so the size has to
// be readable without a valid checksum. The five bytes after the height need their explicit
// length, as the zeros among them would end a plain literal.
std::string pngHeader(std::uint32_t width, std::uint32_t height) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) +
         std::string("\x08\x02\x00\x00\x00", 5) + be32(0);
}

// Both length fields stay zero, so these cases pass only while the reader does not depend on them.
// The chunk's data starts at byte 20.
std::string webp(const std::string& chunk, const std::string& data) {
  return "RIFF" + std::string(4, '\0') + "WEBP" + chunk + std::string(4, '\0') + data + std::string(8, '\0');
}

TEST(PictureSize, IsReadFromTheHeadersOfEachKindAndAsksForMoreUntilTheyEnd) {
  const std::string jpeg = makePicture(640, 480);
  const std::string png = makePicture(30, 20, "png");
  // A lossy WebP key frame (frame tag, start code, 14-bit sizes), a lossless one (sizes less one, 14 bits each) and
  // an extended one (canvas sizes less one, 24 bits each).
  const std::string lossy = webp("VP8 ", std::string("\x00\x00\x00\x9d\x01\x2a", 6) + le16(1920) + le16(1080));
  // 799 fills the low 14 bits and 599 the 14 above them, giving 9814815. It is written as the
  // halves 49951 and 149, low half first, so two bits of the height share a half with the width.
  const std::uint32_t bits = (800 - 1) | (600 - 1) << 14;
  const std::string lossless = webp("VP8L", std::string("\x2f", 1) + le16(bits & 0xffff) + le16(bits >> 16));
  const std::string extended = webp("VP8X", std::string(4, '\0') + le24(4999) + le24(2999));
  const std::string gif = "GIF89a" + le16(320) + le16(200) + std::string(8, '\0');
  const struct {
    const char* name;
    std::string bytes;
    Kind kind;
    PictureSize size;
  } cases[] = {
      {"jpeg", jpeg, Kind::Size, {640, 480}},
      {"png", png, Kind::Size, {30, 20}},
      {"huge png", pngHeader(50'000, 50'000), Kind::Size, {50'000, 50'000}},
      {"webp lossy", lossy, Kind::Size, {1920, 1080}},
      {"webp lossless", lossless, Kind::Size, {800, 600}},
      {"webp extended", extended, Kind::Size, {5000, 3000}},
      {"gif", gif, Kind::Size, {320, 200}},
      {"png cut short", png.substr(0, 20), Kind::NeedMore, {}},
      {"jpeg cut short", jpeg.substr(0, 30), Kind::NeedMore, {}},
      {"first bytes only", std::string("\xff", 1), Kind::NeedMore, {}},
      {"html", "<html><body>Sign in</body></html>", Kind::Unknown, {}},
      {"png whose first chunk is not its header",
       std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "tEXt" + be32(1) + be32(1),
       Kind::Unknown,
       {}},
      {"zero-sized gif", "GIF89a" + le16(0) + le16(0) + "xx", Kind::Unknown, {}},
      {"nothing", "", Kind::NeedMore, {}},
  };
  for (const auto& c : cases) {
    const HeaderRead read = readPictureSize(c.bytes);
    EXPECT_EQ(read.kind, c.kind) << c.name;
    // The size is compared for Kind::Size alone; the other rows leave it empty.
    if (c.kind == Kind::Size) {
      EXPECT_EQ(read.size, c.size) << c.name;
    }
  }
}

TEST(FitPicture, KeepsAPictureWithinTheLimitAsItCameAndScalesALargerOneToJpegAtThreeThousand) {
  const std::string small = makePicture(1200, 1200, "png");
  const kz::Bytes kept = fitPicture(small);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), small);

  // The longer side goes from 5000 to 3000, a factor of 0.6, and the same factor takes 4000 to
  // 2400.
  const kz::Bytes fitted = fitPicture(makePicture(5000, 4000));
  const std::string out(fitted.begin(), fitted.end());
  EXPECT_EQ(decodedSize(out), std::make_pair(3000, 2400));
  EXPECT_TRUE(out.starts_with("\xff\xd8"));
}

TEST(FitPicture, RefusesWhatIsNoPictureAndAHugeOneBeforeDecodingIt) {
  struct rusage before{};
  getrusage(RUSAGE_SELF, &before);
  // 50,000 × 50,000 pixels would take ten gigabytes decoded; a picture whose data is damaged past its header fails
  // in the decoder.
  const std::string huge = pngHeader(50'000, 50'000) + std::string(4096, '\x42');
  const std::string damaged = makePicture(200, 200).substr(0, 400) + std::string(400, '\0');
  // The three inputs fail at different points, yet callers get one message and one answer: trying
  // again will not help.
  for (const std::string& bytes : {huge, damaged, std::string("<html>Sign in</html>")}) {
    try {
      (void)fitPicture(bytes);
      ADD_FAILURE() << "no failure";
    } catch (const ArtworkSearchError& error) {
      EXPECT_STREQ(error.what(), "That image could not be read.");
      EXPECT_FALSE(error.mayRetry());
    }
  }
  struct rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // ru_maxrss is the highest memory use so far and does not fall when memory is freed, so even a
  // short-lived decoding buffer would show here. Linux counts it in kilobytes, which makes the
  // bound 200 MB.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200 * 1024) << "kilobytes";
}

}  // namespace
}  // namespace artwork
