// Metadata edits, ratings, play reports and the tag-write queue over real files, read back with mutagen.
#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "backends/local/local_backend.hpp"
#include "base/clock.hpp"
#include "base/loop.hpp"
#include "kz_core/local/tag_writer.hpp"
#include "support/audio_fixtures.hpp"
#include "tags/errors.hpp"

namespace backends::local {
namespace {

namespace fs = std::filesystem;
using F = kz::MetadataField;

/// A write refused as the system refuses a file another program holds.
base::Task<kz::local::StagedTagWrite> busyWrite(std::string path) {
  throw ::tags::ReplaceException("The file is busy", path, std::error_code(EBUSY, std::generic_category()));
  // This line is not reached, but its presence makes the function a coroutine, so the exception
  // travels through the returned task instead of leaving the call itself.
  co_return nullptr;
}

/// A write refused as the system refuses a file or folder that may not be written.
base::Task<kz::local::StagedTagWrite> deniedWrite(std::string path) {
  // The error code is what sets this refusal apart from the busy one: EBUSY is expected to put the
  // change in the queue, EACCES to fail the edit. The text is compared word for word by the test
  // that uses this writer.
  throw ::tags::ReplaceException(
      "The tags of " + path + " were not written, and the file is as it was: the file or its folder is read-only", path,
      std::error_code(EACCES, std::generic_category()));
  co_return nullptr;
}

// Gives a test three real files, already scanned: "One" (mp3) and "Two" (flac) by Ann on the album
// "First", and "Three" by Bob on "Second", in a format whose tags can't be written. Tests change
// them through the source, then compare the rows in the database with what mutagen reads from the
// files.
class EditsTest : public ::testing::Test {
 protected:
  fs::path dir = fixtures::testFolder();
  fs::path music = dir / "Music";
  std::shared_ptr<LocalBackend> source;
  kz::Library library;

  void SetUp() override {
    fs::create_directories(music / "A");
    fs::create_directories(music / "B");
    fixtures::makeAudio(
        music / "A", "1",
        {.seconds = 0.2,
         .metadata = {{"title", "One"}, {"artist", "Ann"}, {"album", "First"}, {"album_artist", "Ann"}}});
    fixtures::makeAudio(
        music / "A", "2",
        {.extension = "flac",
         .seconds = 0.2,
         .metadata = {{"title", "Two"}, {"artist", "Ann"}, {"album", "First"}, {"album_artist", "Ann"}}});
    // FLAC in an Ogg stream, which the tag writer does not take.
    ASSERT_EQ(fixtures::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=0.2", "-c:a", "flac", "-metadata", "title=Three", "-metadata",
                             "artist=Bob", "-metadata", "album=Second", (music / "B" / "3.ogg").string()}),
              0);
    // The art folder and the database lie beside Music and not in it, so the scan of Music does
    // not walk over them.
    source = base::runSync(LocalBackend::open((dir / "art").string(), (dir / "library.db").string()));
    library = base::runSync(source->addFolder(music.string()));
    base::runSync(source->rescanFolder(library.id), std::chrono::seconds(60));
  }
  void TearDown() override { source->dispose(); }

  // Reads the tracks anew on each call, so the result shows the row after the latest edit. With
  // several tracks of one title the first found is taken; with none the test is marked as failed
  // and an empty track comes back.
  kz::Track track(const std::string& title) {
    for (auto& t : base::runSync(source->tracks(std::nullopt)))
      if (t->title == title) return t;
    ADD_FAILURE() << "no track " << title;
    return {};
  }
  // Unlike the track lookup, a missing album is no failure here, since tests also use this to show
  // that an old album is gone.
  std::optional<kz::Album> albumNamed(const std::string& title) {
    for (auto& a : base::runSync(source->albums(std::nullopt)))
      if (a->title == title) return a;
    return std::nullopt;
  }
  // Returns the first value of one of mutagen's common keys. A missing key gives an empty string,
  // and nothing is printed after the value, so the result can be compared as it is.
  std::string tag(const fs::path& file, const std::string& key) {
    return fixtures::mutagen(
        file, "import mutagen\nf = mutagen.File(path, easy=True)\nprint((f.get('" + key + "') or [''])[0], end='')");
  }
  // Runs one edit over the given ids and waits for its end. An edit that fails raises from here,
  // which the tests of refused writes depend on.
  void edit(kz::ItemKind kind, std::vector<std::string> ids, kz::MetadataChanges changes) {
    base::runSync(source->updateMetadata(
                      {.kind = kind, .ids = std::move(ids), .libraryId = library.id, .changes = std::move(changes)}),
                  std::chrono::seconds(60));
  }
  // Gives -1 both for no row and for NULL, so a rating that was taken away reads as -1 and not as
  // 0.
  std::int64_t scalar(const std::string& sql) {
    auto s = source->db().db().prepare(sql);
    return s.step() && !s.isNull(0) ? s.columnInt(0) : -1;
  }
};

TEST_F(EditsTest, ATrackEditGoesIntoTheFileAndTheRow) {
  auto one = track("One");
  const auto before = fixtures::readBytes(one->mediaKey).size();
  kz::MetadataChanges changes;
  changes.insert_or_assign(F::title, std::string("The Uno"));
  // Two artists are given as a list; the mp3 is expected to hold them in one text, joined as "Ann;
  // Cy".
  changes.insert_or_assign(F::artist, std::vector<std::string>{"Ann", "Cy"});
  edit(kz::ItemKind::track, {one->id}, changes);
  EXPECT_EQ(tag(one->mediaKey, "title"), "The Uno");
  EXPECT_EQ(tag(one->mediaKey, "artist"), "Ann; Cy");
  auto after = track("The Uno");
  // The same id under the new title shows that the row was updated in place, so whatever refers to
  // the track by id still finds it.
  EXPECT_EQ(after->id, one->id);
  auto s = source->db().db().prepare("SELECT sort_title, mtime, size FROM tracks WHERE id = ?");
  s.bind(1, kz::local::rowNumberOf(one->id));
  ASSERT_TRUE(s.step());
  // The sort title leaves out the leading article: "The Uno" sorts as "Uno".
  EXPECT_EQ(s.columnText(0), "Uno");
  // The size is compared with the file directly; the time is covered by the rescan below, which
  // would count the file as changed if its stamp differed.
  EXPECT_EQ(s.columnInt(2), static_cast<std::int64_t>(fs::file_size(one->mediaKey)));
  EXPECT_NE(before, 0u);
  // The stored stamps match the written file, so a rescan reads nothing.
  base::runSync(source->rescanFolder(library.id), std::chrono::seconds(60));
  EXPECT_EQ(source->filesChanged(), 0);
}

// A rating, a summary and a background picture belong to the album's or artist's row and are not
// among the tags the files were made with. Rebuilding the rows from the files alone would lose
// them, so a rename has to carry them over to the new name.
TEST_F(EditsTest, RenamingAnAlbumOrItsArtistKeepsWhatTheUserGaveThem) {
  auto first = albumNamed("First");
  ASSERT_TRUE(first);
  base::runSync(source->setRating((*first)->id, 8));
  source->db().db().run("UPDATE albums SET summary = 'Notes' WHERE id = ?", kz::local::rowNumberOf((*first)->id));
  kz::MetadataChanges changes;
  changes.insert_or_assign(F::title, std::string("Renamed"));
  // The edit names the album, not its tracks, yet it has to reach the tags of both files on it,
  // which is why the file of "Two" is read below.
  edit(kz::ItemKind::album, {(*first)->id}, changes);
  auto renamed = albumNamed("Renamed");
  ASSERT_TRUE(renamed);
  EXPECT_FALSE(albumNamed("First"));
  EXPECT_EQ((*renamed)->rating, 8);
  EXPECT_EQ((*renamed)->summary, "Notes");
  EXPECT_EQ(tag(track("Two")->mediaKey, "album"), "Renamed");

  auto ann = base::runSync(source->artistNamed("Ann", library));
  ASSERT_TRUE(ann);
  base::runSync(source->setRating((*ann)->id, 6));
  source->db().db().run("UPDATE artists SET background_path = '/pics/ann.jpg' WHERE id = ?",
                        kz::local::rowNumberOf((*ann)->id));
  kz::MetadataChanges rename;
  // For an artist the title field holds the name.
  rename.insert_or_assign(F::title, std::string("Anna"));
  edit(kz::ItemKind::artist, {(*ann)->id}, rename);
  auto anna = base::runSync(source->artistNamed("Anna", library));
  ASSERT_TRUE(anna);
  EXPECT_EQ((*anna)->rating, 6);
  // Both conditions must meet in one row: the picture set under "Ann" now belongs to the artist
  // stored under the lower-case key "anna".
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM artists WHERE background_path = '/pics/ann.jpg' AND key = 'anna'"), 1);
  // The new name is also written to the files, as the album artist of the tracks.
  EXPECT_EQ(tag(track("One")->mediaKey, "albumartist"), "Anna");
}

TEST_F(EditsTest, AFailedWriteMidEditRebuildsAndThenRaises) {
  auto one = track("One");
  auto two = track("Two");
  auto three = track("Three");  // the tag writer refuses it
  auto first = albumNamed("First");
  ASSERT_TRUE(first);
  base::runSync(source->setRating((*first)->id, 8));
  kz::MetadataChanges changes;
  changes.insert_or_assign(F::album, std::string("Joined"));
  // One edit covers two files that can be written and one that can't. It must still raise, but not
  // before the albums are rebuilt, or the checks below would find the changed tracks under their
  // old album.
  EXPECT_ANY_THROW(edit(kz::ItemKind::track, {one->id, two->id, three->id}, changes));
  EXPECT_EQ(tag(two->mediaKey, "album"), "Joined");
  auto joined = albumNamed("Joined");
  ASSERT_TRUE(joined) << "the albums follow the tracks that were changed";
  EXPECT_EQ(base::runSync(source->tracksForAlbum((*joined)->id)).size(), 2u);
  // Both tracks of "First" moved to "Joined", so this amounts to a rename of the album and the
  // rating of 8 goes along.
  EXPECT_EQ((*joined)->rating, 8) << "the album the failed edit renamed keeps its rating";
  // The refused track stays where it was, so its album must still exist.
  EXPECT_TRUE(albumNamed("Second"));
}

TEST_F(EditsTest, RatingsAreWholeNumbersFromOneToTen) {
  auto one = track("One");
  struct Case {
    double given, stored;
  };
  // 7.4 rounds to 7 and 12 is cut to 10. 0.3 would round to 0, but a rating above zero is kept at
  // 1 or more. Zero and below take the rating away: the call returns 0 and the column is NULL,
  // which the helper reads as -1.
  for (auto c : {Case{7.4, 7}, Case{12, 10}, Case{0.3, 1}, Case{0, 0}, Case{-2, 0}}) {
    EXPECT_EQ(base::runSync(source->setRating(one->id, c.given)), c.stored);
    EXPECT_EQ(scalar("SELECT rating FROM tracks WHERE id = " + std::to_string(kz::local::rowNumberOf(one->id))),
              c.stored > 0 ? static_cast<std::int64_t>(c.stored) : -1);
  }
  // An id starting with "x" is refused with an exception instead of being ignored.
  EXPECT_THROW(base::runSync(source->setRating("x1", 5)), std::invalid_argument);
}

TEST_F(EditsTest, APlayCountsOnceItPassesNinetyPercentOrStopsThere) {
  auto one = track("One");
  auto row = std::to_string(kz::local::rowNumberOf(one->id));
  auto plays = [&] { return scalar("SELECT play_count FROM tracks WHERE id = " + row); };
  const auto d = one->duration;
  // With a length of zero the positions below would all be zero and the shares of the track would
  // mean nothing.
  ASSERT_GT(d.count(), 0);
  base::runSync(source->reportPlayback(one, kz::PlaybackState::playing, d * 89 / 100));
  EXPECT_EQ(plays(), 0);
  // The added millisecond makes up for the division rounding down, so the position is surely past
  // the mark. For a track of 200 ms the two reports come at 178 and 181 ms.
  base::runSync(source->reportPlayback(one, kz::PlaybackState::playing, d * 90 / 100 + std::chrono::milliseconds(1)));
  // A second report past the mark belongs to the same play and must not raise the count.
  base::runSync(source->reportPlayback(one, kz::PlaybackState::playing, d));
  EXPECT_EQ(plays(), 1);
  // The stop ends the play that was counted, so the next report at the end of the track starts a
  // new one and brings the count to 2.
  base::runSync(source->reportPlayback(one, kz::PlaybackState::stopped, d));
  base::runSync(source->reportPlayback(one, kz::PlaybackState::playing, d));
  EXPECT_EQ(plays(), 2);
  base::runSync(source->reportPlayback(one, kz::PlaybackState::stopped, d));
  EXPECT_EQ(plays(), 2) << "a play already counted while playing is not counted again when it stops";
  // A short track whose last report while playing came before its last tenth.
  base::runSync(source->reportPlayback(one, kz::PlaybackState::playing, d / 2));
  // Nothing was counted while this play ran, since its one report came at half the track. The stop
  // at 95 % has to count it.
  base::runSync(source->reportPlayback(one, kz::PlaybackState::stopped, d * 95 / 100));
  EXPECT_EQ(plays(), 3) << "a track that stops at its end counts";
  base::runSync(source->reportPlayback(one, kz::PlaybackState::playing, d / 2));
  base::runSync(source->reportPlayback(one, kz::PlaybackState::stopped, d * 89 / 100));
  EXPECT_EQ(plays(), 3) << "a track that stops before 90 % does not";
}

TEST_F(EditsTest, ABusyFileWaitsAndIsWrittenByALaterRound) {
  // The retry delay is driven by this clock, so the rounds come when the test advances it and not
  // after real time.
  base::TestClock clock;
  auto one = track("One");
  bool busy = true;
  int busyTries = 0;
  // Stands in for the tag writer: while busy it counts the try and refuses, afterwards it hands
  // over to the real one. The flag is captured by reference, so the test can free the file between
  // two rounds.
  source->tagWrites().setWriter([&](std::string path, kz::local::TagChanges changes) {
    if (busy) return ++busyTries, busyWrite(path);
    return kz::local::stageTagChangesInBackground(path, changes);
  });
  kz::MetadataChanges first;
  first.insert_or_assign(F::title, std::string("Later"));
  edit(kz::ItemKind::track, {one->id}, first);
  kz::MetadataChanges second;
  second.insert_or_assign(F::comment, std::string("Kept"));
  edit(kz::ItemKind::track, {one->id}, second);
  // Two edits of one file wait as one entry that holds the changes of both.
  EXPECT_EQ(source->tagWrites().waitingCount(), 1);
  EXPECT_EQ(tag(one->mediaKey, "title"), "One");
  EXPECT_EQ(track("Later")->id, one->id) << "the row shows the edit at once";

  clock.advance(kFirstRetryDelay);
  // The doubled delay is the sign that the first round has run and failed. Freeing the file before
  // that could let the first round succeed, and the growth of the delay would go untested.
  ASSERT_TRUE(base::runUntil([&] { return source->tagWrites().retryDelay() == 2 * kFirstRetryDelay; }));
  busy = false;
  clock.advance(2 * kFirstRetryDelay);
  // Once the queue is empty the delay must also fall back to its first value, or the next busy
  // file would start with the longer wait.
  ASSERT_TRUE(base::runUntil(
      [&] { return source->tagWrites().waitingCount() == 0 && source->tagWrites().retryDelay() == kFirstRetryDelay; }));
  EXPECT_EQ(tag(one->mediaKey, "title"), "Later");
  // The key of an ID3 comment frame carries more than the letters COMM, so the frame is found by
  // its prefix.
  EXPECT_EQ(fixtures::mutagen(one->mediaKey,
                              "import mutagen\nf = mutagen.File(path)\n"
                              "print([f[k].text[0] for k in f.keys() if k.startswith('COMM')][0], end='')"),
            "Kept");
  // One refusal for each of the two edits and one for the first round; the last round reached the
  // real writer and is not counted here.
  EXPECT_EQ(busyTries, 3);
}

TEST_F(EditsTest, AFileThatMayNotBeWrittenFailsTheEditAndIsNotHeld) {
  auto one = track("One");
  int writes = 0;
  int letGoes = 0;
  source->tagWrites().setWriter([&](std::string path, kz::local::TagChanges) { return ++writes, deniedWrite(path); });
  // Counts each request to release the file and would then run the action as asked, so an edit
  // that wrongly took this way would show up in the count.
  source->setLetGo([&](std::string, std::function<base::Task<>()> action) -> base::Task<bool> {
    ++letGoes;
    // The inner coroutine takes the action as a parameter and captures nothing. Parameters are
    // kept in the coroutine's frame, while captures would live in the lambda object, which is gone
    // once this statement ends.
    return [](std::function<base::Task<>()> run) -> base::Task<bool> {
      co_await run();
      co_return true;
    }(std::move(action));
  });
  kz::MetadataChanges changes;
  changes.insert_or_assign(F::title, std::string("Never"));
  try {
    edit(kz::ItemKind::track, {one->id}, changes);
    ADD_FAILURE() << "the edit was taken";
  } catch (const ::tags::ReplaceException& e) {
    // The writer's own message must reach the caller unchanged, with the path of the file in it.
    EXPECT_EQ(e.what(), "The tags of " + one->mediaKey +
                            " were not written, and the file is as it was: the file or its folder is read-only");
  }
  EXPECT_EQ(writes, 1) << "tried once, not again and again";
  EXPECT_EQ(letGoes, 0) << "playback is not stopped for a file that can't be written";
  EXPECT_EQ(source->tagWrites().waitingCount(), 0);
  // The queue's table is checked besides its count: an entry left there would keep a change that
  // was already reported as failed.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM waiting_tags"), 0);
  EXPECT_EQ(track("One")->id, one->id) << "the row keeps its title";
  EXPECT_EQ(tag(one->mediaKey, "title"), "One");
}

TEST_F(EditsTest, ARowWhoseValuesCannotBeStoredKeepsItsOldStampSoTheNextScanReadsTheFile) {
  // The file takes the new title, then storing the row's values fails, as a process killed at that moment would
  // leave it: the row keeps its old size and time with its old values, and the next scan reads the file again.
  const auto one = track("One");
  auto& db = source->db().db();
  auto stamp = [&] {
    auto s = db.prepare("SELECT mtime, size FROM tracks WHERE id = ?");
    s.bind(1, kz::local::rowNumberOf(one->id));
    // A row that is gone gives a pair of -1, which no stored stamp of a real file equals.
    return s.step() ? std::pair(s.columnInt(0), s.columnInt(1)) : std::pair<std::int64_t, std::int64_t>(-1, -1);
  };
  const auto before = stamp();
  // The trigger fires just for updates that set the title. A separate update of the time and size
  // would still pass, so the stamp check below would notice stamps stored ahead of the values.
  db.run("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF title ON tracks BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_ANY_THROW(edit(kz::ItemKind::track, {one->id}, {{F::title, kz::MetadataValue(std::string("Uno"))}}));
  EXPECT_EQ(tag(one->mediaKey, "title"), "Uno");
  EXPECT_EQ(stamp(), before);
  // The trigger has to go before the rescan, which updates the title of the same row and would be
  // refused as well.
  db.run("DROP TRIGGER refuse");
  base::runSync(source->rescanFolder(library.id), std::chrono::seconds(60));
  EXPECT_EQ(base::runSync(source->tracksById({one->id}))[0]->title, "Uno");
}

TEST_F(EditsTest, AClearedNumberLeavesTheFileAndTheRowAndCanBeGivenAgain) {
  // Each format keeps its numbers in its own items: ID3v2 frames, Vorbis comments, MP4 atoms and the WAV's id3 chunk.
  fs::create_directories(music / "N");
  // The title comes first and is left empty, because the loop below fills entry 0 for each format.
  // Track and disc are given with totals, so "3/12" has to be read as 3.
  const std::vector<std::pair<std::string, std::string>> numbered = {
      {"title", ""}, {"album", "Numbers"}, {"date", "1999"}, {"track", "3/12"}, {"disc", "1/2"}};
  std::vector<std::string> titles;
  for (const auto* extension : {"mp3", "flac", "m4a", "ogg", "wav"}) {
    auto metadata = numbered;
    metadata[0].second = std::string("N ") + extension;
    titles.push_back(metadata[0].second);
    fixtures::makeAudio(music / "N", extension, {.extension = extension, .seconds = 0.2, .metadata = metadata});
  }
  base::runSync(source->rescanFolder(library.id), std::chrono::seconds(60));
  // The WAV's id3 chunk is read through its frames; the others through mutagen's common keys.
  const std::string read =
      "import mutagen\n"
      "if path.endswith('.wav'):\n"
      "  t = mutagen.File(path).tags or {}\n"
      "  print(*[str(t[k].text[0]) if k in t else '-' for k in ('TDRC', 'TRCK', 'TPOS')], end='')\n"
      "else:\n"
      "  f = mutagen.File(path, easy=True)\n"
      "  print(*[(f.get(k) or ['-'])[0] for k in ('date', 'tracknumber', 'discnumber')], end='')";
  // Writes the row in the same form as the script prints the file, with "-" for NULL, so both can
  // be held against one string such as "1999 3 1".
  auto row = [&](const kz::Track& t) {
    auto s = source->db().db().prepare("SELECT year, track_no, disc_no FROM tracks WHERE id = ?");
    s.bind(1, kz::local::rowNumberOf(t->id));
    EXPECT_TRUE(s.step());
    std::string out;
    for (int i = 0; i < 3; ++i) out += (i ? " " : "") + (s.isNull(i) ? std::string("-") : s.columnText(i));
    return out;
  };
  std::vector<std::string> ids;
  for (const auto& title : titles) {
    auto t = track(title);
    ASSERT_EQ(row(t), title == "N wav" ? "1999 3 -" : "1999 3 1") << title;  // LIST INFO has no disc
    ids.push_back(t->id);
  }

  kz::MetadataChanges cleared;
  // An empty value in the changes means "clear this field", while a field missing from the changes
  // is left as it is.
  for (auto field : {F::year, F::trackNumber, F::discNumber}) cleared.insert_or_assign(field, std::monostate{});
  edit(kz::ItemKind::track, ids, cleared);
  for (const auto& title : titles) {
    auto t = track(title);
    EXPECT_EQ(fixtures::mutagen(t->mediaKey, read), "- - -") << title;
    EXPECT_EQ(row(t), "- - -") << title;
  }
  // "Not given" still leaves the file alone.
  edit(kz::ItemKind::track, ids, {{F::title, kz::MetadataValue(std::string("Again"))}});
  // All five tracks now share this title, so the lookup gives one of them and a single file is
  // checked here.
  EXPECT_EQ(fixtures::mutagen(track("Again")->mediaKey, read), "- - -");

  kz::MetadataChanges given;
  given.insert_or_assign(F::year, std::int64_t{2004});
  given.insert_or_assign(F::trackNumber, std::int64_t{7});
  edit(kz::ItemKind::track, ids, given);
  // The titles no longer tell the tracks apart, so they are read by id. The disc number was not
  // given again and stays cleared.
  for (const auto& t : base::runSync(source->tracksById(ids))) {
    EXPECT_EQ(fixtures::mutagen(t->mediaKey, read), "2004 7 -") << t->mediaKey;
    EXPECT_EQ(row(t), "2004 7 -");
  }

  // An album's year clears the same way.
  auto album = albumNamed("Numbers");
  ASSERT_TRUE(album);
  // Clearing the year on the album reaches each of its tracks, while track number 7 stays, as it
  // was not part of the edit.
  edit(kz::ItemKind::album, {(*album)->id}, {{F::year, kz::MetadataValue(std::monostate{})}});
  for (const auto& t : base::runSync(source->tracksById(ids))) {
    EXPECT_EQ(fixtures::mutagen(t->mediaKey, read), "- 7 -") << t->mediaKey;
    EXPECT_EQ(row(t), "- 7 -");
  }
}

}  // namespace
}  // namespace backends::local
