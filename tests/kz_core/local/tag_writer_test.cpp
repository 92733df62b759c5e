// Tag changes and the writer: what an independent reader (mutagen) sees after an edit, what stays as it was, and
// which files are refused.
#include "kz_core/local/tag_writer.hpp"

#include <cstring>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/loop.hpp"
#include "kz_core/record_error.hpp"
#include "support/audio_fixtures.hpp"
#include "tags/errors.hpp"

namespace kz::local {
namespace {

namespace fs = std::filesystem;

class TagWriterTest : public ::testing::Test {
 protected:
  fs::path dir = fs::path(getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  void SetUp() override {
    fs::remove_all(dir);  // a repeated run starts clean
    fs::create_directories(dir);
  }

  fs::path make(const std::string& extension, std::vector<std::pair<std::string, std::string>> metadata = {},
                bool tagless = false) {
    return fixtures::makeAudio(dir, "song",
                               {.extension = extension, .seconds = 0.3, .metadata = metadata, .tagless = tagless});
  }
};

std::string audioDigest(const fs::path& path) {
  std::string out;
  fixtures::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path.string(), "-map", "0:a", "-f", "md5", "-"},
                &out);
  return out;
}

TEST(TagChangesTest, MergeJsonAndEmptiness) {
  EXPECT_TRUE(TagChanges{}.isEmpty());
  EXPECT_FALSE(TagChanges{.removeCover = true}.isEmpty());

  const TagChanges listed{.artists = std::vector<std::string>{"A", "B"}};
  const auto merged = listed.then(TagChanges{.artist = "C"});
  EXPECT_EQ(merged.artist, "C");
  EXPECT_EQ(merged.artists, std::nullopt);
  const auto keepsLine = TagChanges{.artist = "L"}.then(listed);
  EXPECT_EQ(keepsLine.artist, "L");
  EXPECT_EQ(TagChanges{.composers = std::vector<std::string>{"X"}}.then({.narrator = "N"}).composers, std::nullopt);

  const TagChanges covered{.cover = CoverBytes{1, 2}};
  const auto removed = covered.then({.removeCover = true});
  EXPECT_EQ(removed.cover, std::nullopt);
  EXPECT_TRUE(removed.removeCover);
  const auto recovered = TagChanges{.removeCover = true}.then(covered);
  EXPECT_FALSE(recovered.removeCover);
  EXPECT_EQ(recovered.cover, (CoverBytes{1, 2}));

  const TagChanges grouping{.grouping = ""};
  EXPECT_EQ(base::json::dump(grouping.toJson()), R"({"grouping":""})");
  EXPECT_EQ(TagChanges::fromJson(grouping.toJson()), grouping);
  const TagChanges full{.title = "T",
                        .artists = std::vector<std::string>{"A"},
                        .compilation = false,
                        .year = 1999,
                        .bpm = 0,
                        .removeCover = true};
  EXPECT_EQ(base::json::dump(full.toJson()),
            R"({"title":"T","artists":["A"],"compilation":false,"year":1999,"bpm":0,"removeCover":true})");
  EXPECT_EQ(TagChanges::fromJson(full.toJson()), full);
  EXPECT_EQ(TagChanges::fromJson(base::json::parse(R"({"title":null,"removeCover":1})")), TagChanges{});
  EXPECT_THROW(TagChanges::fromJson(base::json::parse(R"({"year":"1999"})")), RecordError);
  EXPECT_THROW(TagChanges::fromJson(base::json::parse(R"({"genres":["a",2]})")), RecordError);

  EXPECT_EQ(TagChanges{.narrator = "A; B; a"}.composerNames(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(imageMime({0x89, 'P', 'N', 'G', 0x0D}), "image/png");
  EXPECT_EQ(imageMime({0x89, 'P', 'N', 'G'}), "image/jpeg");
}

constexpr const char* kRichMp3 = R"py(
from mutagen.id3 import ID3, TIT1, TPE1, TPOS, TDOR, TORY, PRIV, COMM, TXXX
t = ID3(path)
t.add(TPE1(encoding=3, text=['A & B']))
t.add(TPOS(encoding=3, text=['1/2']))
t.add(TIT1(encoding=3, text=['Work group']))
t.add(TDOR(encoding=3, text=['1999-03-01']))
t.add(PRIV(owner='kestrune.test', data=b'\x00\x01keep me'))
t.add(COMM(encoding=3, lang='deu', desc='', text=['alt']))
t.add(TXXX(encoding=3, desc='SERIES_PART', text=['old part']))
t.save(path)
)py";

TEST_F(TagWriterTest, Mp3EditReadsBackInMutagenAndKeepsEverythingElse) {
  const auto path = make("mp3", {{"title", "Old"}});
  fixtures::mutagen(path, kRichMp3);
  fixtures::embedPicture(path, fixtures::makeJpeg(dir, 8, "red"), "image/jpeg", 3);
  fixtures::embedPicture(path, fixtures::makeJpeg(dir, 8, "green"), "image/jpeg", 4);
  const auto audioBefore = audioDigest(path);
  const auto cover = fixtures::makePng(dir, 8, "blue");

  writeTagChanges(path, {.title = "New title",
                         .artists = std::vector<std::string>{"A", "B"},
                         .discNumber = 2,
                         .composers = std::vector<std::string>{"Bach", "Handel"},
                         .seriesPart = "3",
                         .grouping = " ",
                         .originalYear = 1999,
                         .moods = std::vector<std::string>{"calm", "dark"},
                         .comment = "Hello",
                         .releaseType = " EP ",
                         .cover = cover});
  const auto out = fixtures::mutagen(path, R"py(
from mutagen.id3 import ID3
t = ID3(path)
print(t.version)
for key in ['TIT2', 'TPE1', 'TPOS', 'TCOM', 'TDOR', 'TMOO']:
    print(key, t[key].text if key in t else None)
print('TIT1' in t, 'GRP1' in t)
print(sorted((f.desc, f.text[0]) for f in t.getall('TXXX')))
print(sorted((f.lang, f.desc, f.text[0]) for f in t.getall('COMM')))
print(t.getall('PRIV')[0].data)
print(sorted((p.type, p.mime) for p in t.getall('APIC')))
)py");
  EXPECT_EQ(out,
            "(2, 4, 0)\n"
            "TIT2 ['New title']\n"
            "TPE1 ['A & B']\n"
            "TPOS ['2/2']\n"
            "TCOM ['Bach', 'Handel']\n"
            "TDOR ['1999-03-01']\n"
            "TMOO ['calm', 'dark']\n"
            "False False\n"
            "[('ARTISTS', 'A'), ('MusicBrainz Album Type', 'ep'), ('SERIES-PART', '3')]\n"
            "[('deu', '', 'Hello')]\n"
            "b'\\x00\\x01keep me'\n"
            "[(<PictureType.COVER_FRONT: 3>, 'image/png'), (<PictureType.COVER_BACK: 4>, 'image/jpeg')]\n");
  EXPECT_EQ(audioDigest(path), audioBefore);

  writeTagChanges(path, {.artists = std::vector<std::string>{"A"}, .originalYear = 0, .removeCover = true});
  EXPECT_EQ(fixtures::mutagen(path, R"py(
from mutagen.id3 import ID3
t = ID3(path)
print(t['TPE1'].text, 'TDOR' in t, 'TORY' in t, len(t.getall('APIC')), [f.desc for f in t.getall('TXXX')])
)py"),
            "['A'] False False 0 ['SERIES-PART', 'MusicBrainz Album Type']\n");
}

TEST_F(TagWriterTest, TaglessAndId3v1OnlyMp3GetAnId3v24Tag) {
  const auto tagless = make("mp3", {}, true);
  writeTagChanges(tagless.string(), {.title = "Fresh", .year = 2020});
  EXPECT_EQ(fixtures::mutagen(tagless,
                              "from mutagen.id3 import ID3\nt = ID3(path)\nprint(t.version, t['TIT2'].text, "
                              "str(t['TDRC'].text[0]))\n"),
            "(2, 4, 0) ['Fresh'] 2020\n");

  const auto v1 = fs::path(dir / "v1.mp3");
  fs::copy_file(make("mp3", {}, true), v1, fs::copy_options::overwrite_existing);
  fixtures::mutagen(v1, R"py(
from mutagen.id3 import ID3, TIT2
t = ID3()
t.add(TIT2(encoding=0, text=['Old']))
t.save(path, v1=2, v2_version=3)
data = open(path, 'rb').read()
size = ((data[6] & 0x7f) << 21) | ((data[7] & 0x7f) << 14) | ((data[8] & 0x7f) << 7) | (data[9] & 0x7f)
open(path, 'wb').write(data[10 + size:])
)py");
  writeTagChanges(v1.string(), {.title = "New", .genres = std::vector<std::string>{"Jazz"}});
  EXPECT_EQ(fixtures::mutagen(v1,
                              "from mutagen.id3 import ID3\nt = ID3(path)\nprint(t.version, t['TIT2'].text, "
                              "t['TCON'].text)\n"),
            "(2, 4, 0) ['New'] ['Jazz']\n");
}

TEST_F(TagWriterTest, FlacAndMp4Maps) {
  const auto flac = make("flac", {{"title", "T"}, {"tracknumber", "3"}, {"TRACKTOTAL", "9"}});
  fixtures::mutagen(flac, R"py(
from mutagen.flac import FLAC
f = FLAC(path)
f['MOVEMENTNAME'] = 'Part One'
f['MOVEMENT'] = '1'
f['ORGANIZATION'] = 'Old Label'
f.save()
)py");
  writeTagChanges(flac.string(), {.trackNumber = 4,
                                  .year = 1987,
                                  .genres = std::vector<std::string>{"A", "B"},
                                  .series = " ",
                                  .label = "New Label"});
  EXPECT_EQ(fixtures::mutagen(flac, R"py(
from mutagen.flac import FLAC
f = FLAC(path)
for key in ['tracknumber', 'tracktotal', 'date', 'genre', 'label', 'organization', 'movementname', 'movement']:
    print(key, f.get(key))
)py"),
            "tracknumber ['4']\ntracktotal ['9']\ndate ['1987']\ngenre ['A', 'B']\nlabel ['New Label']\n"
            "organization None\nmovementname None\nmovement None\n");

  const auto m4a = make("m4a", {{"artist", "A & B"}, {"title", "x"}});
  writeTagChanges(m4a.string(), {.artists = std::vector<std::string>{"A", "B"}, .bpm = 120, .label = "L"});
  const auto m4aOut = fixtures::mutagen(m4a, R"py(
from mutagen.mp4 import MP4
f = MP4(path)
print(f['\xa9ART'], f['tmpo'], f['----:com.apple.iTunes:LABEL'])
)py");
  EXPECT_EQ(m4aOut, "['A; B'] [120] [MP4FreeForm(b'L', <AtomDataType.UTF8: 1>)]\n");
  fixtures::mutagen(m4a, "from mutagen.mp4 import MP4\nf = MP4(path)\nf['\\xa9ART'] = 'A feat. B'\nf.save()\n");
  writeTagChanges(m4a.string(), {.artists = std::vector<std::string>{"A", "B"}});
  EXPECT_EQ(fixtures::mutagen(m4a, "from mutagen.mp4 import MP4\nprint(MP4(path)['\\xa9ART'])\n"), "['A feat. B']\n");
}

TEST_F(TagWriterTest, UnsupportedFormatsFailAndStayUnchanged) {
  for (const std::string extension : {"ogg", "webm", "wav"}) {
    const auto path = make(extension, {{"title", "T"}});
    const auto before = fixtures::readBytes(path);
    try {
      writeTagChanges(path.string(), {.title = "New"});
      ADD_FAILURE() << extension << " was written";
    } catch (const ::tags::UnsupportedWriteException& e) {
      EXPECT_EQ(std::string(e.what()), "Tag writing is not supported for " + path.string());
    }
    EXPECT_EQ(fixtures::readBytes(path), before) << extension;
  }
  // Nothing is opened for empty changes, not even a file that is not there.
  EXPECT_NO_THROW(writeTagChanges((dir / "missing.mp3").string(), {}));
}

TEST_F(TagWriterTest, BackgroundWriteHandsBackTheWritersError) {
  const auto path = make("mp3", {{"title", "T"}});
  base::runSync(writeTagChangesInBackground(path.string(), {.title = "Worker"}));
  EXPECT_EQ(fixtures::mutagen(path, "from mutagen.id3 import ID3\nprint(ID3(path)['TIT2'].text)\n"), "['Worker']\n");
  const auto wav = make("wav");
  EXPECT_THROW(base::runSync(writeTagChangesInBackground(wav.string(), {.title = "x"})),
               ::tags::UnsupportedWriteException);
}

TEST_F(TagWriterTest, OnlyABusyFileIsWorthTryingAgain) {
  const auto path = make("mp3", {{"title", "T"}});
  const auto refused = [&](int code) {
    return std::make_exception_ptr(::tags::ReplaceException("refused", path.string(), {code, std::generic_category()}));
  };
  // A refusal of permission or a read-only disk would be refused again at every retry, for ever.
  for (const auto& [code, busy] : std::vector<std::pair<int, bool>>{
           {EBUSY, true}, {ETXTBSY, true}, {EACCES, false}, {EPERM, false}, {EROFS, false}, {ENOSPC, false}})
    EXPECT_EQ(fileInUse(refused(code), path.string()), busy) << std::strerror(code);
  EXPECT_FALSE(fileInUse(refused(EBUSY), (dir / "gone.mp3").string()));
  EXPECT_FALSE(fileInUse(std::make_exception_ptr(std::runtime_error("other")), path.string()));
}

TEST_F(TagWriterTest, AReadOnlyDiskRefusesTheWriteInPlainWords) {
  const auto path = make("flac", {{"title", "Keep"}});
  const auto before = fixtures::readBytes(path);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  // The superuser passes permission checks, so the folder is bound read-only in a mount namespace of a child.
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    std::string answer = "no namespace";
    if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
        mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) {
      try {
        writeTagChanges(path.string(), {.title = "New"});
        answer = "written";
      } catch (const ::tags::ReplaceException& e) {
        answer =
            fmt::format("{}|{}|{}", e.error().value(), fileInUse(std::current_exception(), path.string()), e.what());
      } catch (const std::exception& e) {
        answer = std::string("other: ") + e.what();
      }
    }
    (void)!write(report[1], answer.data(), answer.size());
    _exit(0);
  }
  close(report[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  close(report[0]);
  waitpid(child, nullptr, 0);
  if (answer == "no namespace") GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(answer, fmt::format("{}|false|The tags of {} can't be written: the file or its folder is read-only", EROFS,
                                path.string()));
  EXPECT_EQ(fixtures::readBytes(path), before);
}

}  // namespace
}  // namespace kz::local
