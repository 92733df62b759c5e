/*
 * Runs the SQLite wrapper against real databases: in memory for binding, errors and transactions,
 * and on disk for opening, corruption and locking. Statements come from a Database, are bound by
 * position or by looked-up parameter index, and are then stepped or run, with failures arriving as
 * SqliteError. The locking test uses several connections to one file and a helper thread, so the
 * order in which transactions begin and end matters there.
 */
#include "base/sqlite.hpp"

#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.hpp"

namespace base {
namespace {

namespace fs = std::filesystem;

// Tests that need files get a folder of their own, emptied first so that a repeated run starts clean.
class SqliteFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's name picks the folder, so the tests of this fixture do not see each
    // other's files.
    folder_ =
        fs::path(std::getenv("HOME")) / "sqlite" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }

  fs::path scratch(const std::string& name) const { return folder_ / name; }

  fs::path folder_;
};

TEST(Sqlite, BindsStepsAndReadsTypedValues) {
  Database db = Database::inMemory();
  db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, score REAL, data BLOB, note TEXT)");
  // The explicit length keeps all three bytes; built from the literal alone, the string would stop
  // at the NUL and hold just "a".
  const std::string withNul("a\0b", 3);
  // Both nullptr and an empty optional must arrive as SQL NULL, which the isNull checks on columns
  // 2 and 3 confirm.
  db.run("INSERT INTO t(name, score, data, note) VALUES (?, ?, ?, ?)", withNul, 2.5, nullptr,
         std::optional<std::string>());
  EXPECT_EQ(db.lastInsertRowId(), 1);
  Statement insert = db.prepare("INSERT INTO t(name, score) VALUES (:name, :score)");
  // An integer is bound to a REAL column on purpose: SQLite stores it as 7.0, and columnInt must
  // still read 7.
  insert.bind(insert.parameterIndex(":name"), "b").bind(insert.parameterIndex(":score"), int64_t{7});
  EXPECT_EQ(insert.run(), 1);
  EXPECT_THROW(insert.parameterIndex(":missing"), SqliteError);

  // The literal '' in column 4 separates empty text from NULL: it must read as "", whereas the
  // NULL note in column 3 reads as nullopt.
  Statement query = db.prepare("SELECT name, score, data, note, '' FROM t ORDER BY id");
  ASSERT_TRUE(query.step());
  EXPECT_EQ(query.columnText(0), withNul);
  EXPECT_EQ(query.columnOptionalText(0), withNul);
  EXPECT_EQ(query.columnOptionalText(3), std::nullopt);
  EXPECT_EQ(query.columnOptionalText(4), "");
  EXPECT_EQ(query.columnReal(1), 2.5);
  EXPECT_TRUE(query.isNull(2));
  EXPECT_TRUE(query.isNull(3));
  ASSERT_TRUE(query.step());
  EXPECT_EQ(query.columnText(0), "b");
  EXPECT_EQ(query.columnInt(1), 7);
  EXPECT_FALSE(query.step());
  EXPECT_TRUE(db.integrityProblems().empty());
}

TEST(Sqlite, ErrorsCarrySqlitesMessageAndCode) {
  Database db = Database::inMemory();
  db.exec("CREATE TABLE u(k TEXT PRIMARY KEY)");
  db.run("INSERT INTO u VALUES (?)", "x");
  try {
    db.run("INSERT INTO u VALUES (?)", "x");
    ADD_FAILURE();
  } catch (const SqliteError& error) {
    EXPECT_EQ(error.primaryCode(), 19);  // constraint
    EXPECT_NE(std::string(error.what()).find("UNIQUE constraint failed: u.k"), std::string::npos) << error.what();
  }
  try {
    db.prepare("SELEKT 1");
    ADD_FAILURE();
  } catch (const SqliteError& error) {
    EXPECT_NE(std::string(error.what()).find("syntax error"), std::string::npos) << error.what();
  }
}

TEST(Sqlite, TransactionsRollBackUnlessCommitted) {
  Database db = Database::inMemory();
  db.exec("CREATE TABLE v(n INTEGER)");
  try {
    Transaction transaction(db);
    db.run("INSERT INTO v VALUES (1)");
    // Leaves the scope before any commit, so destroying the transaction has to undo the insert of
    // 1.
    throw std::runtime_error("half way");
  } catch (const std::runtime_error&) {
  }
  {
    Transaction transaction(db, Transaction::Kind::immediate);
    db.run("INSERT INTO v VALUES (2)");
    transaction.commit();
  }
  // One value shows both outcomes: "2" means that the first insert was undone and the second kept,
  // where "1,2" would mean that nothing was rolled back.
  Statement count = db.prepare("SELECT group_concat(n) FROM v");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.columnText(0), "2");
}

TEST_F(SqliteFiles, AFileThatIsNoDatabaseFailsAtOpenAsCorrupt) {
  const fs::path path = scratch("not-a-db.sqlite");
  // The bytes do not begin with SQLite's file header, so this cannot be taken for a new or an
  // empty database.
  writeFileAtomic(path, std::string(8192, 'x'));
  try {
    Database::open(path);
    ADD_FAILURE() << "opened garbage";
  } catch (const SqliteError& error) {
    EXPECT_TRUE(error.isCorrupt()) << error.what();
    EXPECT_NE(std::string(error.what()).find("not-a-db.sqlite"), std::string::npos) << error.what();
  }
  // A read-only connection may not create the file, so a missing one is an error instead of a
  // fresh database.
  EXPECT_THROW(Database::open(scratch("missing.sqlite"), {.readOnly = true}), SqliteError);
}

TEST_F(SqliteFiles, ADamagedDatabaseMovesAsideWithItsLog) {
  const fs::path path = scratch("damaged.db");
  writeFileAtomic(path, "garbage");
  writeFileAtomic(scratch("damaged.db-wal"), "log");
  writeFileAtomic(scratch("damaged.db-shm"), "shm");
  // The log files keep their -wal and -shm endings after the new name, so they still pair with the
  // moved database. Left under the old name, they would sit beside the fresh database that is
  // opened at that path below.
  EXPECT_EQ(moveDatabaseAside(path), scratch("damaged.db.bad"));
  EXPECT_EQ(readFile(scratch("damaged.db.bad-wal")), "log");
  EXPECT_TRUE(fs::exists(scratch("damaged.db.bad-shm")));
  EXPECT_FALSE(fs::exists(scratch("damaged.db-wal")));
  Database fresh = Database::open(path);
  EXPECT_TRUE(fresh.integrityProblems().empty());
}

TEST_F(SqliteFiles, ASecondConnectionWaitsForTheWriterInsteadOfFailing) {
  const fs::path path = scratch("shared.sqlite");
  Database writer = Database::open(path);
  writer.exec("CREATE TABLE w(n INTEGER)");
  Database other = Database::open(path);  // opening during no write; WAL is already set
  // An immediate transaction takes the write lock when it begins, so the lock is held before the
  // helper thread starts.
  Transaction holding(writer, Transaction::Kind::immediate);
  writer.run("INSERT INTO w VALUES (1)");
  // The commit has to come from another thread, because this one is blocked inside other.run()
  // until the lock is free.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holding.commit();
  });
  // Blocks on the write lock until the writer commits, well within the busy time-out.
  other.run("INSERT INTO w VALUES (2)");
  // The thread uses holding by reference, so it must finish before that transaction goes out of
  // scope.
  release.join();
  Statement count = other.prepare("SELECT count(*) FROM w");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.columnInt(0), 2);

  // With no time to wait, the insert must report busy at once while the writer holds the lock, the
  // opposite of the default behaviour tested above.
  Database quick = Database::open(path, {.busyTimeout = std::chrono::milliseconds(0)});
  Transaction again(writer, Transaction::Kind::immediate);
  try {
    quick.run("INSERT INTO w VALUES (3)");
    ADD_FAILURE();
  } catch (const SqliteError& error) {
    EXPECT_TRUE(error.isBusy()) << error.what();
  }
}

}  // namespace
}  // namespace base
