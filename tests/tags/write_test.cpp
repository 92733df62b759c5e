// Rewriting tags: an independent reader (mutagen) sees the new values, and everything else stays byte for byte.
#include <filesystem>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/temporary_files.hpp"
#include "support/audio_fixtures.hpp"
#include "tags/errors.hpp"
#include "tags/flac.hpp"
#include "tags/id3v2.hpp"
#include "tags/read.hpp"
#include "tags/update.hpp"

namespace tags {
namespace {

namespace fs = std::filesystem;

// Edits files through updateMetadata, whose callback receives a FormatRecord; each test narrows it
// to the record type of its format and changes fields in place. Results are checked from outside:
// mutagen prints the tags, a digest of the audio is compared with the one taken before, and raw
// bytes show what moved. A rewrite goes through a temporary file in the same folder, which
// leftovers() looks for. The later tests cover writes that fail or are killed, staged updates that
// wait for a commit, and damaged files that must be refused untouched.
class WriteTest : public ::testing::Test {
 protected:
  fs::path dir = fixtures::testFolder();

  // Lists the .tmp files directly in the test's folder, in no fixed order. An empty list means
  // that no rewrite left its temporary behind.
  std::vector<fs::path> leftovers() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".tmp") out.push_back(e.path());
    return out;
  }
};

// Everything from offset `from` to the end. `from` may equal the size, giving an empty result, but
// must not exceed it.
Bytes tail(const Bytes& bytes, std::size_t from) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
}

// The full length of the leading tag, header and padding included, so it is also the offset of the
// first byte after the tag. It is 0 without a tag, which makes tail() return the whole file.
std::size_t id3Size(const Bytes& bytes) { return static_cast<std::size_t>(id3v2TagSize(bytes).value_or(0)); }

// Parses just the tag at the head and drops the frames whose id is listed, keeping the order of
// the rest. Comparing two such lists shows whether an edit disturbed frames it had no business
// with.
std::vector<Id3Frame> framesWithout(const Bytes& file, const std::vector<std::string>& ids) {
  std::vector<Id3Frame> out;
  for (auto& f : parseId3v2(std::span(file).subspan(0, id3Size(file))).frames)
    if (std::find(ids.begin(), ids.end(), f.id) == ids.end()) out.push_back(f);
  return out;
}

// VERSION is not Python: richMp3() puts a number there before the script runs. The PRIV, TXXX and
// COMM frames are ones the edit never names, and the two pictures differ in type so that one can
// be replaced and the other kept.
constexpr const char* kRichMp3 = R"py(
from mutagen.id3 import ID3
from mutagen.id3._frames import *
t = ID3()
t.add(TIT2(encoding=3, text=["Old"]))
t.add(TPE1(encoding=1, text=["Artist"]))
t.add(TPOS(encoding=3, text=["2/5"]))
t.add(TRCK(encoding=3, text=["7/12"]))
t.add(PRIV(owner="com.example", data=b"\x00\x01\xff\xfe private"))
t.add(TXXX(encoding=3, desc="CUSTOM", text=["keep me"]))
t.add(COMM(encoding=3, lang="deu", desc="", text=["Kommentar"]))
t.add(APIC(encoding=3, mime="image/png", type=3, desc="front", data=b"\x89PNG old front"))
t.add(APIC(encoding=0, mime="image/jpeg", type=4, desc="back", data=b"\xff\xd8 back cover"))
t.save(path, v2_version=VERSION)
)py";

std::string richMp3(int version) {
  std::string s = kRichMp3;
  // 7 is the length of "VERSION"; for version 3 the script then ends in v2_version=3.
  s.replace(s.find("VERSION"), 7, std::to_string(version));
  return s;
}

TEST_F(WriteTest, Id3EditKeepsUnknownFramesOtherPicturesAndAudio) {
  for (int version : {4, 3}) {
    const auto path = fixtures::makeAudio(dir, "song" + std::to_string(version), {.tagless = true});
    fixtures::mutagen(path, richMp3(version));
    const Bytes before = fixtures::readBytes(path);
    const std::string digest = fixtures::audioDigest(path);
    // The callback gets the record as read from the file, and what it leaves there is written
    // back.
    updateMetadata(path.string(), [](FormatRecord& record) {
      // Has to be a reference: edits to a copy would be lost.
      auto& r = std::get<Mp3Metadata>(record);
      r.title = "New ☃";
      // Sets the number alone. The total must survive, so "2/5" becomes "3/5" in the output below.
      r.discNumber = 3;
      // Takes out the front cover by its type, then puts the new one first. The new picture has no
      // description, hence the empty string printed for it.
      std::erase_if(r.pictures, [](const Picture& p) { return p.pictureType == PictureType::coverFront; });
      r.pictures.insert(r.pictures.begin(), Picture{.bytes = {0x89, 'P', 'N', 'G', 'n', 'e', 'w'},
                                                    .mimetype = "image/png",
                                                    .pictureType = PictureType::coverFront});
    });
    const Bytes after = fixtures::readBytes(path);
    // The version printed is 2.4 for both inputs, so a 2.3 tag is converted as it is rewritten.
    EXPECT_EQ(fixtures::mutagen(path, R"py(
from mutagen.id3 import ID3
t = ID3(path)
print(t.version, t["TIT2"].text[0], t["TPOS"].text[0], t["TRCK"].text[0], t["TPE1"].text[0])
print(t.getall("PRIV")[0].data, t.getall("TXXX:CUSTOM")[0].text[0], t.getall("COMM")[0].text[0], t.getall("COMM")[0].lang)
print([(p.type, p.desc, p.data) for p in t.getall("APIC")])
)py"),
              "(2, 4, 0) New ☃ 3/5 7/12 Artist\n"
              "b'\\x00\\x01\\xff\\xfe private' keep me Kommentar deu\n"
              "[(<PictureType.COVER_FRONT: 3>, '', b'\\x89PNGnew'), (<PictureType.COVER_BACK: 4>, 'back', b'\\xff\\xd8 "
              "back cover')]\n")
        << version;
    // The tag may change its length, so both files are compared from the end of their own tag
    // onward.
    EXPECT_EQ(tail(after, id3Size(after)), tail(before, id3Size(before))) << version;
    EXPECT_EQ(fixtures::audioDigest(path), digest);
    // Limited to 2.4 input: a 2.3 tag is converted, and its frames need not keep their bytes.
    if (version == 4) {
      // Frames the edit did not touch are the very bytes they were.
      EXPECT_EQ(framesWithout(after, {"TIT2", "TPOS", "APIC"}), framesWithout(before, {"TIT2", "TPOS", "APIC"}));
    }
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(WriteTest, TaglessAndId3v1OnlyMp3sGetAnId3v24Tag) {
  const auto bare = fixtures::makeAudio(dir, "bare", {.tagless = true});
  const Bytes before = fixtures::readBytes(bare);
  updateMetadata(bare.string(), [](FormatRecord& record) { std::get<Mp3Metadata>(record).title = "Named"; });
  const Bytes after = fixtures::readBytes(bare);
  // The new tag goes in front, and the old file follows it unchanged.
  EXPECT_EQ(tail(after, id3Size(after)), before);
  EXPECT_EQ(
      fixtures::mutagen(bare, "from mutagen.id3 import ID3\nt = ID3(path)\nprint(t.version, t['TIT2'].text[0])\n"),
      "(2, 4, 0) Named\n");
  // A second, small edit fits in the padding the first one left: the audio stays where it is.
  updateMetadata(bare.string(), [](FormatRecord& record) { std::get<Mp3Metadata>(record).album = "Album"; });
  const Bytes again = fixtures::readBytes(bare);
  // The album frame used up padding inside the tag, so the tag's total size is the same as after
  // the first edit.
  EXPECT_EQ(id3Size(again), id3Size(after));
  EXPECT_EQ(tail(again, id3Size(again)), before);

  const auto v1 = fixtures::makeAudio(dir, "v1", {.tagless = true});
  // Builds an ID3v1.1 tag by hand: 3 + 30 + 30 + 30 + 4 + 28 = 125 bytes, then a zero, the track
  // number 5 and the genre number, 128 in all. The zero marks the byte after it as a track number
  // and not as part of the comment.
  fixtures::mutagen(v1, R"py(
def field(text, width):
    return text.encode("latin-1").ljust(width, b"\0")
tag = b"TAG" + field("Old Title", 30) + field("Old Artist", 30) + field("", 30) + b"1999" + field("old comment", 28)
with open(path, "ab") as f:
    f.write(tag + b"\0\x05\x11")
)py");
  updateMetadata(v1.string(), [](FormatRecord& record) {
    auto& r = std::get<Mp3Metadata>(record);
    // The file has no ID3v2 tag, so the record's title was filled in from the old tag.
    EXPECT_EQ(r.title, "Old Title");
    // An ASSERT in a lambda leaves just the lambda; it keeps the lines below from using an empty
    // optional.
    ASSERT_TRUE(r.id3v1.has_value());
    EXPECT_EQ(r.id3v1->artist, "Old Artist");
    EXPECT_EQ(r.id3v1->track, 5);
    r.title = "Fresh Title";
    // The old tag is a separate part of the record and does not follow `title`, so an edit has to
    // set both.
    r.id3v1->title = "Fresh Title";
  });
  // Both tags say the new title, so no reader sees the old one; the rest of the old tag lives on.
  EXPECT_EQ(fixtures::mutagen(v1, R"py(
from mutagen.id3 import ID3
t = ID3(path)
print(t.version, t["TIT2"].text[0], t["TPE1"].text[0], t.getall("COMM")[0].text[0])
raw = open(path, "rb").read()[-128:]
print(raw[:3], raw[3:33].rstrip(b"\0"))
)py"),
            "(2, 4, 0) Fresh Title Old Artist old comment\nb'TAG' b'Fresh Title'\n");
  const AudioMetadata m = readMetadata(v1.string());
  EXPECT_EQ(m.title, "Fresh Title");
  EXPECT_EQ(m.comment, "old comment");
}

TEST_F(WriteTest, FlacEditKeepsUnknownBlocksOtherPicturesAndAudio) {
  const auto path = fixtures::makeAudio(dir, "song", {.extension = "flac", .tagless = true});
  // The block with code 2 is an application block, of a kind the edit doesn't touch. It goes in at
  // index 1 because STREAMINFO must remain the first block. The tags give the track total behind a
  // slash and the disc total under its own key.
  fixtures::mutagen(path, R"py(
from mutagen.flac import FLAC, Picture
import mutagen.flac
f = FLAC(path)
f["TITLE"] = "Old"
f["TRACKNUMBER"] = "3/9"
f["DISCNUMBER"] = "1"
f["DISCTOTAL"] = "2"
f["CUSTOMKEY"] = ["one", "two"]
f["REPLAYGAIN_TRACK_GAIN"] = "-1.00 dB"
for kind, data in ((3, b"front bytes"), (4, b"back bytes")):
    p = Picture()
    p.type = kind
    p.mime = "image/jpeg"
    p.data = data
    f.add_picture(p)
app = mutagen.flac.MetadataBlock(b"KSTRappdata\x00\xff")
app.code = 2
f.metadata_blocks.insert(1, app)
f.save()
)py");
  const std::string digest = fixtures::audioDigest(path);
  const Bytes before = fixtures::readBytes(path);
  // Gives the offset of the first audio frame, which is where the metadata blocks and their
  // padding end.
  auto audioStart = [](const fs::path& p) {
    auto reader = LocalFile(p.string()).open();
    return static_cast<std::size_t>(readFlacLayout(*reader, 0, false).audioStart);
  };
  const std::size_t startBefore = audioStart(path);
  updateMetadata(path.string(), [](FormatRecord& record) {
    auto& r = std::get<VorbisMetadata>(record);
    // "3/9" has already been split in the record, and the output below shows it written back as
    // two comments. The fields are lists because a Vorbis comment key may occur more than once.
    EXPECT_EQ(r.trackNumber, std::vector<int>{3});
    EXPECT_EQ(r.trackTotal, std::vector<int>{9});
    r.title = {"New"};
    std::erase_if(r.pictures, [](const Picture& p) { return p.pictureType == PictureType::coverFront; });
  });
  EXPECT_EQ(fixtures::mutagen(path, R"py(
from mutagen.flac import FLAC
f = FLAC(path)
print(f["TITLE"], f["TRACKNUMBER"], f["TRACKTOTAL"], f["DISCNUMBER"], f["DISCTOTAL"], f["CUSTOMKEY"], f["REPLAYGAIN_TRACK_GAIN"])
print([(p.type, p.data) for p in f.pictures])
print([b.data for b in f.metadata_blocks if b.code == 2])
)py"),
            "['New'] ['3'] ['9'] ['1'] ['2'] ['one', 'two'] ['-1.00 dB']\n[(4, b'back "
            "bytes')]\n[b'KSTRappdata\\x00\\xff']\n");
  const Bytes after = fixtures::readBytes(path);
  // The change fitted in the padding: the audio did not move.
  EXPECT_EQ(audioStart(path), startBefore);
  // Since the start did not move, this compares the same stretch of both files.
  EXPECT_EQ(tail(after, audioStart(path)), tail(before, startBefore));
  EXPECT_EQ(fixtures::audioDigest(path), digest);
}

TEST_F(WriteTest, Mp4EditMovesChunkOffsetsWhenTheMovieAtomComesFirst) {
  // Chunk offsets in an MP4 file count from the start of the file. With the movie atom first, a
  // longer tag pushes the audio back and the offsets must grow by the same amount; with it last,
  // the audio stays in place.
  for (bool moovFirst : {true, false}) {
    const auto path = fixtures::makeAudio(
        dir, moovFirst ? "first" : "last",
        {.extension = "m4a", .seconds = 3, .metadata = {{"title", "Old"}, {"comment", "c"}}, .moovFirst = moovFirst});
    fixtures::mutagen(path, R"py(
from mutagen.mp4 import MP4, MP4FreeForm
f = MP4(path)
f["----:com.apple.iTunes:KEEP"] = [MP4FreeForm(b"kept value")]
f["----:org.example:OTHER"] = [MP4FreeForm(b"other mean")]
f["trkn"] = [(2, 10)]
f.save()
)py");
    // Taken after mutagen has saved, so that it describes the file the edit starts from.
    const std::string digest = fixtures::audioDigest(path);
    updateMetadata(path.string(), [](FormatRecord& record) {
      auto& r = std::get<Mp4Metadata>(record);
      EXPECT_EQ(r.title, "Old");
      r.title = "New";
      // The total is a separate field, so the pair (2, 10) turns into (5, 10).
      r.trackNumber = 5;
      r.comment = std::string(20000, 'x');  // grows the tag well past any padding
      r.freeform.emplace_back("SERIES", "Saga");
      r.compilation = true;
      // The record holds no type for an MP4 cover here; the MIME type picks the image format, and
      // 14 in the output below is PNG.
      r.covers = {Picture{.bytes = {0x89, 'P', 'N', 'G', 1, 2}, .mimetype = "image/png"}};
    });
    // KEEP and OTHER are freeform items under different owners, so the check covers both the owner
    // used for new items and a foreign one. The last line checks that the encoder's own item is
    // still there.
    EXPECT_EQ(fixtures::mutagen(path, R"py(
from mutagen.mp4 import MP4
f = MP4(path)
print(f["\xa9nam"], f["trkn"], len(f["\xa9cmt"][0]), f["cpil"], bytes(f["----:com.apple.iTunes:SERIES"][0]))
print(bytes(f["----:com.apple.iTunes:KEEP"][0]), bytes(f["----:org.example:OTHER"][0]), bytes(f["covr"][0]), f["covr"][0].imageformat)
print("\xa9too" in f)
)py"),
              "['New'] [(5, 10)] 20000 True b'Saga'\nb'kept value' b'other mean' b'\\x89PNG\\x01\\x02' 14\nTrue\n")
        << moovFirst;
    // Offsets left unadjusted would point the decoder at the wrong bytes and change this digest.
    EXPECT_EQ(fixtures::audioDigest(path), digest) << moovFirst;
    EXPECT_EQ(readMetadata(path.string()).title, "New");
  }
}

TEST_F(WriteTest, WritersCreateTheTagWhereThereIsNone) {
  struct Case {
    fixtures::AudioSpec spec;
    std::string check;  // prints the title as mutagen reads it
    // A script run on the file before the edit; empty means none.
    std::string prepare = "";
  };
  // Turns the movie's user-data atom into padding, so that the writer has to make udta, meta and ilst.
  const std::string noUserData = R"py(
data = bytearray(open(path, "rb").read())
at = data.index(b"udta")
data[at:at + 4] = b"free"
open(path, "wb").write(data)
)py";
  const std::vector<Case> cases = {
      {{.extension = "m4a", .tagless = true, .moovFirst = true}, "print(mutagen.File(path)['\\xa9nam'][0])"},
      {{.extension = "m4a", .tagless = true}, "print(mutagen.File(path)['\\xa9nam'][0])"},
      {{.extension = "m4a", .tagless = true, .moovFirst = true},
       "print(mutagen.File(path)['\\xa9nam'][0])",
       noUserData},
      {{.extension = "aiff", .tagless = true}, "print(mutagen.File(path).tags['TIT2'].text[0])"},
      {{.extension = "flac", .tagless = true}, "print(mutagen.File(path)['title'][0])"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto path = fixtures::makeAudio(dir, "f" + std::to_string(i), cases[i].spec);
    if (!cases[i].prepare.empty()) fixtures::mutagen(path, cases[i].prepare);
    const std::string digest = fixtures::audioDigest(path);
    // The cases hold different record types, so the title is set by visiting. The branches are `if
    // constexpr` because the member differs: plain text in two types, inside `id3` in another, a
    // list for Vorbis. A record of another type would stay unchanged, and the check for "Made"
    // would fail.
    updateMetadata(path.string(), [](FormatRecord& record) {
      std::visit(
          [](auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, Mp4Metadata> || std::is_same_v<R, Mp3Metadata>) r.title = "Made";
            if constexpr (std::is_same_v<R, RiffMetadata>) r.id3.title = "Made";
            if constexpr (std::is_same_v<R, VorbisMetadata>) r.title = {"Made"};
          },
          record);
    });
    EXPECT_EQ(fixtures::mutagen(path, cases[i].check), "Made\n") << i;
    EXPECT_EQ(fixtures::audioDigest(path), digest) << i;
    // Reads the result back with this library too, so that writer and reader agree on where the
    // tag is.
    EXPECT_EQ(readMetadata(path.string()).title, "Made") << i;
  }
}

TEST_F(WriteTest, WavAndApeTagsAreWritten) {
  const auto wav = fixtures::makeAudio(dir, "song", {.extension = "wav", .metadata = {{"title", "Info Title"}}});
  const std::string digest = fixtures::audioDigest(wav);
  // The file was made with "Info Title"; the edit goes into the separate ID3 part of the record,
  // which readMetadata prefers further down.
  updateMetadata(wav.string(), [](FormatRecord& record) { std::get<RiffMetadata>(record).id3.title = "Id3 Title"; });
  EXPECT_EQ(fixtures::mutagen(wav, "from mutagen.wave import WAVE\nprint(WAVE(path).tags['TIT2'].text[0])\n"),
            "Id3 Title\n");
  EXPECT_EQ(fixtures::audioDigest(wav), digest);
  EXPECT_EQ(readMetadata(wav.string()).title, "Id3 Title");
  // Again, now that the file has an ID3 chunk: it is replaced, not added to.
  updateMetadata(wav.string(), [](FormatRecord& record) {
    auto& id3 = std::get<RiffMetadata>(record).id3;
    // Proves that the second edit starts from the tag the first one wrote.
    EXPECT_EQ(id3.title, "Id3 Title");
    id3.artist = "Second";
  });
  // Counts the chunk's name in the raw file: a second chunk would make it 2, even if a reader saw
  // just one of them.
  EXPECT_EQ(fixtures::mutagen(wav, R"py(
from mutagen.wave import WAVE
t = WAVE(path).tags
print(t["TIT2"].text[0], t["TPE1"].text[0], open(path, "rb").read().count(b"id3 "))
)py"),
            "Id3 Title Second 1\n");
  EXPECT_EQ(fixtures::audioDigest(wav), digest);

  const auto ape = fixtures::makeAudio(dir, "ape", {.tagless = true});
  fixtures::mutagen(ape,
                    "from mutagen.apev2 import APEv2\nt = APEv2()\nt['Title'] = 'A'\nt['Other'] = 'B'\nt.save(path)\n");
  updateMetadata(ape.string(), [](FormatRecord& record) {
    // An MP3 whose only tag is an APE tag gives an ApeMetadata record, a plain list of keys and
    // values, instead of an Mp3Metadata one.
    auto& items = std::get<ApeMetadata>(record).items;
    ASSERT_EQ(items.size(), 2u);
    // Changes one value in place and leaves the other item alone, so that the output shows both.
    for (auto& item : items)
      if (item.key == "Title") item.value = {'Z'};
  });
  EXPECT_EQ(fixtures::mutagen(ape, "from mutagen.apev2 import APEv2\nt = APEv2(path)\nprint(t['Title'], t['Other'])\n"),
            "Z B\n");
}

TEST_F(WriteTest, OggVorbisAndOpusAreRewrittenAndCheckedWebmIsRefused) {
  const Bytes back = fixtures::makeJpeg(dir, 8, "green");
  for (const std::string extension : {"ogg", "opus"}) {
    const auto path = fixtures::makeAudio(dir, "song", {.extension = extension, .metadata = {{"title", "T"}}});
    const std::string digest = fixtures::audioDigest(path);
    updateMetadata(path.string(), [&](FormatRecord& record) {
      auto& r = std::get<VorbisMetadata>(record);
      EXPECT_EQ(r.title, std::vector<std::string>{"T"});
      r.title = {"New"};
      r.genres = {"B", "A"};
      // Vorbis comment keys ignore case, which is why mutagen finds this one below as "custom".
      r.comments.emplace_back("Custom", "kept");
      // Ogg files have no picture block; the picture travels inside a comment,
      // metadata_block_picture, which the script counts.
      r.pictures.push_back({.bytes = back, .mimetype = "image/jpeg", .pictureType = PictureType::coverBack});
    });
    EXPECT_EQ(fixtures::mutagen(path, R"py(
f = mutagen.File(path)
print(f["title"], f["genre"], f["custom"], len(f["metadata_block_picture"]))
)py"),
              "['New'] ['B', 'A'] ['kept'] 1\n")
        << extension;
    EXPECT_EQ(fixtures::audioDigest(path), digest) << extension;
    const AudioMetadata m = readMetadata(path.string(), {.getImage = true});
    ASSERT_EQ(m.pictures.size(), 1u) << extension;
    EXPECT_EQ(m.pictures[0].bytes, back);
    EXPECT_EQ(m.pictures[0].pictureType, PictureType::coverBack);

    // A comment TagLib would drop (a key it does not take) fails the check, and the file stays as it was.
    const Bytes before = fixtures::readBytes(path);
    EXPECT_THROW(updateMetadata(path.string(),
                                [](FormatRecord& record) {
                                  // The equals sign separates key and value in a Vorbis comment,
                                  // so it can't be part of a key.
                                  std::get<VorbisMetadata>(record).comments.emplace_back("NO=GOOD", "x");
                                }),
                 TagNotRewritableException)
        << extension;
    // The failed check comes before the original is replaced, so not one byte differs.
    EXPECT_EQ(fixtures::readBytes(path), before) << extension;
    EXPECT_TRUE(leftovers().empty());
  }

  const auto webm = fixtures::makeAudio(dir, "song", {.extension = "webm", .metadata = {{"title", "T"}}});
  const Bytes before = fixtures::readBytes(webm);
  // Stays false only if the refusal comes before the callback; a caller's change step must not run
  // for a file that can't be written.
  bool called = false;
  try {
    updateMetadata(webm.string(), [&](FormatRecord&) { called = true; });
    ADD_FAILURE() << "webm was written";
  } catch (const UnsupportedWriteException& e) {
    EXPECT_EQ(std::string(e.what()), "Tag writing is not supported for WebM");
  }
  EXPECT_FALSE(called);
  EXPECT_FALSE(writesTags(webm.string()));
  EXPECT_EQ(fixtures::readBytes(webm), before);
}

TEST_F(WriteTest, FailuresLeaveTheOriginalWhole) {
  const auto path = fixtures::makeAudio(dir, "song", {.metadata = {{"title", "Keep"}}});
  const Bytes before = fixtures::readBytes(path);
  // Adds 100,000 bytes, far more than the 1000 spare bytes the limits below allow.
  auto grow = [](FormatRecord& record) { std::get<Mp3Metadata>(record).title = std::string(100000, 'y'); };

  // A change step that fails writes nothing.
  EXPECT_THROW(updateMetadata(path.string(), [](FormatRecord&) { throw std::runtime_error("no"); }),
               std::runtime_error);

  // A full disk (here a file-size limit): the write fails with the system's error.
  {
    struct rlimit old{};
    // Kept for restoring: the limit holds for the whole process, and later tests write files as
    // well.
    getrlimit(RLIMIT_FSIZE, &old);
    // Passing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Lowers just the soft limit. The hard one stays, since an ordinary process could not raise it
    // again afterwards.
    small.rlim_cur = before.size() + 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    try {
      updateMetadata(path.string(), grow);
      ADD_FAILURE() << "wrote past the limit";
    } catch (const ReplaceException& e) {
      EXPECT_EQ(e.path(), path.string());
      EXPECT_EQ(e.error().value(), EFBIG);
    }
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
  }

  // Killed in mid-write: the same limit, with its signal's default action, ends a child while it writes.
  const pid_t child = fork();
  // The child inherits the default action restored just above, so passing the limit kills it
  // inside updateMetadata. That is as abrupt as a crash: no destructor runs to remove the
  // temporary.
  if (child == 0) {
    struct rlimit small{};
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = before.size() + 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    updateMetadata(path.string(), grow);
    // Reached only if the write went through. _exit ends the child at once, so it doesn't go on to
    // run the rest of the tests, and the parent sees a normal exit and fails.
    _exit(0);
  }
  int status = 0;
  // Also reaps the child. Until then its process id would still exist, and the sweep below depends
  // on the writer being gone.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));

  // A read-only folder, where the system enforces it (the superuser passes permission checks).
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  // For the superuser access() succeeds and the rewrite would too, so the check is skipped there.
  if (access(dir.c_str(), W_OK) != 0) {
    EXPECT_THROW(updateMetadata(path.string(), grow), ReplaceException);
  }
  // Must be undone before the sweep below, which has to delete a file in this folder.
  fs::permissions(dir, fs::perms::owner_all);

  EXPECT_EQ(fixtures::readBytes(path), before);
  EXPECT_EQ(readMetadata(path.string()).title, "Keep");
  // Only the killed child left a temporary: hidden, named as the program's, and gone with the next sweep.
  const auto left = leftovers();
  ASSERT_EQ(left.size(), 1u);
  // The temporary's name carries the id of the process that wrote it; here it is the child's, so
  // the other failures in this test cleaned up after themselves.
  EXPECT_EQ(base::temporaryWriter(left[0].filename().string()), child);
  EXPECT_EQ(base::removeLeftovers(dir), 1u);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(WriteTest, AStagedRewriteChangesNothingUntilCommittedAndDroppedLeavesNothing) {
  const auto kept = fixtures::makeAudio(dir, "kept", {.metadata = {{"title", "Old"}}});
  const auto dropped = fixtures::makeAudio(dir, "dropped", {.extension = "wav", .metadata = {{"title", "Old"}}});
  const Bytes keptBefore = fixtures::readBytes(kept);
  const Bytes droppedBefore = fixtures::readBytes(dropped);
  {
    // Both updates live in this block. The first is committed; the second is not, and leaving the
    // block destroys it together with its temporary.
    StagedUpdate first =
        stageUpdate(kept.string(), [](FormatRecord& r) { std::get<Mp3Metadata>(r).title = std::string("New"); });
    StagedUpdate second = stageUpdate(
        dropped.string(), [](FormatRecord& r) { std::get<RiffMetadata>(r).id3.title = std::string("New"); });
    EXPECT_TRUE(first.pending());
    EXPECT_EQ(leftovers().size(), 2u);
    // A sweep meanwhile (a second running copy's start) keeps what waits: its writer is alive and holds it.
    EXPECT_EQ(base::removeLeftovers(dir), 0u);
    first.flush();
    EXPECT_EQ(fixtures::readBytes(kept), keptBefore) << "flushed is not yet in place";
    // The replaced file is held open until it is let go, and then closed.
    const auto open = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
    const auto before = open();
    first.commit(true);
    EXPECT_FALSE(first.pending());
    EXPECT_EQ(readMetadata(kept.string()).title, "New");
    // One closed and one still held cancel out: the count is the same as before the commit.
    EXPECT_EQ(open(), before) << "the temporary's descriptor closes and the replaced file's is held";
    first.releaseReplaced();
    EXPECT_EQ(open(), before - 1);
  }
  // The update dropped without a commit never reached its file.
  EXPECT_EQ(fixtures::readBytes(dropped), droppedBefore);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_NE(fixtures::readBytes(kept), keptBefore);
}

TEST_F(WriteTest, DamagedFilesAreNotWritten) {
  const auto flac = fixtures::makeAudio(dir, "f", {.extension = "flac"});
  const auto mp3 = fixtures::makeAudio(dir, "m", {.metadata = {{"title", "x"}}});
  const auto m4a = fixtures::makeAudio(dir, "a", {.extension = "m4a", .moovFirst = true});
  // Here the original itself is overwritten at `at`, with its length unchanged.
  struct Damage {
    fs::path path;
    std::size_t at;
    Bytes bytes;
  };
  // Each entry inflates a length field: the FLAC block length at 5, the ID3 tag size at 6, and in
  // the M4A file the size of the atom after ftyp, whose offset is the low byte of ftyp's own size.
  for (const auto& d : {Damage{flac, 5, {0xFF, 0xFF, 0xFF}}, Damage{mp3, 6, {0x7F, 0x7F, 0x7F, 0x7F}},
                        Damage{m4a, fixtures::readBytes(m4a)[3], {0x7F, 0xFF, 0xFF, 0xFF}}}) {
    Bytes bytes = fixtures::readBytes(d.path);
    std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(d.at));
    fixtures::writeBytes(d.path, bytes);
    bool called = false;
    EXPECT_THROW(updateMetadata(d.path.string(), [&](FormatRecord&) { called = true; }), MetadataParserException)
        << d.path;
    // The exception comes from reading, so the change step never sees a record built from a
    // damaged file.
    EXPECT_FALSE(called);
    EXPECT_EQ(fixtures::readBytes(d.path), bytes);
  }

  // A tag whose frame list breaks off before its padding still reads, but is not rewritten: the frames after the
  // break would be lost.
  const auto broken = fixtures::makeAudio(dir, "broken", {.tagless = true});
  // Overwrites the id of the second frame with bytes that can't be a frame id. The parser stops
  // there, with frame data still ahead instead of padding.
  fixtures::mutagen(broken, R"py(
from mutagen.id3 import ID3
from mutagen.id3._frames import TIT2, TPE1
t = ID3()
t.add(TIT2(encoding=3, text=["Readable"]))
t.add(TPE1(encoding=3, text=["Lost"]))
t.save(path)
data = bytearray(open(path, "rb").read())
at = data.index(b"TPE1")
data[at:at + 4] = b"tp\x01\x00"
open(path, "wb").write(data)
)py");
  const Bytes bytes = fixtures::readBytes(broken);
  EXPECT_EQ(readMetadata(broken.string()).title, "Readable");
  // The callback changes nothing, and the file is refused all the same: the decision rests on the
  // tag as read, not on the edit.
  EXPECT_THROW(updateMetadata(broken.string(), [](FormatRecord&) {}), TagNotRewritableException);
  EXPECT_EQ(fixtures::readBytes(broken), bytes);
}

}  // namespace
}  // namespace tags
