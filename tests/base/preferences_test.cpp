#include "base/preferences.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"
#include "base/sqlite.hpp"

namespace base {
namespace {

namespace fs = std::filesystem;

/// Makes a folder unwritable while it lives: mode 0555, and for the superuser, whom modes do not stop, the effective
/// user "nobody" (for every thread, the store's worker too).
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    if (geteuid() == 0) {
      if (seteuid(kNobody) != 0) throw std::runtime_error("cannot become nobody");
      wasRoot_ = true;
    }
  }
  ~ReadOnlyFolder() {
    if (wasRoot_) (void)!seteuid(0);
    fs::permissions(folder_, fs::perms::owner_all);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  fs::path folder_;
  bool wasRoot_ = false;
};

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(std::getenv("HOME")) / "prefs" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder_);  // a repeated run starts clean
    fs::create_directories(folder_);
    file_ = folder_ / "preferences.db";
  }

  std::shared_ptr<Preferences> open() { return runSync(Preferences::open(file_)); }

  fs::path folder_, file_;
};

TEST_F(PreferencesTest, KeepsEveryKindAcrossRuns) {
  {
    auto prefs = open();
    EXPECT_TRUE(prefs->persistent());
    EXPECT_TRUE(prefs->keys().empty());
    spawn(prefs->setBool("tray.enabled", true));
    spawn(prefs->setInt("window.width", -1440));
    spawn(prefs->setInt("big", INT64_MAX));
    spawn(prefs->setReal("playback.volume", 0.25));
    spawn(prefs->setText("startup.view", "genres"));
    spawn(prefs->setTextList("queue.pinned", {"s~1", "", "f~t9"}));
    spawn(prefs->setTextList("empty", {}));
    spawn(prefs->setText("bad.bytes", "caf\xE9"));
    spawn(prefs->setText("gone", "x"));
    spawn(prefs->remove("gone"));
    spawn(prefs->setInt("kind.changes", 1));
    runSync(prefs->setText("kind.changes", "now a text"));
    EXPECT_EQ(prefs->getText("bad.bytes"), "caf\xEF\xBF\xBD");  // memory agrees with what the disk keeps
  }
  auto prefs = open();
  EXPECT_EQ(prefs->getBool("tray.enabled"), true);
  EXPECT_EQ(prefs->getInt("window.width"), -1440);
  EXPECT_EQ(prefs->getInt("big"), INT64_MAX);
  EXPECT_EQ(prefs->getReal("playback.volume"), 0.25);
  EXPECT_EQ(prefs->getText("startup.view"), "genres");
  EXPECT_EQ(prefs->getTextList("queue.pinned"), (std::vector<std::string>{"s~1", "", "f~t9"}));
  EXPECT_EQ(prefs->getTextList("empty"), std::vector<std::string>{});
  EXPECT_EQ(prefs->getText("bad.bytes"), "caf\xEF\xBF\xBD");
  EXPECT_EQ(prefs->getText("kind.changes"), "now a text");
  EXPECT_FALSE(prefs->contains("gone"));
  // A key of another kind reads as absent rather than converted.
  EXPECT_EQ(prefs->getInt("playback.volume"), std::nullopt);
  EXPECT_EQ(prefs->getReal("window.width"), std::nullopt);
  EXPECT_EQ(prefs->getBool("startup.view"), std::nullopt);
  ASSERT_NE(prefs->get("window.width"), nullptr);
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(*prefs->get("window.width")));
  EXPECT_EQ(prefs->keys(), (std::vector<std::string>{"bad.bytes", "big", "empty", "kind.changes", "playback.volume",
                                                     "queue.pinned", "startup.view", "tray.enabled", "window.width"}));
}

TEST_F(PreferencesTest, TwoRunningCopiesKeepEachOthersKeys) {
  auto first = open();
  auto second = open();
  runSync(first->setText("shared", "from first"));
  spawn(first->setInt("first.only", 1));
  spawn(second->setInt("second.only", 2));
  spawn(second->setText("shared", "from second"));
  runSync(first->flush());
  runSync(second->flush());
  // The first copy still believes its own value; the file has both copies' keys, the last write of each.
  EXPECT_EQ(first->getText("shared"), "from first");
  EXPECT_FALSE(first->contains("second.only"));
  runSync(first->remove("first.only"));

  auto third = open();
  EXPECT_EQ(third->getInt("second.only"), 2);
  EXPECT_EQ(third->getText("shared"), "from second");
  EXPECT_FALSE(third->contains("first.only"));
}

TEST_F(PreferencesTest, UpdatesOfTwoRunningCopiesEachApplyToWhatTheOtherStored) {
  // Each copy adds its entries to one shared list, read and written again under the file's lock each time.
  auto append = [](std::string entry) {
    return [entry](PrefValues& values) {
      std::vector<std::string> list;
      if (auto found = values.find("shared"); found != values.end())
        list = std::get<std::vector<std::string>>(found->second);
      list.push_back(entry);
      values.insert_or_assign("shared", list);
      values.erase("gone");
    };
  };
  auto first = open();
  auto second = open();
  runSync(first->setText("gone", "removed by the first update"));
  std::vector<std::string> heard;
  auto listening = second->listen([&](const std::string& key) { heard.push_back(key); });
  std::vector<Task<>> updates;
  for (int i = 0; i < 10; ++i) {
    updates.push_back(first->update({"shared", "gone"}, append("first " + std::to_string(i))));
    updates.push_back(second->update({"shared", "gone"}, append("second " + std::to_string(i))));
  }
  for (auto& update : updates) runSync(std::move(update));
  const auto stored = open()->getTextList("shared");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 20u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_NE(std::find(stored->begin(), stored->end(), "first " + std::to_string(i)), stored->end());
    EXPECT_NE(std::find(stored->begin(), stored->end(), "second " + std::to_string(i)), stored->end());
  }
  // An update that changes nothing reads the keys again: memory then holds what the file holds, and the
  // listeners heard of the key.
  runSync(second->update({"shared", "gone"}, [](PrefValues&) {}));
  EXPECT_EQ(second->getTextList("shared"), stored);
  EXPECT_FALSE(second->contains("gone"));
  EXPECT_NE(std::find(heard.begin(), heard.end(), "shared"), heard.end());

  // Without a file, memory is the store.
  auto memory = Preferences::inMemory();
  runSync(memory->update({"shared"}, append("alone")));
  EXPECT_EQ(memory->getTextList("shared"), std::vector<std::string>{"alone"});
}

TEST_F(PreferencesTest, ADamagedFileIsMovedAsideAndTheStoreStartsAfresh) {
  writeFileAtomic(file_, "this is not a database, just some bytes that happen to be here" + std::string(4096, '!'));
  LogCapture capture;
  auto prefs = open();
  EXPECT_TRUE(prefs->persistent());
  EXPECT_TRUE(prefs->keys().empty());
  EXPECT_TRUE(
      capture.contains("the file is unreadable; moved it aside to " + (folder_ / "preferences.db.bad").string()));
  EXPECT_TRUE(capture.contains("file is not a database"));
  EXPECT_EQ(readFile(folder_ / "preferences.db.bad").substr(0, 12), "this is not ");

  runSync(prefs->setText("after", "fresh"));
  prefs.reset();
  EXPECT_EQ(open()->getText("after"), "fresh");
}

TEST_F(PreferencesTest, AnUnreadableValueIsSkippedAndTheRestRead) {
  {
    Database db = Database::open(file_);
    db.exec("CREATE TABLE prefs(key TEXT PRIMARY KEY, kind TEXT NOT NULL, value)");
    db.run(
        "INSERT INTO prefs VALUES ('good', 'int', 5), ('bad.list', 'list', '[1, 2]'), ('bad.kind', 'colour', 'x'),"
        " ('bad.json', 'list', '[\"a\"'), ('bad.type', 'flag', 'yes')");
  }
  LogCapture capture;
  auto prefs = open();
  EXPECT_EQ(prefs->keys(), std::vector<std::string>{"good"});
  EXPECT_TRUE(capture.contains("skipping the unreadable value of \"bad.list\""));
  EXPECT_TRUE(capture.contains("skipping the unreadable value of \"bad.kind\""));
}

TEST_F(PreferencesTest, WithNoUsableFileValuesStayInMemoryAndEachWriteTriesTheFileAgain) {
  fs::create_directories(file_);  // a folder where the file should be
  LogCapture capture;
  auto prefs = open();
  EXPECT_FALSE(prefs->persistent());
  EXPECT_TRUE(capture.contains("keeping preferences in memory until the file can be opened"));
  EXPECT_ANY_THROW(runSync(prefs->setInt("still.works", 3)));
  EXPECT_EQ(prefs->getInt("still.works"), 3);
  EXPECT_TRUE(runUntil([&] { return prefs->failing(); }));

  fs::remove(file_);  // the way is clear: the next write opens the file and takes the earlier change along
  runSync(prefs->setInt("later", 4));
  EXPECT_TRUE(runUntil([&] { return !prefs->failing(); }));
  EXPECT_TRUE(prefs->persistent());
  prefs.reset();
  auto again = open();
  EXPECT_EQ(again->getInt("still.works"), 3);
  EXPECT_EQ(again->getInt("later"), 4);

  auto memory = Preferences::inMemory();
  runSync(memory->setBool("x", true));
  EXPECT_EQ(memory->getBool("x"), true);
}

TEST_F(PreferencesTest, FailedWritesIntoAReadOnlyFolderAreToldOnceAndLoseNothing) {
  runSync(open()->setInt("kept", 1));
  std::shared_ptr<Preferences> prefs;
  int failures = 0;
  Subscription heard;
  {
    ReadOnlyFolder readOnly(folder_);
    LogCapture capture;
    prefs = open();
    EXPECT_FALSE(prefs->persistent());
    heard = prefs->listenFailures([&] { ++failures; });
    EXPECT_ANY_THROW(runSync(prefs->setReal("playback.volume", 0.4)));
    EXPECT_TRUE(capture.contains("could not save changes to " + file_.string()));
    EXPECT_ANY_THROW(runSync(prefs->setText("theme", "dark")));
    EXPECT_ANY_THROW(runSync(prefs->setReal("playback.volume", 0.6)));  // the same key again: the last one counts
    EXPECT_TRUE(runUntil([&] { return prefs->failing(); }));
  }
  EXPECT_EQ(failures, 1);                             // one run of failures, heard once
  EXPECT_EQ(prefs->getReal("playback.volume"), 0.6);  // the run goes on with the values
  const auto error = prefs->takeWriteFailure();
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->empty());
  EXPECT_EQ(prefs->takeWriteFailure(), std::nullopt);  // told once
  {
    ReadOnlyFolder readOnly(folder_);
    EXPECT_ANY_THROW(runSync(prefs->setText("theme", "light")));
    EXPECT_ANY_THROW(runSync(prefs->setText("theme", "dark")));
  }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(prefs->takeWriteFailure(), std::nullopt);  // still the same run of failures

  runSync(prefs->setBool("after", true));  // writable again: this write takes the failed ones along
  EXPECT_TRUE(runUntil([&] { return !prefs->failing(); }));
  EXPECT_EQ(prefs->takeWriteFailure(), std::nullopt);
  prefs.reset();

  auto again = open();
  EXPECT_EQ(again->getReal("playback.volume"), 0.6);
  EXPECT_EQ(again->getText("theme"), "dark");
  EXPECT_EQ(again->getBool("after"), true);
  EXPECT_EQ(again->getInt("kept"), 1);  // what the store could not read stays in the file
}

TEST_F(PreferencesTest, ListenersHearChangesAndPendingWritesSurviveTheEnd) {
  auto prefs = open();
  std::vector<std::string> heard;
  Subscription subscription = prefs->listen([&](const std::string& key) { heard.push_back(key); });
  spawn(prefs->setReal("v", 0.5));
  spawn(prefs->setReal("v", 0.5));  // unchanged: written again, not announced
  spawn(prefs->remove("v"));
  spawn(prefs->remove("never.there"));
  spawn(prefs->setText("last", "unflushed"));
  EXPECT_EQ(heard, (std::vector<std::string>{"v", "v", "last"}));
  prefs.reset();  // no flush: the store writes what is left as it ends
  EXPECT_EQ(open()->getText("last"), "unflushed");
}

}  // namespace
}  // namespace base
