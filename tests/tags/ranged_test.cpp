// Ranged reading against a stand-in for the HTTP side that answers from a local file's bytes.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/audio_fixtures.hpp"
#include "tags/ranged_read.hpp"
#include "tags/read.hpp"

namespace tags {
namespace {

namespace fs = std::filesystem;

// Runs tag reads whose bytes arrive in pieces. RangedTagRead works in turns: next() gives either
// the byte range it wants or a final RangedResult, and receive() takes the answer to that range
// before next() is called again. Server plays the other side of this loop from memory and logs the
// requests, so the tests can check both the tags found and what they cost. The RangedPlan tests
// call the parts beneath directly: the choice of the next range, the store of fetched stretches,
// the header parser and the error texts.
class RangedTest : public ::testing::Test {
 protected:
  fs::path dir = fixtures::testFolder();
};

/// Answers every range from `bytes` as a 206 would, at most `cap` bytes an answer; records the ranges asked.
struct Server {
  Bytes bytes;
  // The default means no cap. read() lowers it to the file's size before adding it to a start,
  // since SIZE_MAX plus a start above 0 would wrap round to a small end.
  std::size_t cap = SIZE_MAX;
  std::vector<ByteRange> asked;

  // Loops until next() yields a result and returns a copy of it. The loop has no limit of its own:
  // it relies on RangedTagRead to give up after a number of requests.
  RangedResult read(RangedTagRead& read) {
    while (true) {
      auto step = read.next();
      if (auto* done = std::get_if<RangedResult>(&step)) return *done;
      const ByteRange range = std::get<ByteRange>(step);
      asked.push_back(range);
      RangeAnswer answer;
      answer.start = range.start;
      // The whole file's size goes with even a short answer; the first request is made before the
      // reader knows it.
      answer.size = bytes.size();
      // The exclusive end is the smallest of three limits. For a 100-byte file and the range 0 to
      // 32768 that is 100; with a cap of 1 and a start of 5 it is 6.
      const std::uint64_t end =
          std::min<std::uint64_t>({range.end, bytes.size(), range.start + std::min<std::uint64_t>(cap, bytes.size())});
      // A start at or past the end leaves the answer empty, and no iterator beyond the vector is
      // formed.
      if (range.start < end)
        answer.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(range.start),
                            bytes.begin() + static_cast<std::ptrdiff_t>(end));
      read.receive(std::move(answer));
    }
  }
};

TEST_F(RangedTest, FlacWithTagsAtTheHeadCostsOneRequest) {
  const auto path = fixtures::makeAudio(
      dir, "song", {.extension = "flac", .seconds = 5, .metadata = {{"title", "Far Away"}, {"artist", "Remote"}}});
  Server server{fixtures::readBytes(path)};
  // The file must be well over the first range, or one request would fetch it whole and prove
  // nothing.
  ASSERT_GT(server.bytes.size(), 2 * kFirstRange);
  RangedTagRead read("/music/song.flac");
  const RangedResult result = server.read(read);
  ASSERT_TRUE(result.metadata) << result.failure.value_or("");
  EXPECT_EQ(result.metadata->title, "Far Away");
  EXPECT_EQ(result.metadata->artist, "Remote");
  EXPECT_EQ(server.asked, (std::vector<ByteRange>{{0, kFirstRange, std::nullopt}}));
}

TEST_F(RangedTest, EveryFormatReadsFromAFewRanges) {
  for (const std::string extension : {"mp3", "flac", "ogg", "opus", "m4a", "wav", "aiff", "webm"}) {
    const auto path = fixtures::makeAudio(
        dir, "song", {.extension = extension, .seconds = 20, .metadata = {{"title", "Remote"}, {"artist", "Far"}}});
    Server server{fixtures::readBytes(path)};
    RangedTagRead read(path.string());
    const RangedResult result = server.read(read);
    ASSERT_TRUE(result.metadata) << extension << ": " << result.failure.value_or("");
    EXPECT_EQ(result.metadata->title, "Remote") << extension;
    EXPECT_EQ(result.metadata->artist, "Far") << extension;
    EXPECT_LE(read.requests(), 3) << extension;
  }
}

TEST_F(RangedTest, FilesWithTheirIndexOrTagsAtTheEndStayWithinTheBudget) {
  const std::vector<std::pair<fixtures::AudioSpec, std::string>> cases = {
      // An M4A written as recorded: the movie atom after half a megabyte of audio.
      {{.extension = "m4a", .seconds = 60, .metadata = {{"title", "Trailing"}}}, ""},
      // The same with a megabyte of cover in its item list: the cover is never fetched.
      {{.extension = "m4a", .seconds = 60, .metadata = {{"title", "Trailing"}}}, R"py(
from mutagen.mp4 import MP4, MP4Cover
f = MP4(path)
f["covr"] = [MP4Cover(bytes(range(256)) * 4000, imageformat=MP4Cover.FORMAT_JPEG)]
f.save()
)py"},
      // An MP3 whose only tag is a 3 KB APE tag at its end, before an ID3v1 tag.
      {{.extension = "mp3", .seconds = 60, .tagless = true}, R"py(
from mutagen.apev2 import APEv2
from mutagen.id3 import ID3
from mutagen.id3._frames import TIT2
t = APEv2()
t["Title"] = "Trailing"
t["Comment"] = "x" * 3000
t.save(path)
v1 = ID3()
v1.add(TIT2(encoding=0, text=["v1 title"]))
v1.save(path, v1=2, v2_version=4)
from mutagen.id3 import delete
delete(path, delete_v1=False, delete_v2=True)
)py"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto path = fixtures::makeAudio(dir, "f" + std::to_string(i), cases[i].first);
    if (!cases[i].second.empty()) fixtures::mutagen(path, cases[i].second);
    Server server{fixtures::readBytes(path)};
    RangedTagRead read(path.string());
    const RangedResult result = server.read(read);
    std::string asked;
    for (const auto& r : server.asked) asked += " " + std::to_string(r.start) + "-" + std::to_string(r.end);
    ASSERT_TRUE(result.metadata) << i << ": " << result.failure.value_or("") << asked << " of " << server.bytes.size();
    // In the last case the ID3v1 tag says "v1 title", so this also shows that the APE title wins
    // over it.
    EXPECT_EQ(result.metadata->title, "Trailing") << i;
    EXPECT_LE(read.requests(), 4) << i;
    // Sums the widths asked for, which is at least what was delivered, since the end of the file
    // can cut an answer short.
    std::uint64_t fetched = 0;
    for (const auto& r : server.asked) fetched += r.end - r.start;
    EXPECT_LT(fetched, server.bytes.size() / 4) << i;
  }
}

TEST_F(RangedTest, ALargeCoverIsNotFetched) {
  const auto path = fixtures::makeAudio(dir, "song", {.seconds = 30, .tagless = true});
  fixtures::mutagen(path, R"py(
from mutagen.id3 import ID3
from mutagen.id3._frames import APIC, TIT2, TPE1
t = ID3()
t.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="", data=bytes(range(256)) * 4000))
t.add(TIT2(encoding=3, text=["After the cover"]))
t.add(TPE1(encoding=3, text=["Someone"]))
t.save(path)
)py");
  Server server{fixtures::readBytes(path)};
  RangedTagRead read(path.string());
  const RangedResult result = server.read(read);
  ASSERT_TRUE(result.metadata) << result.failure.value_or("");
  EXPECT_EQ(result.metadata->title, "After the cover");
  std::uint64_t fetched = 0;
  for (const auto& r : server.asked) fetched += r.end - r.start;
  // The cover alone is 256 * 4000 = 1,024,000 bytes, so fetching even a fifth of it breaks this
  // limit.
  EXPECT_LT(fetched, 200000u);
  EXPECT_LE(read.requests(), 4);
}

TEST_F(RangedTest, AServerThatSendsLittleRunsOutOfRequests) {
  const auto path = fixtures::makeAudio(dir, "song", {.extension = "flac", .metadata = {{"title", "x"}}});
  // A cap of 1 gives one byte an answer, so the read makes little headway and must stop at its
  // limit of 10 requests.
  Server server{fixtures::readBytes(path), 1};
  RangedTagRead read("/song.flac");
  const RangedResult result = server.read(read);
  EXPECT_EQ(result.failure, "Needs more than 10 requests");
  EXPECT_EQ(read.requests(), 10);
}

TEST_F(RangedTest, AnUnreadableFileAndAFailedAnswerGiveTheirTexts) {
  Server junk{Bytes(100, 'x')};
  RangedTagRead read("/junk.mp3");
  const RangedResult result = junk.read(read);
  ASSERT_TRUE(result.failure);
  EXPECT_TRUE(result.failure->starts_with("Unreadable: ")) << *result.failure;
  // The 100 bytes all came with the first answer, so there was nothing left to ask for.
  EXPECT_EQ(junk.asked.size(), 1u);

  RangedTagRead refused("/a.flac");
  ASSERT_TRUE(std::holds_alternative<ByteRange>(refused.next()));
  refused.receive({.failure = "Range not satisfiable", .status = 416});
  EXPECT_EQ(std::get<RangedResult>(refused.next()).failure, "Range not satisfiable");

  // An answer from before the requested start fills the request; one from beyond it is refused.
  RangedTagRead shifted("/a.flac");
  ASSERT_TRUE(std::holds_alternative<ByteRange>(shifted.next()));
  // The request began at 0, so an answer from 10 would leave bytes 0 to 9 unknown.
  shifted.receive({.start = 10, .bytes = Bytes(5), .size = 100});
  EXPECT_EQ(std::get<RangedResult>(shifted.next()).failure, "The server answered with bytes that were not asked for");
}

TEST(RangedPlan, TheRangeAfterAMissFollowsTheMiss) {
  struct Case {
    std::uint64_t length;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> present;  // start, count
    RangeMiss miss;
    // In the rows below, a miss that starts at lastEnd is sequential, and lastCount then sets how
    // far the next range reaches.
    std::uint64_t lastEnd, lastCount;
    ByteRange expected;
  };
  // Sequential rows: 32768 + 2 * 32768 = 98304, then 98304 + 2 * 65536 = 229376; the third row
  // shows growth stopping at 1 MiB, where doubling would give 2. Jump rows: 5000000 - 8192 =
  // 4991808 and 5000000 + 32768 = 5032768. For the miss at 40000 the 8 KiB before would start at
  // 31808, which is present, so the range starts at 32768.
  const std::vector<Case> cases = {
      // sequential: twice the last answer from the miss, then doubling
      {1000000, {{0, 32768}}, {32768, 33768}, 32768, 32768, {32768, 98304, 1000000}},
      {1000000, {{0, 98304}}, {98304, 99304}, 98304, 65536, {98304, 229376, 1000000}},
      {9000000, {{0, 98304}}, {98304, 99304}, 98304, 1048576, {98304, 98304 + 1048576, 9000000}},
      // a jump: 8 KiB before and 32 KiB after, less what is present
      {1000000, {{0, 32768}}, {40000, 40010}, 32768, 32768, {32768, 72768, 1000000}},
      {9000000, {{0, 32768}}, {5000000, 5000010}, 32768, 32768, {4991808, 5032768, 9000000}},
      // near the end: the last 160 bytes
      {1000000, {{0, 32768}}, {1000000 - 128, 1000000 - 125}, 32768, 32768, {1000000 - 160, 1000000, 1000000}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    RangedFile file(c.length, "/f");
    for (auto [start, count] : c.present) file.add(start, Bytes(count));
    auto range = rangeAfterMiss(file, c.miss, c.lastEnd, c.lastCount, 32768);
    ASSERT_TRUE(std::holds_alternative<ByteRange>(range)) << i;
    EXPECT_EQ(std::get<ByteRange>(range), c.expected) << i;
  }
  RangedFile whole(100, "/f");
  // With the whole file present no fetch can cure a miss, so a text comes back in place of a
  // range.
  whole.add(0, Bytes(100));
  EXPECT_EQ(std::get<std::string>(rangeAfterMiss(whole, {90, 95}, 100, 100, 100)), "Read past the end of the file");
  RangedFile big(100000000, "/f");
  EXPECT_EQ(std::get<std::string>(rangeAfterMiss(big, {50000000, 50000000 + (17u << 20)}, 32768, 32768, 32768)),
            "Needs more than 16 MB");
}

TEST(RangedPlan, StretchesMergeAndReadsStopAtTheEnd) {
  RangedFile file(1000, "/f");
  file.add(0, Bytes(100, 1));
  file.add(100, Bytes(100, 2));
  ASSERT_EQ(file.stretches().size(), 1u);
  EXPECT_EQ(file.stretches()[0].bytes.size(), 200u);
  // Covers 50 to 149, across the seam of the first two. Where stretches overlap the later bytes
  // win, which the fill values 1, 2 and 3 show.
  file.add(50, Bytes(100, 3));
  ASSERT_EQ(file.stretches().size(), 1u);
  EXPECT_EQ(file.stretches()[0].bytes[49], 1);
  EXPECT_EQ(file.stretches()[0].bytes[50], 3);
  EXPECT_EQ(file.stretches()[0].bytes[149], 3);
  EXPECT_EQ(file.stretches()[0].bytes[150], 2);
  file.add(996, Bytes(4, 9));
  EXPECT_EQ(file.stretches().size(), 2u);

  auto reader = file.open();
  reader->setPosition(996);
  // Reading at the end gives fewer bytes, then none, and records no miss: the file's end is not a
  // gap in what was fetched.
  EXPECT_EQ(reader->read(10).size(), 4u);
  EXPECT_EQ(reader->read(10).size(), 0u);
  EXPECT_FALSE(file.miss());
  reader->setPosition(190);
  EXPECT_THROW(reader->read(20), NotFetched);
  // The read wanted 190 to 209; 190 to 199 are present, so the miss starts at 200.
  EXPECT_EQ(file.miss(), (RangeMiss{200, 210}));
}

TEST(RangedPlan, ContentRangeAndTheWantedCount) {
  EXPECT_EQ(parseContentRange("bytes 0-99/100")->total, 100u);
  EXPECT_EQ(parseContentRange("junk bytes 5-9/20")->start, 5u);
  // An unknown total gives nothing, and so does a number too large for 64 bits, rather than a
  // wrapped value.
  EXPECT_FALSE(parseContentRange("bytes 0-99/*"));
  EXPECT_FALSE(parseContentRange(""));
  EXPECT_FALSE(parseContentRange("bytes 99999999999999999999999-1/2"));

  const ByteRange request{32768, 65536, 1000000};
  // The count runs from the answer's start to the request's end: 65536 - 32768 = 32768, and 65536
  // when the server starts at 0.
  EXPECT_EQ(std::get<std::uint64_t>(wantedBytes(request, 32768, kMaxRangedBytes)), 32768u);
  EXPECT_EQ(std::get<std::uint64_t>(wantedBytes(request, 0, kMaxRangedBytes)), 65536u);
  // A start beyond the request would make the count negative; one far before it, gigabytes.
  EXPECT_TRUE(std::holds_alternative<std::string>(wantedBytes(request, 40000, kMaxRangedBytes)));
  EXPECT_EQ(std::get<std::string>(wantedBytes({4000000000, 4000032768, 5000000000}, 0, kMaxRangedBytes)),
            "Needs more than 16 MB");
}

TEST(RangedPlan, BriefErrors) {
  EXPECT_EQ(briefError("  a \n\t b  "), "a b");
  const std::string long250(250, 'e');
  // The text is cut to 200 characters before the dots are added, so the result has 203.
  EXPECT_EQ(briefError(long250), std::string(200, 'e') + "...");
}

}  // namespace
}  // namespace tags
