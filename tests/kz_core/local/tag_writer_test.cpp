// Tag changes and the writer: what an independent reader (mutagen) sees after an edit, what stays as it was, and
// which files are refused.
#include "kz_core/local/tag_writer.hpp"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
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

// Each test works in a folder under HOME named after itself, so files that two tests both call
// "song" stay apart. HOME must be set, because a path can't be built from a null pointer.
class TagWriterTest : public ::testing::Test {
 protected:
  fs::path dir = fs::path(getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  void SetUp() override {
    fs::remove_all(dir);  // a repeated run starts clean
    fs::create_directories(dir);
  }

  // The base name is the same for every call, so a test that needs a second file of one extension
  // copies the result to another name, as the ID3v1 case does with v1.mp3.
  fs::path make(const std::string& extension, std::vector<std::pair<std::string, std::string>> metadata = {},
                bool tagless = false) {
    return fixtures::makeAudio(dir, "song",
                               {.extension = extension, .seconds = 0.3, .metadata = metadata, .tagless = tagless});
  }
};

// Hashes the decoded audio. The map 0:a leaves out an embedded picture, which ffmpeg presents as a
// video stream, so a changed cover or title does not change the digest while damaged audio frames
// would.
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
  // The argument of then() is the later edit. A new artist line drops the older list, because "C"
  // and the list A, B would otherwise name different artists in one change.
  const auto merged = listed.then(TagChanges{.artist = "C"});
  EXPECT_EQ(merged.artist, "C");
  EXPECT_EQ(merged.artists, std::nullopt);
  // The other way round the older line stays: a list that comes later does not erase it.
  const auto keepsLine = TagChanges{.artist = "L"}.then(listed);
  EXPECT_EQ(keepsLine.artist, "L");
  // Narrator and composers pair up as artist and artists do: the later single line clears the
  // earlier list.
  EXPECT_EQ(TagChanges{.composers = std::vector<std::string>{"X"}}.then({.narrator = "N"}).composers, std::nullopt);

  // A new cover and the removal of the cover exclude each other. Whichever comes last clears the
  // other, so a merged change never asks for both.
  const TagChanges covered{.cover = CoverBytes{1, 2}};
  const auto removed = covered.then({.removeCover = true});
  EXPECT_EQ(removed.cover, std::nullopt);
  EXPECT_TRUE(removed.removeCover);
  const auto recovered = TagChanges{.removeCover = true}.then(covered);
  EXPECT_FALSE(recovered.removeCover);
  EXPECT_EQ(recovered.cover, (CoverBytes{1, 2}));

  // An empty text is a change in its own right and must survive the JSON form. A field that is not
  // set is left out, so dropping "" here would turn clearing the field into no change.
  const TagChanges grouping{.grouping = ""};
  EXPECT_EQ(base::json::dump(grouping.toJson()), R"({"grouping":""})");
  EXPECT_EQ(TagChanges::fromJson(grouping.toJson()), grouping);
  // The values false and 0 count as set as well, so compilation and bpm have to appear in the
  // JSON. The comparison is with the dumped text, which pins the order of the keys too.
  const TagChanges full{.title = "T",
                        .artists = std::vector<std::string>{"A"},
                        .compilation = false,
                        .year = 1999,
                        .bpm = 0,
                        .removeCover = true};
  EXPECT_EQ(base::json::dump(full.toJson()),
            R"({"title":"T","artists":["A"],"compilation":false,"year":1999,"bpm":0,"removeCover":true})");
  EXPECT_EQ(TagChanges::fromJson(full.toJson()), full);
  // A null reads as a field that is not set, and removeCover takes effect only for a real true, so
  // the number 1 leaves it off.
  EXPECT_EQ(TagChanges::fromJson(base::json::parse(R"({"title":null,"removeCover":1})")), TagChanges{});
  // A value of the wrong type throws instead of being converted: the text "1999" is no year, and
  // one number among the genres fails the whole read.
  EXPECT_THROW(TagChanges::fromJson(base::json::parse(R"({"year":"1999"})")), RecordError);
  EXPECT_THROW(TagChanges::fromJson(base::json::parse(R"({"genres":["a",2]})")), RecordError);

  // With no composer list the names come from the narrator line, split at semicolons. "a" repeats
  // "A" when case is ignored, so two names remain.
  EXPECT_EQ(TagChanges{.narrator = "A; B; a"}.composerNames(), (std::vector<std::string>{"A", "B"}));
  // Five bytes with the PNG start are enough to be recognised. Four are too few, and that input
  // falls back to image/jpeg.
  EXPECT_EQ(imageMime({0x89, 'P', 'N', 'G', 0x0D}), "image/png");
  EXPECT_EQ(imageMime({0x89, 'P', 'N', 'G'}), "image/jpeg");
}

// Prepares one frame for each rule the edit is tested on: an artist line naming two people, a disc
// number with a total, a grouping to clear, a full original date, a private frame, a comment in
// another language and a series part under a different spelling. The script relies on the variable
// path, which it does not define itself.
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
  // Types 3 and 4 are the front and the back cover. Having both shows that a new cover replaces
  // the front picture only.
  fixtures::embedPicture(path, fixtures::makeJpeg(dir, 8, "red"), "image/jpeg", 3);
  fixtures::embedPicture(path, fixtures::makeJpeg(dir, 8, "green"), "image/jpeg", 4);
  // Taken after the fixtures have touched the file, so the later comparison covers nothing but the
  // writer's own work.
  const auto audioBefore = audioDigest(path);
  const auto cover = fixtures::makePng(dir, 8, "blue");

  // Several values are chosen to meet what the file holds. Disc 2 over "1/2" gives "2/2", since
  // the total is kept. The year 1999 agrees with 1999-03-01, so the full date stays. The line "A &
  // B" already names both artists and stays, while the list goes into ARTISTS. The blank grouping
  // removes its frame, and " EP " is trimmed and put in lower case.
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
  // Lists of frames are sorted before printing, so their order in the file does not matter. Only
  // text[0] of each TXXX and COMM frame is printed, which is why ARTISTS shows 'A' alone although
  // two names were written.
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
  // The new comment takes over the existing German frame instead of adding a second one, and
  // SERIES-PART replaces the frame spelled SERIES_PART. The private bytes and the back cover come
  // through untouched.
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

  // The opposite edit: a single artist needs no ARTISTS frame, so the old one must go or it would
  // still list B. Year 0 clears the original date, and removeCover takes every picture, the back
  // cover included.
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
  // No tag exists to edit here, so the writer has to create one. The year is expected in TDRC, the
  // recording date frame of ID3v2.4.
  writeTagChanges(tagless.string(), {.title = "Fresh", .year = 2020});
  EXPECT_EQ(fixtures::mutagen(tagless,
                              "from mutagen.id3 import ID3\nt = ID3(path)\nprint(t.version, t['TIT2'].text, "
                              "str(t['TDRC'].text[0]))\n"),
            "(2, 4, 0) ['Fresh'] 2020\n");

  const auto v1 = fs::path(dir / "v1.mp3");
  fs::copy_file(make("mp3", {}, true), v1, fs::copy_options::overwrite_existing);
  // Leaves a file with nothing but an ID3v1 tag. Mutagen first saves both kinds (v1=2 creates the
  // old one), then the ID3v2 part is cut off the front. Its size is stored as four bytes of seven
  // bits each, without the ten header bytes: 0, 0, 8, 0 means 8 << 7 = 1024, so the audio starts
  // at 1034.
  fixtures::mutagen(v1, R"py(
from mutagen.id3 import ID3, TIT2
t = ID3()
t.add(TIT2(encoding=0, text=['Old']))
t.save(path, v1=2, v2_version=3)
data = open(path, 'rb').read()
size = ((data[6] & 0x7f) << 21) | ((data[7] & 0x7f) << 14) | ((data[8] & 0x7f) << 7) | (data[9] & 0x7f)
open(path, 'wb').write(data[10 + size:])
)py");
  // The old title sits in the ID3v1 block at the end of the file. The edit must still produce an
  // ID3v2.4 tag that carries the new title and the genre.
  writeTagChanges(v1.string(), {.title = "New", .genres = std::vector<std::string>{"Jazz"}});
  EXPECT_EQ(fixtures::mutagen(v1,
                              "from mutagen.id3 import ID3\nt = ID3(path)\nprint(t.version, t['TIT2'].text, "
                              "t['TCON'].text)\n"),
            "(2, 4, 0) ['New'] ['Jazz']\n");
}

TEST_F(TagWriterTest, FlacAndMp4Maps) {
  const auto flac = make("flac", {{"title", "T"}, {"tracknumber", "3"}, {"TRACKTOTAL", "9"}});
  // Adds other field names for values the edit below sets: the two movement fields for the series
  // and ORGANIZATION for the label.
  fixtures::mutagen(flac, R"py(
from mutagen.flac import FLAC
f = FLAC(path)
f['MOVEMENTNAME'] = 'Part One'
f['MOVEMENT'] = '1'
f['ORGANIZATION'] = 'Old Label'
f.save()
)py");
  // Track 4 replaces the 3 and leaves the total of 9 alone. A blank series has to clear both
  // movement fields, and the new label has to remove ORGANIZATION, or a reader that looks there
  // would still find "Old Label".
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
  // Unlike the MP3 case, the line "A & B" is not kept here but becomes "A; B", a form that can be
  // split back into the two names.
  writeTagChanges(m4a.string(), {.artists = std::vector<std::string>{"A", "B"}, .bpm = 120, .label = "L"});
  const auto m4aOut = fixtures::mutagen(m4a, R"py(
from mutagen.mp4 import MP4
f = MP4(path)
print(f['\xa9ART'], f['tmpo'], f['----:com.apple.iTunes:LABEL'])
)py");
  EXPECT_EQ(m4aOut, "['A; B'] [120] [MP4FreeForm(b'L', <AtomDataType.UTF8: 1>)]\n");
  // A line joined by "feat." can also be split back into A and B, so the same list leaves it as it
  // is.
  fixtures::mutagen(m4a, "from mutagen.mp4 import MP4\nf = MP4(path)\nf['\\xa9ART'] = 'A feat. B'\nf.save()\n");
  writeTagChanges(m4a.string(), {.artists = std::vector<std::string>{"A", "B"}});
  EXPECT_EQ(fixtures::mutagen(m4a, "from mutagen.mp4 import MP4\nprint(MP4(path)['\\xa9ART'])\n"), "['A feat. B']\n");
}

TEST_F(TagWriterTest, WebmFailsAndStaysUnchanged) {
  for (const std::string extension : {"webm"}) {
    const auto path = make(extension, {{"title", "T"}});
    const auto before = fixtures::readBytes(path);
    // Caught by hand instead of with EXPECT_THROW, because the message is checked as well and has
    // to name the file.
    try {
      writeTagChanges(path.string(), {.title = "New"});
      ADD_FAILURE() << extension << " was written";
    } catch (const ::tags::UnsupportedWriteException& e) {
      EXPECT_EQ(std::string(e.what()), "Tag writing is not supported for " + path.string());
    }
    // The refusal must come before a single byte of the file is altered.
    EXPECT_EQ(fixtures::readBytes(path), before) << extension;
    EXPECT_FALSE(writesTagsInto(path.string()));
    EXPECT_TRUE(refusesTagWrites(path.string()));
  }
  // Only a file that is here and unwritable is refused: a server's path, not on this computer, is not.
  EXPECT_FALSE(refusesTagWrites(make("flac").string()));
  EXPECT_FALSE(refusesTagWrites((dir / "elsewhere" / "a.webm").string()));
  // Nothing is opened for empty changes, not even a file that is not there.
  EXPECT_NO_THROW(writeTagChanges((dir / "missing.mp3").string(), {}));
}

TEST_F(TagWriterTest, BackgroundWriteHandsBackTheWritersError) {
  const auto path = make("mp3", {{"title", "T"}});
  // The write is a task that runSync drives to its end, so the tag can be read on the next line.
  base::runSync(writeTagChangesInBackground(path.string(), {.title = "Worker"}));
  EXPECT_EQ(fixtures::mutagen(path, "from mutagen.id3 import ID3\nprint(ID3(path)['TIT2'].text)\n"), "['Worker']\n");
  const auto webm = make("webm");
  // An exception thrown during the background write has to reach whoever waits for the task, with
  // its type intact.
  EXPECT_THROW(base::runSync(writeTagChangesInBackground(webm.string(), {.title = "x"})),
               ::tags::UnsupportedWriteException);
}

TEST_F(TagWriterTest, OnlyABusyFileIsWorthTryingAgain) {
  const auto path = make("mp3", {{"title", "T"}});
  // Builds the writer's error around a chosen errno value, so each reason can be tried without
  // bringing the file system into that state.
  const auto refused = [&](int code) {
    return std::make_exception_ptr(::tags::ReplaceException("refused", path.string(), {code, std::generic_category()}));
  };
  // A refusal of permission or a read-only disk would be refused again at every retry, for ever.
  for (const auto& [code, busy] : std::vector<std::pair<int, bool>>{
           {EBUSY, true}, {ETXTBSY, true}, {EACCES, false}, {EPERM, false}, {EROFS, false}, {ENOSPC, false}})
    EXPECT_EQ(fileInUse(refused(code), path.string()), busy) << std::strerror(code);
  // Even EBUSY is no reason to retry once the file itself is gone.
  EXPECT_FALSE(fileInUse(refused(EBUSY), (dir / "gone.mp3").string()));
  EXPECT_FALSE(fileInUse(std::make_exception_ptr(std::runtime_error("other")), path.string()));
}

/// Runs `body` in a child with a mount namespace of its own (and, for a user who is not the superuser, a user
/// namespace in which it is), and answers what it wrote to its pipe; "no namespace" when none could be made.
std::string inMountNamespace(const std::function<std::string()>& body) {
  int report[2];
  if (pipe(report) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    std::string answer = "no namespace";
    // Both ids are read before unshare: inside a new user namespace without a mapping, getuid and
    // getgid would answer the overflow id, and the maps below would be wrong.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    // The superuser can make a mount namespace directly. Other users need a user namespace made in
    // the same call, which gives them the right to mount inside it.
    bool ready = unshare(CLONE_NEWNS) == 0;
    if (!ready && unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
      // The whole text must go out in one write, since the kernel takes an id map in a single
      // write and refuses a second one.
      auto put = [](const char* file, const std::string& text) {
        const int fd = open(file, O_WRONLY);
        const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) close(fd);
        return ok;
      };
      // For an ordinary user the kernel accepts gid_map only after setgroups is denied, so the
      // order matters. With uid 1000 the map is "0 1000 1": id 0 inside stands for 1000 outside,
      // for one id.
      ready = put("/proc/self/setgroups", "deny") && put("/proc/self/uid_map", fmt::format("0 {} 1", uid)) &&
              put("/proc/self/gid_map", fmt::format("0 {} 1", gid));
    }
    // Makes every mount private first. With shared propagation, the mounts made by the body could
    // show up outside the namespace.
    if (ready && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
      try {
        // Results travel back as text, because a failed EXPECT in the child would not count in the
        // parent. An exception is turned into text too, so it cannot unwind into the child's copy
        // of the test runner.
        answer = body();
      } catch (const std::exception& e) {
        answer = std::string("failed: ") + e.what();
      }
    }
    (void)!write(report[1], answer.data(), answer.size());
    // Ends the child without exit handlers or flushing, which would print buffered output
    // inherited from the parent a second time. The mounts vanish with the namespace.
    _exit(0);
  }
  // The parent has to close its own writing end, or the loop below would never see the end of the
  // pipe.
  close(report[1]);
  std::string answer;
  char buffer[4096];
  // Reads to the end before waiting for the child. In the opposite order, an answer larger than
  // the pipe's buffer would block the child in write and the parent in waitpid.
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  close(report[0]);
  waitpid(child, nullptr, 0);
  return answer;
}

/// Writes into each file, and reports per file the error's text, whether the file kept every byte and whether a
/// temporary was left in its folder.
std::string tryWrites(const std::vector<fs::path>& files, const TagChanges& changes) {
  std::string out;
  for (const auto& file : files) {
    const auto before = fixtures::readBytes(file);
    std::string error = "written";
    try {
      writeTagChanges(file.string(), changes);
    } catch (const ::tags::ReplaceException& e) {
      // current_exception is valid here because the handler is still running. The busy flag goes
      // into the line so that the answer also shows whether a retry would be offered.
      error = fmt::format("{} (busy: {})", e.what(), fileInUse(std::current_exception(), file.string()));
    } catch (const std::exception& e) {
      error = std::string("other: ") + e.what();
    }
    bool leftover = false;
    for (const auto& e : fs::directory_iterator(file.parent_path())) leftover |= e.path().extension() == ".tmp";
    out += fmt::format("{}|{}|{}\n", error, fixtures::readBytes(file) == before ? "same" : "changed",
                       leftover ? "leftover" : "clean");
  }
  return out;
}

TEST_F(TagWriterTest, AFullDiskAndAReadOnlyDiskChangeNothingAndSaySoPlainly) {
  std::vector<fs::path> made;
  for (const std::string extension : {"mp3", "flac", "ogg", "opus", "m4a"})
    made.push_back(
        fixtures::makeAudio(dir, "song", {.extension = extension, .seconds = 0.5, .metadata = {{"title", "Keep"}}}));
  // 256 KiB is far more than the few spare blocks left on the full disk below, so the tag cannot
  // grow to hold it.
  const CoverBytes cover(256 * 1024, 0x5A);
  // Builds the exact answer of tryWrites, in the order of the made files, so one comparison covers
  // the message, the bytes and the leftovers for every format.
  auto expected = [&](const fs::path& folder, const std::string& why) {
    std::string out;
    for (const auto& file : made)
      out += fmt::format("The tags of {} were not written, and the file is as it was: {} (busy: false)|same|clean\n",
                         (folder / file.filename()).string(), why);
    return out;
  };

  const fs::path full = dir / "full";
  fs::create_directories(full);
  const std::string fullAnswer = inMountNamespace([&]() -> std::string {
    // The small disk is mounted inside the child's namespace, so neither the other tests nor a
    // later cleanup of the folder meet it.
    if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=4m") != 0) return "no tmpfs";
    std::vector<fs::path> files;
    std::uint64_t largest = 0;
    for (const auto& file : made) {
      files.push_back(full / file.filename());
      fs::copy_file(file, files.back());
      largest = std::max<std::uint64_t>(largest, fs::file_size(file));
    }
    // Room for a copy of each file but not for the new cover: Ogg copies are written whole before TagLib grows them.
    struct statvfs disk{};
    statvfs(full.c_str(), &disk);
    const std::uint64_t room = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_bsize;
    // Rounds the largest file up to blocks and adds a few spare ones: 10,000 bytes give (2 + 4) *
    // 4096 = 24,576.
    const std::uint64_t keep = (largest / 4096 + 4) * 4096;
    const int filler = open((full / "filler").c_str(), O_CREAT | O_WRONLY, 0600);
    // room <= keep is tested before the subtraction, which is unsigned and would wrap round to a
    // huge length. posix_fallocate reserves real blocks, whereas a file merely extended in length
    // would take up no space.
    if (filler < 0 || room <= keep || posix_fallocate(filler, 0, static_cast<off_t>(room - keep)) != 0)
      return "no filler";
    close(filler);
    return tryWrites(files, {.title = "New", .cover = cover});
  });
  // The skip leaves the whole test, so the read-only half below does not run either where
  // namespaces are not available.
  if (fullAnswer == "no namespace") GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(fullAnswer, expected(full, "its disk is full"));

  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  std::vector<fs::path> lockedFiles;
  // The copies are made before the folder is locked, while it can still be written.
  for (const auto& file : made) {
    lockedFiles.push_back(locked / file.filename());
    fs::copy_file(file, lockedFiles.back());
  }
  const std::string lockedAnswer = inMountNamespace([&]() -> std::string {
    // Two calls are needed: the first bind mount ignores a read-only flag, so the folder is bound
    // onto itself and then remounted read-only. This also stops the superuser, whom plain
    // permission bits would not.
    if (mount(locked.c_str(), locked.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, locked.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return "no bind mount";
    return tryWrites(lockedFiles, {.title = "New"});
  });
  EXPECT_EQ(lockedAnswer, expected(locked, "the file or its folder is read-only"));
}

}  // namespace
}  // namespace kz::local
