/*
 * Checks the tag store on disk and in memory, and how failure texts are classed. The parameterised
 * test takes both forms through the same steps on rows and run records. The file tests reopen the
 * database or alter it through a second connection, to check what happens with undecodable rows,
 * refused writes and a database that can't be opened. Failure texts are checked against two
 * predicates, one for trouble with the server and one for faults of the file.
 */
#include "core/file_tags/file_tag_store.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "base/sqlite.hpp"
#include "support/audio_fixtures.hpp"

namespace core {
namespace {

namespace fs = std::filesystem;

// The read time is fixed, so two calls with the same arguments give equal rows and a loaded row
// can be compared whole.
FileTagRow row(std::string id, std::string signature, std::optional<std::string> album = "b1") {
  FileValues values;
  values.genres = {"Jazz"};
  return {std::move(id), std::move(signature), 1700000000123, std::move(album), values, std::nullopt};
}

// Wraps a folder in a task, the form in which openFileTagStore asks for it. The path is taken by
// value so that the coroutine owns it.
base::Task<fs::path> pathOf(fs::path path) { co_return path; }

class FileTagStoreTest : public ::testing::TestWithParam<bool> {
 protected:
  fs::path dir = fixtures::testFolder();
  // The parameter is true for the in-memory store and false for the one on disk.
  std::shared_ptr<FileTagStore> store =
      GetParam() ? FileTagStore::inMemory() : std::make_shared<FileTagStore>(dir / "file_tags.db");
};

TEST_P(FileTagStoreTest, RowsAndRunRecords) {
  base::runSync(store->isComplete());
  base::runSync(store->write("s1", {row("t1", "a"), row("t2", "a")}));
  // This row has no album and no values, unlike the t1 stored before it, so a write that merged
  // old and new fields would fail the comparison below.
  auto failed = row("t1", "b", std::nullopt);
  failed.values.reset();
  failed.failure = "HTTP 404";
  base::runSync(store->write("s1", {failed}));
  base::runSync(store->write("s2", {row("t1", "z")}));
  // Removing an id that has no row is not an error.
  base::runSync(store->remove("s1", {"t2", "never stored"}));
  auto rows = base::runSync(store->load("s1"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.at("t1"), failed);  // replaced whole

  // Writing rows does not touch the run record, which still has its defaults.
  EXPECT_EQ(base::runSync(store->meta("s1")), FileTagMeta{});
  // The retry time and the complete flag are set separately, and setting one must keep the other.
  base::runSync(store->setRetryAt("s1", 99));
  EXPECT_EQ(base::runSync(store->meta("s1")), (FileTagMeta{false, 99}));
  base::runSync(store->setComplete("s1", true));
  EXPECT_EQ(base::runSync(store->meta("s1")), (FileTagMeta{true, 99}));
  base::runSync(store->setRetryAt("s1", std::nullopt));
  EXPECT_EQ(base::runSync(store->meta("s1")), (FileTagMeta{true, std::nullopt}));
  base::runSync(store->setComplete("s2", true));
  EXPECT_EQ(base::runSync(store->meta("s2")), (FileTagMeta{true, std::nullopt}));

  // Forgetting a source drops its rows and its run record; s2 has the same track id and must keep
  // both.
  base::runSync(store->forget("s1"));
  EXPECT_TRUE(base::runSync(store->load("s1")).empty());
  EXPECT_EQ(base::runSync(store->meta("s1")), FileTagMeta{});
  EXPECT_EQ(base::runSync(store->load("s2")).size(), 1u);
  EXPECT_TRUE(base::runSync(store->meta("s2")).complete);
}

INSTANTIATE_TEST_SUITE_P(OnDiskAndInMemory, FileTagStoreTest, ::testing::Bool());

class FileTagFileTest : public ::testing::Test {
 protected:
  fs::path dir = fixtures::testFolder();
  fs::path file = dir / "file_tags.db";
};

TEST_F(FileTagFileTest, RowsSurviveReopeningAndUndecodableOnesAreLeftOut) {
  {
    auto store = std::make_shared<FileTagStore>(file);
    EXPECT_TRUE(base::runSync(store->load("s1")).empty());  // no file yet
    EXPECT_EQ(base::runSync(store->meta("s1")), FileTagMeta{});
    base::runSync(store->write("s1", {row("t1", "a"), row("t2", "a")}));
    base::runSync(store->setRetryAt("s1", 5));
  }
  {
    auto db = base::Database::open(file);
    // Breaks the stored JSON of t2 alone. Loading must skip that row and still return t1 and the
    // run record.
    db.run("UPDATE file_tags SET fields = ? WHERE track_id = 't2'", "{not json");
  }
  auto store = std::make_shared<FileTagStore>(file);
  auto rows = base::runSync(store->load("s1"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.at("t1"), row("t1", "a"));
  EXPECT_EQ(base::runSync(store->meta("s1")).retryAtMs, 5);
}

TEST_F(FileTagFileTest, WritesKeepTheirOrderAndAFailedOneBlocksNoOther) {
  auto store = std::make_shared<FileTagStore>(file);
  // Makes the store open its database first, because the trigger below needs the file_tags table
  // to exist.
  base::runSync(store->isComplete());
  {
    auto db = base::Database::open(file);
    db.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON file_tags WHEN NEW.track_id = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  // Asked for one after another without waiting: the failed batch is stored not at all, the later ones in order.
  auto first = store->write("s1", {row("t1", "one"), row("bad", "x")});
  // The three writes are asked for before any is awaited, so it is the order of the calls that
  // makes "three" the last value.
  auto second = store->write("s1", {row("t1", "two")});
  auto third = store->write("s1", {row("t1", "three")});
  EXPECT_THROW(base::runSync(std::move(first)), base::SqliteError);
  base::runSync(std::move(second));
  base::runSync(std::move(third));
  auto rows = base::runSync(store->load("s1"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.at("t1").signature, "three");
}

TEST_F(FileTagFileTest, ADamagedFileMovesAsideAndAnUnopenableFolderKeepsRowsInMemory) {
  // These bytes are no SQLite header, so the file can't be opened as a database. It is renamed
  // with .bad and a new one takes its place, without a report.
  base::writeFileAtomic(file, std::string(4096, 'x'));
  int reported = 0;
  auto store =
      base::runSync(openFileTagStore([d = dir] { return pathOf(d); }, [&](std::exception_ptr) { ++reported; }));
  EXPECT_EQ(reported, 0);
  EXPECT_FALSE(store->isMemoryOnly());
  EXPECT_TRUE(fs::exists(dir / "file_tags.db.bad"));
  base::runSync(store->write("s1", {row("t1", "a")}));
  EXPECT_EQ(base::runSync(store->load("s1")).size(), 1u);

  // A plain file stands where the parent folder should be, so the folder "in" can't be made. This
  // is reported once, and the store falls back to memory.
  base::writeFileAtomic(dir / "plain", "a file");
  auto memory = base::runSync(
      openFileTagStore([d = dir] { return pathOf(d / "plain" / "in"); }, [&](std::exception_ptr) { ++reported; }));
  EXPECT_EQ(reported, 1);
  EXPECT_TRUE(memory->isMemoryOnly());
}

TEST(FailureClasses, ServerTroubleAndFileFaults) {
  struct Case {
    std::string text;
    bool server, file;
  };
  // The near misses set the limits: "HTTP 5000" and "HTTP 5x3" are not 5xx statuses, and "Network:
  // " counts only at the start of the text. 401 and 429 are server trouble although 404 is not,
  // and 404 is no file fault either.
  for (const auto& c : std::vector<Case>{{"Timed out", true, false},
                                         {"HTTP 500", true, false},
                                         {"HTTP 503", true, false},
                                         {"HTTP 5000", false, false},
                                         {"HTTP 5x3", false, false},
                                         {"HTTP 404", false, false},
                                         {"HTTP 429", true, false},
                                         {"HTTP 401", true, false},
                                         {"Network: refused", true, false},
                                         {"Failed: Network: odd", false, false},
                                         {"Needs more than 16 MB", false, true},
                                         {"Unreadable: no frames", false, true},
                                         {"Read past the end of the file", false, true}}) {
    EXPECT_EQ(isServerTrouble(c.text), c.server) << c.text;
    EXPECT_EQ(isFileFault(c.text), c.file) << c.text;
  }
}

}  // namespace
}  // namespace core
