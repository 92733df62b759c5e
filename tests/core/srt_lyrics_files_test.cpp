/*
 * Checks how synced lyrics become SRT text, how the file is named and where it is saved. The text
 * and name tests call plain functions, while the SrtFiles tests save into a temporary home with a
 * music and a support folder. A save goes beside the track's audio when that is a usable local
 * file, else to lyrics/srt under the support folder, and it yields no path when neither takes it.
 * A file already beside the audio is kept as it is.
 */
#include "core/lyrics/srt_lyrics_files.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/text.hpp"
#include "core/combined_ids.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace std::chrono_literals;
using core::lyrics::SrtLyricsFiles;
using core::lyrics::toSrt;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

using Folder = support::TempFolder;

// Always marks the lyrics as synced, even when a line has no time, so the cases can mix stamped
// and unstamped lines.
kz::Lyrics synced(std::vector<kz::LyricLine> lines, bool instrumental = false) {
  return kz::Lyrics(kz::LyricsData{.lines = std::move(lines), .synced = true, .instrumental = instrumental});
}

TEST(SrtText, CuesEndAtTheNextStartOrSoonAfter) {
  struct Case {
    const char* what;
    std::vector<kz::LyricLine> lines;
    // The track's length, or none when it is not known and so cannot cut the last cue short.
    std::optional<milliseconds> duration;
    std::string srt;
  };
  // A cue ends at the next start, 4 s after its own start or at the track's end, whichever comes
  // first. "Two" starts at 3 s, so it ends at 7 s in a 200 s track but at 5 s in a 5 s one. Lines
  // with the same start share one cue, and the numbers count the cues written, not the lines.
  const std::vector<Case> cases = {
      {"two lines, long track",
       {{"One", 1s}, {"Two", 3s}},
       200s,
       "1\r\n00:00:01,000 --> 00:00:03,000\r\nOne\r\n\r\n2\r\n00:00:03,000 --> 00:00:07,000\r\nTwo\r\n\r\n"},
      {"the last cue stops at the track's end",
       {{"One", 1s}, {"Two", 3s}},
       5s,
       "1\r\n00:00:01,000 --> 00:00:03,000\r\nOne\r\n\r\n2\r\n00:00:03,000 --> 00:00:05,000\r\nTwo\r\n\r\n"},
      {"one start, two lines, trimmed",
       {{"  A ", 2s}, {"B", 2s}, {"", 2s}},
       std::nullopt,
       "1\r\n00:00:02,000 --> 00:00:06,000\r\nA\r\nB\r\n\r\n"},
      {"a long gap gives 4 s",
       {{"A", 0s}, {"B", 20s}},
       std::nullopt,
       "1\r\n00:00:00,000 --> 00:00:04,000\r\nA\r\n\r\n2\r\n00:00:20,000 --> 00:00:24,000\r\nB\r\n\r\n"},
      {"an empty line ends the cue but makes none",
       {{"A", 0s}, {" ", 2s}, {"B", 20s}},
       std::nullopt,
       "1\r\n00:00:00,000 --> 00:00:02,000\r\nA\r\n\r\n2\r\n00:00:20,000 --> 00:00:24,000\r\nB\r\n\r\n"},
      {"hours are not wrapped",
       {{"A", 1h + 2min + 3456ms}, {"B", 100h}},
       std::nullopt,
       "1\r\n01:02:03,456 --> 01:02:07,456\r\nA\r\n\r\n2\r\n100:00:00,000 --> 100:00:04,000\r\nB\r\n\r\n"},
      {"unstamped lines are skipped",
       {{"x", std::nullopt}, {"A", 1s}},
       std::nullopt,
       "1\r\n00:00:01,000 --> 00:00:05,000\r\nA\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(toSrt(synced(c.lines), c.duration), c.srt) << c.what;
}

TEST(SrtText, OnlySyncedSungLyricsMakeSrt) {
  // Three ways to have nothing to write: lyrics that are not synced, instrumental ones, and ones
  // whose only line with text has no time while the only stamped line is empty.
  EXPECT_EQ(toSrt(kz::Lyrics(kz::LyricsData{.lines = {{"A", std::nullopt}}}), std::nullopt), std::nullopt);
  EXPECT_EQ(toSrt(synced({{"A", 1s}}, true), std::nullopt), std::nullopt);
  EXPECT_EQ(toSrt(synced({{"A", std::nullopt}, {"", 1s}}), std::nullopt), std::nullopt);
}

kz::Track named(std::string artist, std::string album, std::string title) {
  return kz::Track(
      {.id = "s1~t1", .title = std::move(title), .artistName = std::move(artist), .albumTitle = std::move(album)});
}

TEST(SrtName, IsSafeAndFitsAFileName) {
  // Parts that are blank after trimming are left out; when none is left, a fixed name takes their
  // place.
  EXPECT_EQ(SrtLyricsFiles::nameOf(named(" ", "", "\t")), "Untitled.srt");
  // The blank album goes together with its separator. Each forbidden or control character turns
  // into one underscore, so the seven after "d" give seven, and the dots and spaces at the end are
  // cut.
  EXPECT_EQ(SrtLyricsFiles::nameOf(named(" Band ", "  ", "A: b/c\\d?*|<>\"\x01.. ")), "Band - A_ b_c_d_______.srt");
  EXPECT_EQ(SrtLyricsFiles::nameOf(named("Band", "Album", "Song")), "Band - Album - Song.srt");
  // The limit of 150 applies to the stem; the extension comes on top.
  EXPECT_EQ(SrtLyricsFiles::nameOf(named("", "", std::string(200, 'x'))), std::string(150, 'x') + ".srt");
}

TEST(SrtName, CutsBetweenCharactersAndWithinTheByteLimit) {
  std::string cjk;
  // That makes 240 bytes but only 80 UTF-16 units, so the byte limit alone does the cutting here.
  for (int i = 0; i < 80; ++i) cjk += "\xE6\xAD\x8C";  // 80 characters of three bytes each
  std::string emoji(149, 'a');
  emoji += "\xF0\x9F\x8E\xB5";  // a character of two UTF-16 units that would end at unit 151
  for (const auto& title : {cjk, emoji}) {
    const std::string name = SrtLyricsFiles::nameOf(named("", "", title));
    ASSERT_TRUE(name.ends_with(".srt"));
    const std::string stem = name.substr(0, name.size() - 4);
    EXPECT_TRUE(base::text::isValidUtf8(stem));
    EXPECT_LE(stem.size(), core::lyrics::kSrtNameBytes);
    EXPECT_LE(base::text::utf16Length(stem), 150u);
    // The cut may only shorten the title from its end, never replace a character.
    EXPECT_TRUE(title.starts_with(stem));
  }
  // 79 characters, 237 bytes, remain: the eightieth does not fit and is dropped whole.
  EXPECT_EQ(SrtLyricsFiles::nameOf(named("", "", cjk)).size(), 79 * 3 + 4);
  // 149 units plus two make 151, one over the limit. Keeping 150 would split the pair, so the stem
  // stops at 149.
  EXPECT_EQ(SrtLyricsFiles::nameOf(named("", "", emoji)), std::string(149, 'a') + ".srt");
}

class SrtFiles : public ::testing::Test {
 protected:
  // Makes only the music folder; the folders under support are left for a save to create.
  void SetUp() override { fs::create_directories(music); }

  static void put(const fs::path& path, const std::string& bytes) { base::writeFileAtomic(path, bytes); }

  // The track has no length, just as the expected text in srt is made without one, so the two can
  // be compared byte for byte.
  std::optional<std::string> save(const kz::Track& track) {
    return base::runSync(files->save(track, synced({{"Hello", 1s}})));
  }

  std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay the first member: the paths and the files object below are built from it.
  Folder home;
  fs::path music = home.path() / "music";
  fs::path support = home.path() / "support";
  std::shared_ptr<SrtLyricsFiles> files = base::make<SrtLyricsFiles>(support);
  const std::string srt = *toSrt(synced({{"Hello", 1s}}), std::nullopt);
};

TEST_F(SrtFiles, WritesBesideALocalTrackAndKeepsAFileThere) {
  const fs::path audio = music / "Song.flac";
  put(audio, "audio");
  // A local track carries the path of its audio in mediaKey; the served ones further down carry it
  // in file.
  const kz::Track track({.id = core::ids::tag("f", "7"), .title = "Song", .mediaKey = audio.string()});

  EXPECT_EQ(save(track), (music / "Song.srt").string());
  EXPECT_EQ(base::readFile(music / "Song.srt"), srt);
  // The full listing also shows that the save left no temporary file behind.
  EXPECT_EQ(namesIn(music), (std::vector<std::string>{"Song.flac", "Song.srt"}));

  put(music / "Song.srt", "edited by hand");
  // The path is returned though nothing is written, so a caller can't tell a kept file from a new
  // one by the result.
  EXPECT_EQ(save(track), (music / "Song.srt").string());
  EXPECT_EQ(base::readFile(music / "Song.srt"), "edited by hand");
  EXPECT_EQ(files->inFlight(), 0u);
}

TEST_F(SrtFiles, TakesAServersPathOnlyWhenItIsAnAudioFileHere) {
  put(music / "notes.txt", "notes");
  put(music / "notes.srt", "someone's subtitles");
  fs::create_directories(music / "folder.flac");
  put(music / "real.flac", "audio");
  const auto served = [](const fs::path& file) {
    return kz::Track({.id = "s1~t9", .title = "Song", .artistName = "Band", .file = file.string()});
  };
  const std::string own = (support / "lyrics" / "srt" / "Band - Song.srt").string();

  // Four paths that must not be used: a file that is no audio, a folder with an audio name, a
  // missing file and a relative path.
  for (const auto& file : {music / "notes.txt", music / "folder.flac", music / "gone.flac", fs::path("rel.flac")}) {
    // An existing file would be kept, so the copy from the last round has to go for each round to
    // prove its own write. In the first round there is none, which remove accepts.
    fs::remove(own);
    EXPECT_EQ(save(served(file)), own) << file;
    EXPECT_EQ(base::readFile(own), srt);
  }
  EXPECT_EQ(base::readFile(music / "notes.srt"), "someone's subtitles");
  EXPECT_FALSE(fs::exists(music / "folder.srt"));

  EXPECT_EQ(save(served(music / "real.flac")), (music / "real.srt").string());
  EXPECT_EQ(base::readFile(music / "real.srt"), srt);
}

TEST_F(SrtFiles, FallsBackToTheOwnFolderWhenTheTracksFolderTakesNoFile) {
  // A file where the track's folder should be cannot take a file, whoever runs the test.
  put(music / "Album", "not a folder");
  const kz::Track track(
      {.id = core::ids::tag("f", "7"), .title = "Song", .mediaKey = (music / "Album" / "Song.flac").string()});
  EXPECT_EQ(save(track), (support / "lyrics" / "srt" / "Song.srt").string());
  EXPECT_EQ(base::readFile(support / "lyrics" / "srt" / "Song.srt"), srt);
  EXPECT_EQ(namesIn(music), std::vector<std::string>{"Album"});

  // Now the own folder is blocked as well, so the save has nowhere left to go and ends with no
  // path instead of an exception.
  fs::remove_all(support / "lyrics");
  put(support / "lyrics", "not a folder");
  EXPECT_EQ(save(track), std::nullopt);
  EXPECT_EQ(namesIn(support), std::vector<std::string>{"lyrics"});
  EXPECT_EQ(files->inFlight(), 0u);
}

TEST_F(SrtFiles, PlainLyricsWriteNothing) {
  const kz::Track track({.id = "s1~t2", .title = "Other"});
  EXPECT_EQ(base::runSync(files->save(track, kz::Lyrics(kz::LyricsData{.lines = {{"A", std::nullopt}}}))),
            std::nullopt);
  // The lyrics are turned down before any folder is made.
  EXPECT_FALSE(fs::exists(support / "lyrics"));
}

}  // namespace
