// The tag-write queue over real files: a batch writes a few different files at once and puts a round of them in
// place together, one file's writes keep their order across batches, a failure is its own file's and leaves rows that
// agree with the files, a close midway leaves whole files that a later scan reads, and the player lets go of one file
// at a time.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "backends/local/local_backend.hpp"
#include "base/completer.hpp"
#include "base/loop.hpp"
#include "kz_core/local/tag_writer.hpp"
#include "support/audio_fixtures.hpp"
#include "tags/errors.hpp"
#include "tags/read.hpp"

namespace backends::local {
namespace {

namespace fs = std::filesystem;
using F = kz::MetadataField;
using namespace std::chrono_literals;

constexpr int kFiles = 12;

/// Counts the writes under way, holding the first `held` of them until `open` is completed.
struct Gate {
  int held = 0;
  base::Completer<> open;
  std::multiset<std::string> writing;
  std::vector<std::string> begun;
  std::size_t most = 0;
  bool overlapped = false;
};

base::Task<kz::local::StagedTagWrite> gatedWrite(std::shared_ptr<Gate> gate, std::string path,
                                                 kz::local::TagChanges changes) {
  if (gate->writing.contains(path)) gate->overlapped = true;
  gate->writing.insert(path);
  gate->begun.push_back(path);
  gate->most = std::max(gate->most, gate->writing.size());
  std::exception_ptr error;
  kz::local::StagedTagWrite staged;
  try {
    if (gate->held > 0) {
      --gate->held;
      co_await gate->open.task();
    }
    staged = co_await kz::local::stageTagChangesInBackground(path, changes, {.flushFolder = false});
  } catch (...) {
    error = std::current_exception();
  }
  gate->writing.erase(gate->writing.find(path));
  if (error) std::rethrow_exception(error);
  co_return staged;
}

class TagWritesTest : public ::testing::Test {
 protected:
  fs::path dir = fixtures::testFolder();
  fs::path music = dir / "Music";
  std::shared_ptr<LocalBackend> source;
  kz::Library library;
  std::vector<kz::Track> tracks;  // by file name
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();

  void SetUp() override {
    const std::vector<std::string> formats = {"mp3", "flac", "ogg", "m4a"};
    for (int i = 0; i < kFiles; ++i) {
      const auto album = music / ("Album " + std::to_string(i % 3));
      fs::create_directories(album);
      const auto name = "t" + std::to_string(10 + i);
      fixtures::makeAudio(album, name,
                          {.extension = formats[static_cast<std::size_t>(i) % formats.size()],
                           .seconds = 0.2,
                           .metadata = {{"title", name}, {"artist", "Ann"}, {"album", album.filename().string()}}});
    }
    openSource();
    library = base::runSync(source->addFolder(music.string()));
    base::runSync(source->rescanFolder(library.id), 60s);
    tracks = base::runSync(source->tracks(std::nullopt)).toVector();
    std::sort(tracks.begin(), tracks.end(),
              [](const auto& a, const auto& b) { return fs::path(a->mediaKey).stem() < fs::path(b->mediaKey).stem(); });
    ASSERT_EQ(tracks.size(), static_cast<std::size_t>(kFiles));
  }
  void TearDown() override { source->dispose(); }

  void openSource() {
    source = base::runSync(LocalBackend::open((dir / "art").string(), (dir / "library.db").string()));
  }
  void useGate(int held) {
    gate->held = held;
    source->tagWrites().setWriter(
        [gate = gate](std::string path, kz::local::TagChanges changes) { return gatedWrite(gate, path, changes); });
  }
  base::Task<> retitle(std::vector<std::string> ids, std::string title) {
    return source->updateMetadata(
        {.kind = kz::ItemKind::track, .ids = std::move(ids), .libraryId = library.id, .changes = {{F::title, title}}});
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& t : tracks) out.push_back(t->id);
    return out;
  }
  static std::string fileTitle(const kz::Track& t) { return ::tags::readMetadata(t->mediaKey).title; }
  std::string rowTitle(const kz::Track& t) { return base::runSync(source->tracksById({t->id}))[0]->title; }
  /// Waits until the gate holds as many writes as it may.
  bool heldAll() {
    return base::runUntil([&] { return gate->writing.size() == static_cast<std::size_t>(kWriters); }, 30s);
  }
};

TEST_F(TagWritesTest, ABatchWritesAFewFilesAtOnceAndTheNextWaitsForIt) {
  useGate(kWriters);
  auto first = retitle(ids(), "First pass");
  auto second = retitle(ids(), "Second pass");
  ASSERT_TRUE(heldAll());
  // A few turns of the loop more: nothing else begins while the first writes are held.
  base::runUntil([] { return false; }, 100ms);
  EXPECT_EQ(gate->begun.size(), static_cast<std::size_t>(kWriters));
  gate->open.complete();
  base::runSync(std::move(first), 60s);
  base::runSync(std::move(second), 60s);

  EXPECT_FALSE(gate->overlapped) << "two writes of one file at once";
  EXPECT_EQ(gate->most, static_cast<std::size_t>(kWriters));
  ASSERT_EQ(gate->begun.size(), 2u * kFiles);
  // Every write of the first batch began before any of the second.
  const std::set<std::string> firstBatch(gate->begun.begin(), gate->begun.begin() + kFiles);
  const std::set<std::string> secondBatch(gate->begun.begin() + kFiles, gate->begun.end());
  EXPECT_EQ(firstBatch.size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(secondBatch, firstBatch);
  for (const auto& t : tracks) {
    EXPECT_EQ(fileTitle(t), "Second pass") << t->mediaKey;
    EXPECT_EQ(rowTitle(t), "Second pass") << t->mediaKey;
  }
  // The rows hold the written files' stamps.
  base::runSync(source->rescanFolder(library.id), 60s);
  EXPECT_EQ(source->filesChanged(), 0);
}

TEST_F(TagWritesTest, ARoundPutsItsFilesInPlaceTogetherOnceAllAreWritten) {
  // The first write is held; the others of the round are written into their temporaries meanwhile.
  useGate(1);
  auto edit = retitle(ids(), "Edited");
  ASSERT_TRUE(base::runUntil(
      [&] { return gate->begun.size() == static_cast<std::size_t>(kFiles) && gate->writing.size() == 1; }, 30s));
  base::runUntil([] { return false; }, 100ms);
  int waiting = 0;
  for (const auto& entry : fs::recursive_directory_iterator(music))
    waiting += entry.is_regular_file() && entry.path().filename().string().starts_with(".");
  EXPECT_EQ(waiting, kFiles - 1) << "the written temporaries wait beside their files";
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    EXPECT_EQ(fileTitle(tracks[i]), "t" + std::to_string(10 + i)) << "put in place before the round was written";
    EXPECT_EQ(rowTitle(tracks[i]), "t" + std::to_string(10 + i)) << "a row stored before its file was in place";
  }
  gate->open.complete();
  base::runSync(std::move(edit), 60s);
  for (const auto& t : tracks) {
    EXPECT_EQ(fileTitle(t), "Edited") << t->mediaKey;
    EXPECT_EQ(rowTitle(t), "Edited") << t->mediaKey;
  }
  for (const auto& entry : fs::recursive_directory_iterator(music))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left behind: " << entry.path();
  base::runSync(source->rescanFolder(library.id), 60s);
  EXPECT_EQ(source->filesChanged(), 0);
}

TEST_F(TagWritesTest, AFailedWriteNamesItsFileAndTheRowsAgreeWithTheFiles) {
  // FLAC in an Ogg stream, which the writer refuses, fifth in the batch.
  const auto refused = music / "Album 0" / "refused.ogg";
  ASSERT_EQ(fixtures::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=0.2", "-c:a", "flac", "-metadata", "title=refused",
                           refused.string()}),
            0);
  base::runSync(source->rescanFolder(library.id), 60s);
  std::vector<std::string> batch = ids();
  std::string refusedId;
  for (const auto& t : base::runSync(source->tracks(std::nullopt)))
    if (t->mediaKey == refused.string()) refusedId = t->id;
  ASSERT_FALSE(refusedId.empty());
  batch.insert(batch.begin() + kWriters, refusedId);
  const auto before = fixtures::readBytes(refused);

  // The first writes are held while the last lane writes the next file and then takes the refused one.
  useGate(kWriters - 1);
  auto edit = retitle(batch, "Edited");
  ASSERT_TRUE(base::runUntil([&] {
    return std::find(gate->begun.begin(), gate->begun.end(), refused.string()) != gate->begun.end() &&
           !gate->writing.contains(refused.string());
  }));
  gate->open.complete();
  try {
    base::runSync(std::move(edit), 60s);
    ADD_FAILURE() << "the edit was taken";
  } catch (const ::tags::UnsupportedWriteException& e) {
    EXPECT_EQ(std::string(e.what()), "Tag writing is not supported for " + refused.string());
  }
  EXPECT_EQ(fixtures::readBytes(refused), before);
  EXPECT_EQ(gate->begun.size(), static_cast<std::size_t>(kWriters + 1)) << "nothing begins after the failure";
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const auto& t = tracks[i];
    EXPECT_EQ(fileTitle(t), i < static_cast<std::size_t>(kWriters) ? "Edited" : "t" + std::to_string(10 + i))
        << t->mediaKey;
    EXPECT_EQ(rowTitle(t), fileTitle(t)) << t->mediaKey;
  }
  base::runSync(source->rescanFolder(library.id), 60s);
  EXPECT_EQ(source->filesChanged(), 0);
}

TEST_F(TagWritesTest, AClosedSourceFinishesTheWritesUnderWayAndALaterScanReadsThem) {
  useGate(kWriters);
  auto edit = retitle(ids(), "Edited");
  ASSERT_TRUE(heldAll());
  source->dispose();
  gate->open.complete();
  EXPECT_NO_THROW(base::runSync(std::move(edit), 60s));
  EXPECT_TRUE(gate->writing.empty());
  EXPECT_EQ(gate->begun.size(), static_cast<std::size_t>(kWriters)) << "nothing begins once closed";

  int edited = 0;
  for (const auto& t : tracks) edited += fileTitle(t) == "Edited";
  EXPECT_EQ(edited, kWriters);
  for (const auto& entry : fs::recursive_directory_iterator(music))
    EXPECT_TRUE(entry.is_directory() || !entry.path().filename().string().starts_with("."))
        << "left behind: " << entry.path();

  openSource();
  base::runSync(source->rescanFolder(library.id), 60s);
  EXPECT_EQ(source->filesChanged(), kWriters);
  for (const auto& t : tracks) EXPECT_EQ(rowTitle(t), fileTitle(t)) << t->mediaKey;
}

TEST_F(TagWritesTest, AWriteLeavesTheOldStampOnARowThatHasNotReadItsFile) {
  // The title reached the file but not its row, as an edit ended between the two leaves them; the album edit
  // after it must not give the row the file's new stamp beside a title the row never read.
  const auto& behind = tracks[0];
  base::runSync(kz::local::writeTagChangesInBackground(behind->mediaKey, {.title = "Behind the row"}), 60s);
  const auto& current = tracks[3];
  ASSERT_EQ(behind->albumId, current->albumId);
  base::runSync(source->updateMetadata({.kind = kz::ItemKind::album,
                                        .ids = {*behind->albumId},
                                        .libraryId = library.id,
                                        .changes = {{F::title, std::string("Renamed")}}}),
                60s);
  base::runSync(source->rescanFolder(library.id), 60s);
  EXPECT_EQ(source->filesChanged(), 1) << "only the file its row had not read is read again";
  EXPECT_EQ(rowTitle(behind), "Behind the row");
  EXPECT_EQ(rowTitle(current), fileTitle(current));
}

/// A write refused as the system refuses a file another program holds.
base::Task<kz::local::StagedTagWrite> busyWrite(std::string path) {
  throw ::tags::ReplaceException("The file is busy", path, std::error_code(EBUSY, std::generic_category()));
  co_return nullptr;
}

struct Player {
  std::set<std::string> letGo;  // the files let go of now
  int most = 0;
  int calls = 0;
};

base::Task<bool> letGoOf(std::shared_ptr<Player> player, std::string path, std::function<base::Task<>()> write) {
  ++player->calls;
  player->letGo.insert(path);
  player->most = std::max(player->most, static_cast<int>(player->letGo.size()));
  std::exception_ptr error;
  try {
    co_await write();
  } catch (...) {
    error = std::current_exception();
  }
  player->letGo.erase(path);
  if (error) std::rethrow_exception(error);
  co_return true;
}

TEST_F(TagWritesTest, ThePlayerLetsGoOfOneFileAtATime) {
  // The playing file and the next one are both held by the player until it lets go of them.
  auto player = std::make_shared<Player>();
  const std::set<std::string> held = {tracks[0]->mediaKey, tracks[1]->mediaKey};
  source->tagWrites().setWriter([player, held](std::string path, kz::local::TagChanges changes) {
    if (held.contains(path) && !player->letGo.contains(path)) return busyWrite(path);
    return kz::local::stageTagChangesInBackground(path, changes);
  });
  source->setLetGo([player](std::string path, std::function<base::Task<>()> write) {
    return letGoOf(player, std::move(path), std::move(write));
  });
  base::runSync(retitle({tracks[0]->id, tracks[1]->id, tracks[2]->id}, "Edited"), 60s);
  EXPECT_EQ(player->calls, 2);
  EXPECT_EQ(player->most, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fileTitle(tracks[i]), "Edited");
  EXPECT_EQ(source->tagWrites().waitingCount(), 0);
}

}  // namespace
}  // namespace backends::local
