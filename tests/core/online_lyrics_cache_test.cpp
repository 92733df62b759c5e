/*
 * Checks the cache of online lyrics answers through its real JSON file in a temporary folder, with
 * time taken from a test clock. Each call of open() makes a new cache over the same folder, so
 * opening twice in a test acts as a restart. Files from earlier runs are planted with leave()
 * before the cache that should meet them is opened. Tests that look at the file after writing
 * first wait in flush(), since a finished write alone doesn't promise that the file is up to date.
 */
#include "core/lyrics/online_lyrics_cache.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace core::lyrics;
namespace fs = std::filesystem;

constexpr std::int64_t kDay = 24LL * 3600 * 1000;

// Everything but the title is fixed, so two keys name the same entry exactly when their titles
// match.
OnlineKey key(std::string title) {
  return {.artist = "nina vale", .title = std::move(title), .album = "", .seconds = 200};
}

const OnlineLyrics kSung{.syncedLyrics = "[00:01.00]Sung", .plainLyrics = "Sung", .instrumental = false};

class OnlineLyricsCacheTest : public ::testing::Test {
 protected:
  std::shared_ptr<OnlineLyricsCache> open(std::size_t max = OnlineLyricsCache::kMaxEntries) {
    return base::make<OnlineLyricsCache>(home.path(), max);
  }
  // Two results must be told apart: nullopt means nothing is cached, while an empty OnlineLyrics
  // is a remembered answer that there are no lyrics.
  std::optional<OnlineLyrics> read(const std::shared_ptr<OnlineLyricsCache>& cache, std::string title) {
    return base::runSync(cache->read(key(std::move(title))));
  }
  void write(const std::shared_ptr<OnlineLyricsCache>& cache, std::string title, OnlineLyrics lyrics = kSung) {
    base::runSync(cache->write(key(std::move(title)), std::move(lyrics)));
  }
  void flush(const std::shared_ptr<OnlineLyricsCache>& cache) { base::runSync(cache->saved()); }
  fs::path file() const { return home.path() / "lyrics" / "online.json"; }
  /// A file of the given entries, as another run would have left it.
  void leave(const std::string& entries, int version = 2) {
    fs::create_directories(file().parent_path());
    base::writeFileAtomic(file(), R"({"version": )" + std::to_string(version) + R"(, "entries": {)" + entries + "}}");
  }
  static std::string entry(const std::string& title, std::int64_t at,
                           const std::string& lyrics = R"("plainLyrics": "x")") {
    return entryAt(title, std::to_string(at), lyrics);
  }
  // Takes the time as raw JSON text, so a test can also write a string or a fraction there. The id
  // is JSON text itself, so dump() quotes and escapes it a second time to make it a member name.
  // Empty `lyrics` leaves an entry with only its time.
  static std::string entryAt(const std::string& title, const std::string& at,
                             const std::string& lyrics = R"("plainLyrics": "x")") {
    return base::json::dump(base::Json(OnlineLyricsCache::idOf(key(title)))) + R"(: {"at": )" + at +
           (lyrics.empty() ? "" : ", " + lyrics) + "}";
  }

  support::TempFolder home;
  base::TestClock clock;
};

TEST_F(OnlineLyricsCacheTest, KeepsAnswersAcrossRunsInItsFile) {
  auto cache = open();
  EXPECT_EQ(read(cache, "low tide"), std::nullopt);
  write(cache, "low tide");
  write(cache, "nothing", OnlineLyrics{});
  write(cache, "hum", OnlineLyrics{.syncedLyrics = std::nullopt, .plainLyrics = std::nullopt, .instrumental = true});
  flush(cache);

  const auto json = base::json::parse(base::readFile(file()));
  // Comparing the whole text also fixes the order of the members and that absent lyrics and a
  // false `instrumental` are left out.
  EXPECT_EQ(base::json::dump(json),
            R"({"version":2,"entries":{"[\"nina vale\",\"low tide\",\"\",200]":{"at":1767225600000,)"
            R"("syncedLyrics":"[00:01.00]Sung","plainLyrics":"Sung"},)"
            R"("[\"nina vale\",\"nothing\",\"\",200]":{"at":1767225600000},)"
            R"("[\"nina vale\",\"hum\",\"\",200]":{"at":1767225600000,"instrumental":true}}})");

  auto again = open();
  EXPECT_EQ(read(again, "low tide"), kSung);
  EXPECT_EQ(read(again, "nothing"), OnlineLyrics{});
  EXPECT_TRUE(read(again, "hum")->instrumental);
}

TEST_F(OnlineLyricsCacheTest, ForgetsEmptyAnswersAfterAWeekAndOthersAfterNinetyDays) {
  const std::int64_t now = base::TestClock::kDefaultWallMs;
  // Blank lyrics count as an empty answer, so the six-day-old one is still within its week. At
  // exactly 90 days a found answer is already gone. Entries with a malformed time, or that are no
  // object, are dropped without harming their neighbours.
  leave(entry("empty old", now - 8 * kDay, "") + "," + entry("empty new", now - 6 * kDay, R"("plainLyrics": "  ")") +
        "," + entry("found", now - 89 * kDay) + "," + entry("found old", now - 90 * kDay) + "," +
        entryAt("text at", "\"" + std::to_string(now) + "\"") + "," + entryAt("real at", std::to_string(now) + ".5") +
        R"(, "[\"z\"]": 3)");
  auto cache = open();
  EXPECT_EQ(read(cache, "text at"), std::nullopt);
  EXPECT_EQ(read(cache, "real at"), std::nullopt);
  EXPECT_EQ(read(cache, "empty old"), std::nullopt);
  EXPECT_EQ(read(cache, "empty new"), OnlineLyrics{});
  EXPECT_EQ(read(cache, "found")->plainLyrics, "x");
  EXPECT_EQ(read(cache, "found old"), std::nullopt);

  // Expiring while the program runs.
  clock.setWallMs(now + 2 * kDay);
  // The cache stays open, so age has to be checked on reading too: 6 + 2 = 8 days is past the
  // week.
  EXPECT_EQ(read(cache, "empty new"), std::nullopt);
  EXPECT_EQ(read(cache, "found"), std::nullopt);  // 91 days old by now
}

TEST_F(OnlineLyricsCacheTest, IgnoresFilesOfAnotherVersionOrDamagedAndReplacesThem) {
  for (const std::string& bad : {std::string("{not json"), std::string("[1]"), std::string("\xff\xfe")}) {
    base::writeFileAtomic(file(), bad);
    auto cache = open();
    EXPECT_EQ(read(cache, "found"), std::nullopt);
  }
  // The entry is fresh, so only the version can make it miss.
  leave(entry("found", base::TestClock::kDefaultWallMs), 1);
  auto cache = open();
  EXPECT_EQ(read(cache, "found"), std::nullopt);
  write(cache, "new");
  flush(cache);
  EXPECT_EQ(base::json::integer(base::json::parse(base::readFile(file())), "version"), 2);
  EXPECT_TRUE(read(open(), "new"));
}

TEST_F(OnlineLyricsCacheTest, EvictsTheAnswersWrittenLongestAgo) {
  auto cache = open(3);
  for (const char* title : {"a", "b", "c"}) write(cache, title);
  // The clock stands still, so the order of writing decides: b, c, a, and then "d" pushes out b.
  write(cache, "a");  // written again: now the newest
  write(cache, "d");
  EXPECT_EQ(read(cache, "b"), std::nullopt);
  EXPECT_TRUE(read(cache, "a") && read(cache, "c") && read(cache, "d"));
  flush(cache);

  // A file with more than fit keeps the newest by their time, whatever their order in it.
  const std::int64_t now = base::TestClock::kDefaultWallMs;
  leave(entry("p", now - 1) + "," + entry("q", now - 5) + "," + entry("r", now - 2) + "," + entry("s", now - 3) + "," +
        entry("t", now - 4));
  auto loaded = open(3);
  EXPECT_EQ(read(loaded, "q"), std::nullopt);
  EXPECT_EQ(read(loaded, "t"), std::nullopt);
  EXPECT_TRUE(read(loaded, "p") && read(loaded, "r") && read(loaded, "s"));
}

TEST_F(OnlineLyricsCacheTest, SavesEveryWriteAndTriesAgainAfterAFailedSave) {
  auto cache = open();
  EXPECT_EQ(read(cache, "t0"), std::nullopt);
  for (int i = 0; i < 20; ++i) base::spawn(cache->write(key("t" + std::to_string(i)), kSung));
  flush(cache);
  const auto json = base::json::parse(base::readFile(file()));
  EXPECT_EQ(base::json::object(json, "entries")->size(), 20u);

  // A save that fails leaves the entries in memory for the next one and no temporary file behind.
  fs::remove(file());
  // A folder in the file's place makes the save fail, and flush() must still return without
  // throwing.
  fs::create_directory(file());
  write(cache, "later");
  flush(cache);
  EXPECT_TRUE(read(cache, "later"));
  fs::remove(file());
  write(cache, "after");
  flush(cache);
  // The first 20, "later" from the failed save, and "after".
  EXPECT_EQ(base::json::object(base::json::parse(base::readFile(file())), "entries")->size(), 22u);
  for (const auto& item : fs::directory_iterator(home.path() / "lyrics"))
    EXPECT_EQ(item.path().filename(), "online.json");
}

}  // namespace
