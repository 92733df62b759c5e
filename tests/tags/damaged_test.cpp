// Files whose tags other taggers wrote with sizes that cannot be right: each made well by ffmpeg and mutagen, then
// damaged the way such taggers do (tests/tags/damage.py), read as far as it holds, and rewritten either whole or not
// at all.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/audio_fixtures.hpp"
#include "tags/errors.hpp"
#include "tags/read.hpp"
#include "tags/update.hpp"

namespace tags {
namespace {

namespace fs = std::filesystem;

class DamagedTest : public ::testing::Test {
 protected:
  fs::path dir = fixtures::testFolder();

  /// Makes a copy of `made` named after the case and runs one of the damage script's calls on it.
  fs::path damaged(const fs::path& made, const std::string& name, const std::string& call) {
    const fs::path path = dir / (name + made.extension().string());
    fs::copy_file(made, path, fs::copy_options::overwrite_existing);
    if (!call.empty())
      fixtures::mutagen(path, "sys.path.insert(0, '" KESTRUNE_TAG_TESTS_DIR "')\nimport damage\ndamage." + call + "\n");
    return path;
  }
};

/// `count` copies of `word` with a space between.
std::string words(const std::string& word, int count) {
  std::string out = word;
  for (int i = 1; i < count; ++i) out += " " + word;
  return out;
}

/// A rewrite that must be refused: the file stays as it was, byte for byte.
void expectRefused(const fs::path& path) {
  const auto before = fixtures::readBytes(path);
  EXPECT_THROW(updateMetadata(path.string(), [](FormatRecord&) {}), TagNotRewritableException) << path;
  EXPECT_EQ(fixtures::readBytes(path), before) << path;
}

struct Damage {
  std::string name;
  std::string call;   // into the damage script; empty for the undamaged file
  bool whole = true;  // every field of the good file is read
  bool rewritable = true;
};

TEST_F(DamagedTest, FlacCommentListsLongerThanTheirBlock) {
  const auto made = fixtures::makeAudio(dir, "made", {.extension = "flac", .seconds = 1, .tagless = true});
  const auto png = fixtures::makePng(dir);
  fixtures::writeBytes(dir / "front.png", png);
  fixtures::mutagen(made, R"py(
from mutagen.flac import FLAC, Picture
f = FLAC(path)
f["TITLE"] = "Title"
f["ARTIST"] = ["One", "Two"]
f["ALBUM"] = "Album"
f["TRACKNUMBER"] = "4"
f["COMMENT"] = "A comment at the end of the list"
p = Picture()
p.type, p.mime, p.data = 3, "image/png", open(path.rsplit("/", 1)[0] + "/front.png", "rb").read()
f.add_picture(p)
f.save()
)py");
  const auto last = damaged(made, "last", "flac_comments_last(path)");
  const std::vector<Damage> damages = {
      {"good", ""},
      // The declared length ends inside the last entry, or before the last two: the picture block follows the
      // list's true end.
      {"short", "flac_comments_short(path, 10)"},
      {"shorter", "flac_comments_short(path, 50)"},
      // The list's count promises three entries more than there are; the length is right.
      {"count", "flac_comment_count(path, 3)"},
      // Nothing sensible follows either end: the comments are read, the picture after them is lost.
      {"broken", "flac_break_after_comments(path); damage.flac_comments_short(path, 10)", false, false},
  };
  const std::string digest = fixtures::audioDigest(made);
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    for (const auto& [source, picture] : {std::pair{made, true}, std::pair{last, false}}) {
      if (!picture && d.name == "broken") continue;
      const auto path = damaged(source, d.name + (picture ? "" : "-last"), d.call);
      for (const bool pictures : {true, false}) {
        const AudioMetadata m = readMetadata(path.string(), {.getImage = pictures});
        EXPECT_EQ(m.title, "Title");
        EXPECT_EQ(m.artists, (std::vector<std::string>{"One", "Two"}));
        EXPECT_EQ(m.album, "Album");
        EXPECT_EQ(m.trackNumber, 4);
        EXPECT_EQ(m.comment, "A comment at the end of the list");
        EXPECT_EQ(m.sampleRate, 44100);
        ASSERT_TRUE(m.durationMs);
        EXPECT_NEAR(static_cast<double>(*m.durationMs), 1000, 50);
        EXPECT_EQ(m.pictures.size(), pictures && picture && d.whole ? 1u : 0u);
      }
      if (!d.rewritable) {
        expectRefused(path);
        continue;
      }
      // A rewrite writes the block at its true length and keeps every comment and the picture.
      updateMetadata(path.string(), [](FormatRecord& record) { std::get<VorbisMetadata>(record).album = {"New"}; });
      EXPECT_EQ(fixtures::mutagen(path, R"py(
f = mutagen.File(path)
print(f["title"], f["artist"], f["album"], f["tracknumber"], f["comment"], len(f.pictures))
)py"),
                std::string("['Title'] ['One', 'Two'] ['New'] ['4'] ['A comment at the end of the list'] ") +
                    (picture ? "1" : "0") + "\n");
      EXPECT_EQ(fixtures::audioDigest(path), digest);
    }
  }

  // A list whose vendor text claims more than the file holds loses its comments, and only them.
  const auto vendor = damaged(made, "vendor", "flac_vendor_length(path, 0x7FFFFFF0)");
  const AudioMetadata m = readMetadata(vendor.string(), {.getImage = true});
  EXPECT_EQ(m.title, "");
  EXPECT_EQ(m.pictures.size(), 1u);
  EXPECT_EQ(m.sampleRate, 44100);
}

TEST_F(DamagedTest, Id3FrameSizesWrittenInTheOtherVersionsForm) {
  const auto png = fixtures::makePng(dir, 24);
  fixtures::writeBytes(dir / "front.png", png);
  // Every frame but the title is longer than 127 bytes, where the two forms differ.
  const std::string tag = R"py(
from mutagen.id3 import ID3, TIT2, TPE1, COMM, TXXX, APIC
t = ID3()
t.add(TIT2(encoding=3, text=["Title"]))
t.add(TPE1(encoding=3, text=[" ".join(["Artist"] * 30)]))
t.add(COMM(encoding=3, lang="eng", desc="", text=[" ".join(["Comment"] * 40)]))
t.add(TXXX(encoding=3, desc="SERIES", text=[" ".join(["Series"] * 25)]))
t.add(APIC(encoding=3, mime="image/png", type=3, desc="", data=open(path.rsplit("/", 1)[0] + "/front.png", "rb").read()))
t.save(path, v2_version=VERSION)
)py";
  const std::vector<Damage> damages = {
      {"good", ""},
      {"all", "id3_sizes_in_other_form(path)"},
      // Only some frames: the form is then chosen frame by frame.
      {"some", "id3_sizes_in_other_form(path, only=['COMM', 'APIC'])"},
      {"first", "id3_sizes_in_other_form(path, only=['TPE1'])"},
  };
  for (const int version : {4, 3}) {
    const auto made = fixtures::makeAudio(dir, "made" + std::to_string(version), {.tagless = true});
    std::string script = tag;
    script.replace(script.find("VERSION"), 7, std::to_string(version));
    fixtures::mutagen(made, script);
    const std::string digest = fixtures::audioDigest(made);
    for (const auto& d : damages) {
      SCOPED_TRACE(d.name + " in v2." + std::to_string(version));
      const auto path = damaged(made, d.name + std::to_string(version), d.call);
      for (const bool pictures : {true, false}) {  // the tag read whole, and frame by frame from the file
        const AudioMetadata m = readMetadata(path.string(), {.getImage = pictures});
        EXPECT_EQ(m.title, "Title");
        EXPECT_EQ(m.artist, words("Artist", 30));
        EXPECT_EQ(m.comment, words("Comment", 40));
        EXPECT_EQ(m.series, words("Series", 25));
        ASSERT_EQ(m.pictures.size(), pictures ? 1u : 0u);
        if (pictures) EXPECT_EQ(m.pictures[0].bytes, png);
        EXPECT_TRUE(m.durationMs);
      }
      updateMetadata(path.string(), [](FormatRecord& record) { std::get<Mp3Metadata>(record).album = "New"; });
      EXPECT_EQ(fixtures::mutagen(path, R"py(
from mutagen.id3 import ID3
t = ID3(path)
print(t.version, t["TIT2"].text[0], t["TALB"].text[0], len(t["TPE1"].text[0]), len(t.getall("COMM")[0].text[0]),
      len(t.getall("TXXX:SERIES")[0].text[0]), len(t.getall("APIC")[0].data))
)py"),
                "(2, 4, 0) Title New 209 319 174 " + std::to_string(png.size()) + "\n");
      EXPECT_EQ(fixtures::audioDigest(path), digest);
    }
  }
}

TEST_F(DamagedTest, ApeItemsThatRunPastTheFooter) {
  const auto made = fixtures::makeAudio(dir, "made", {.tagless = true});
  fixtures::mutagen(made, R"py(
from mutagen.apev2 import APEv2, APEBinaryValue
t = APEv2()
t["Title"] = "Title"
t["Artist"] = "Artist"
t["Album"] = "An album with a longer name"
t["Track"] = "3"
t["Cover Art (Front)"] = APEBinaryValue(b"front.png\0" + b"\x89PNG" + bytes(200))
t.save(path)
)py");
  const auto withV1 = damaged(made, "v1", "add_id3v1(path, 'Old')");
  // The items sit from the shortest to the longest: the track first, the cover last.
  const std::vector<Damage> damages = {
      {"good", ""},
      {"count-large", "ape_footer(path, count=5)"},
      {"count-small", "ape_footer(path, count=-3)"},
      {"size-large", "ape_footer(path, size=1000)"},
      {"size-small", "ape_footer(path, size=-40)"},
      {"size-past-file", "ape_footer(path, size=0x7FFFFF00)"},
      // The last item runs into the footer: the items before it are kept.
      {"item-past-footer", "ape_item_longer(path, 'Cover Art (Front)', 20)", false, false},
      // A wrong size and no header to say where the tag begins: no item can be found, the rest of the file reads.
      {"lost", "ape_footer(path, size=-40, header=False)", false, false},
  };
  for (const auto& d : damages) {
    for (const auto& source : {made, withV1}) {
      SCOPED_TRACE(d.name + (source == withV1 ? " before ID3v1" : ""));
      const auto path = damaged(source, d.name + source.stem().string(), d.call);
      const AudioMetadata m = readMetadata(path.string(), {.getImage = true});
      if (d.name == "lost") {
        EXPECT_EQ(m.title, source == withV1 ? "Old" : "");
      } else {
        EXPECT_EQ(m.title, "Title");
        EXPECT_EQ(m.artist, "Artist");
        EXPECT_EQ(m.album, "An album with a longer name");
        EXPECT_EQ(m.trackNumber, 3);
        EXPECT_EQ(m.pictures.size(), d.whole ? 1u : 0u);
      }
      EXPECT_TRUE(m.durationMs);
      if (!d.rewritable) {
        expectRefused(path);
        continue;
      }
      updateMetadata(path.string(), [](FormatRecord& record) {
        for (auto& item : std::get<ApeMetadata>(record).items)
          if (item.key == "Title") item.value = {'N', 'e', 'w'};
      });
      EXPECT_EQ(fixtures::mutagen(path, R"py(
from mutagen.apev2 import APEv2
t = APEv2(path)
print(t["Title"], t["Artist"], t["Album"], t["Track"], len(t["Cover Art (Front)"].value), len(t))
)py"),
                "New Artist An album with a longer name 3 214 5\n");
      EXPECT_EQ(readMetadata(path.string()).title, "New");
    }
  }
}

TEST_F(DamagedTest, Mp4AtomsLargerThanTheirParent) {
  const auto png = fixtures::makePng(dir);
  fixtures::writeBytes(dir / "front.png", png);
  const std::string items = R"py(
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
f = MP4(path)
f["\xa9nam"] = ["Title"]
f["\xa9ART"] = ["Artist"]
f["\xa9alb"] = ["Album"]
f["trkn"] = [(2, 9)]
f["----:com.apple.iTunes:SERIES"] = [MP4FreeForm(b"Saga")]
f["covr"] = [MP4Cover(open(path.rsplit("/", 1)[0] + "/front.png", "rb").read(), imageformat=MP4Cover.FORMAT_PNG)]
f.save()
)py";
  const std::string ilst = R"(["moov", "udta", "meta", "ilst")";
  const std::vector<Damage> damages = {
      {"good", ""},
      // An item amid the list, and the last one, each claiming far more than the list holds.
      {"item", "mp4_atom_size(path, " + ilst + ", '\\xa9ART'], 0x7FFFFFF0)"},
      {"last-item", "mp4_atom_size(path, " + ilst + ", 'covr'], 0x7FFFFFF0)"},
      {"ilst", "mp4_atom_size(path, " + ilst + "], 0x7FFFFFF0)"},
      {"meta", "mp4_atom_size(path, ['moov', 'udta', 'meta'], 0x7FFFFFF0)"},
      {"udta", "mp4_atom_size(path, ['moov', 'udta'], 0x7FFFFFF0)"},
  };
  for (const bool moovFirst : {true, false}) {
    const auto made = fixtures::makeAudio(dir, moovFirst ? "first" : "last",
                                          {.extension = "m4a", .seconds = 1, .tagless = true, .moovFirst = moovFirst});
    fixtures::mutagen(made, items);
    const std::string digest = fixtures::audioDigest(made);
    for (const auto& d : damages) {
      SCOPED_TRACE(d.name + (moovFirst ? " with the movie first" : ""));
      const auto path = damaged(made, d.name + made.stem().string(), d.call);
      for (const bool pictures : {true, false}) {
        const AudioMetadata m = readMetadata(path.string(), {.getImage = pictures});
        EXPECT_EQ(m.title, "Title");
        EXPECT_EQ(m.artist, "Artist");
        EXPECT_EQ(m.album, "Album");
        EXPECT_EQ(m.trackNumber, 2);
        EXPECT_EQ(m.trackTotal, 9);
        EXPECT_EQ(m.series, "Saga");
        ASSERT_EQ(m.pictures.size(), pictures ? 1u : 0u);
        if (pictures) EXPECT_EQ(m.pictures[0].bytes, png);
        EXPECT_EQ(m.codec, "aac");
        EXPECT_EQ(m.sampleRate, 44100);
        ASSERT_TRUE(m.durationMs);
        EXPECT_NEAR(static_cast<double>(*m.durationMs), 1000, 60);
      }
      // The rewrite grows the tag, which moves the audio when the movie comes first, and writes every atom on the
      // way to the items at its true size.
      updateMetadata(path.string(), [](FormatRecord& record) {
        auto& r = std::get<Mp4Metadata>(record);
        r.album = "New";
        r.comment = std::string(5000, 'c');
      });
      EXPECT_EQ(fixtures::mutagen(path, R"py(
f = mutagen.File(path)
print(f["\xa9nam"], f["\xa9ART"], f["\xa9alb"], f["trkn"], len(f["\xa9cmt"][0]), bytes(f["----:com.apple.iTunes:SERIES"][0]), len(f["covr"]))
)py"),
                "['Title'] ['Artist'] ['New'] [(2, 9)] 5000 b'Saga' 1\n");
      EXPECT_EQ(fixtures::audioDigest(path), digest);
    }
  }

  // A sample description that claims the rest of its table swallows the chunk offsets: the tags still read, but a
  // rewrite that would have to move the audio is refused rather than leave those offsets behind.
  const auto first = dir / "firstm.m4a";
  fixtures::makeAudio(dir, "firstm", {.extension = "m4a", .metadata = {{"title", "Kept"}}, .moovFirst = true});
  const auto stsd =
      damaged(first, "stsd", "mp4_atom_size(path, ['moov', 'trak', 'mdia', 'minf', 'stbl', 'stsd'], 0x7FFFFFF0)");
  EXPECT_EQ(readMetadata(stsd.string()).title, "Kept");
  const auto before = fixtures::readBytes(stsd);
  EXPECT_THROW(
      updateMetadata(stsd.string(),
                     [](FormatRecord& record) { std::get<Mp4Metadata>(record).comment = std::string(5000, 'c'); }),
      TagNotRewritableException);
  EXPECT_EQ(fixtures::readBytes(stsd), before);
}

}  // namespace
}  // namespace tags
