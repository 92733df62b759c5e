/*
 * Runs the reading service against an in-memory store and a runner whose reads answer from the
 * text of the address, so no network or audio file is needed. A test sets signatures and answers
 * in the fake source and then makes a pass: load, open the pass, show it tracks, finish, and wait
 * for the run to end. Outcomes are checked in the stored rows, the run record, the layer and the
 * callbacks. Later passes in a test build on the rows that earlier ones left in the store.
 */
#include "core/file_tags/file_tag_reading_service.hpp"

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/loop.hpp"

namespace core {
namespace {

/// A server source whose files say what their addresses say: "genre:<g>" reads a file with that genre, anything
/// else fails with that text.
struct Files : kz::ReadsFileTags {
  std::map<std::string, std::string> signatures;  // track id → signature; absent: not to be read
  std::map<std::string, std::string> answers;     // track id → what its address says

  std::optional<std::string> fileSignature(const kz::Track& track) const override {
    auto found = signatures.find(track->id);
    return found == signatures.end() ? std::nullopt : std::optional(found->second);
  }
  // at() throws for a track without an answer, so a track that is given a signature needs an
  // answer too; serve() sets both.
  std::string fileTagUri(const kz::Track& track) const override { return answers.at(track->id); }
};

base::Task<FileTagsRead> answerFor(std::string uri) {
  if (uri.starts_with("genre:")) {
    kz::FileTags tags;
    // Six is the length of "genre:", so "genre:Jazz" gives the genre Jazz.
    tags.genres = {uri.substr(6)};
    co_return FileTagsRead{tags, std::nullopt};
  }
  co_return FileTagsRead{std::nullopt, uri};
}

base::Task<std::shared_ptr<FileTagRunner>> fakeRunner() { co_return std::make_shared<FileTagRunner>(answerFor); }

class FileTagReadingTest : public ::testing::Test {
 protected:
  std::shared_ptr<FileTagStore> store = FileTagStore::inMemory();
  std::shared_ptr<FileTagReadingService> reading = base::make<FileTagReadingService>(store, fakeRunner);
  std::shared_ptr<Files> files = std::make_shared<Files>();
  std::vector<std::pair<std::string, bool>> told;
  int progressed = 0, done = 0;

  void SetUp() override {
    reading->onFilesRead = [this](std::string source, bool finished) { told.emplace_back(source, finished); };
  }

  std::vector<kz::Track> tracks(int count, std::string album = "b1") {
    std::vector<kz::Track> out;
    for (int i = 0; i < count; ++i) out.push_back(kz::Track({.id = "t" + std::to_string(i), .albumId = album}));
    return out;
  }
  // Gives t0 up to t(count-1) the same answer and signature. Entries of an earlier call beyond
  // count stay as they were.
  void serve(int count, const std::string& answer, const std::string& signature = "v1") {
    for (int i = 0; i < count; ++i) {
      files->signatures["t" + std::to_string(i)] = signature;
      files->answers["t" + std::to_string(i)] = answer;
    }
  }
  /// One whole pass over the tracks, then waits for the run it started to end.
  int pass(std::vector<kz::Track> page, std::optional<int> total = std::nullopt) {
    base::runSync(reading->load("s1"));
    auto pass = reading->pass("s1", files);
    base::runSync(pass->see(std::move(page)));
    // The count is of files taken up for reading, whether or not they can be read: 19 timeouts and
    // one answer give 20.
    const int count = base::runSync(pass->finish(
        total, FileTagProgress{[this](int, int) { ++progressed; }, [this] { ++done; }}, [] { return true; }));
    // finish() can return while reads are still running, so the checks on rows and layer must wait
    // for this.
    EXPECT_TRUE(base::runUntil([&] { return !reading->isReading("s1"); }));
    return count;
  }
};

TEST_F(FileTagReadingTest, AFirstPassReadsEveryFileAndLaysTheValuesOver) {
  serve(3, "genre:Jazz");
  files->signatures.erase("t2");  // not to be read
  EXPECT_EQ(pass(tracks(3)), 2);
  EXPECT_EQ(told, (std::vector<std::pair<std::string, bool>>{{"s1", true}}));
  EXPECT_GT(progressed, 0);  // a first read shows its progress
  EXPECT_EQ(done, 1);
  auto layer = reading->sourceLayer("s1");
  EXPECT_EQ(layer->track(tracks(1)[0])->genres, std::vector<std::string>{"Jazz"});
  EXPECT_EQ(base::runSync(store->load("s1")).size(), 2u);
  EXPECT_TRUE(base::runSync(store->meta("s1")).complete);

  // Nothing changed: nothing to read. A new signature reads that file again; a new album is stored without reading.
  EXPECT_EQ(pass(tracks(2)), 0);
  files->signatures["t0"] = "v2";
  auto moved = tracks(2, "b9");
  // Both tracks changed album, but only t0 has a new signature, so the count is 1 and t1 just gets
  // its row updated.
  EXPECT_EQ(pass(moved), 1);
  auto rows = base::runSync(store->load("s1"));
  EXPECT_EQ(rows.at("t0").signature, "v2");
  EXPECT_EQ(rows.at("t1").albumId, "b9");
}

// A timeout is tried again after a day and a 404 after a week. t0 is a second past the day and t2
// a second past the week, so both are read. t1 is a minute short of its day and t3 is only a day
// old, so they keep their failures and the count is 2.
TEST_F(FileTagReadingTest, OldFailuresAreReadAgainByTheirClass) {
  const auto now = base::wallMs();
  auto failed = [&](std::string id, std::string failure, std::int64_t age) {
    // The signature equals the one serve() hands out, so the age of the failure alone decides.
    return FileTagRow{std::move(id), "v1", now - age, "b1", std::nullopt, std::move(failure)};
  };
  base::runSync(store->write("s1", {failed("t0", "Timed out", FileTagReadingService::kDayMs + 1000),
                                    failed("t1", "Timed out", FileTagReadingService::kDayMs - 60000),
                                    failed("t2", "HTTP 404", FileTagReadingService::kWeekMs + 1000),
                                    failed("t3", "HTTP 404", FileTagReadingService::kDayMs + 1000)}));
  serve(4, "genre:Pop");
  EXPECT_EQ(pass(tracks(4)), 2);
  auto rows = base::runSync(store->load("s1"));
  EXPECT_FALSE(rows.at("t0").failure);
  EXPECT_EQ(rows.at("t1").failure, "Timed out");
  EXPECT_FALSE(rows.at("t2").failure);
  EXPECT_EQ(rows.at("t3").failure, "HTTP 404");
}

TEST_F(FileTagReadingTest, RowsOfUnseenTracksGoOnlyWhenEnoughWereSeen) {
  serve(100, "genre:Pop");
  pass(tracks(100));
  EXPECT_EQ(reading->sourceLayer("s1")->rowCount(), 100u);
  // Seeing 40 of 100 tracks with no total given might be a partial listing, so all 100 rows stay.
  pass(tracks(40));
  EXPECT_EQ(reading->sourceLayer("s1")->rowCount(), 100u);
  // With a total of 40 the same pass has seen the whole source, so the 60 other rows go.
  pass(tracks(40), 40);
  EXPECT_EQ(reading->sourceLayer("s1")->rowCount(), 40u);
  EXPECT_EQ(base::runSync(store->load("s1")).size(), 40u);
}

TEST_F(FileTagReadingTest, AServerThatStopsAnsweringBacksTheSourceOff) {
  struct Case {
    std::string failure;
    std::size_t storedRows;
  };
  // Both kinds of failure back the source off after 25 in a row, but they differ in what is
  // stored: the timeouts leave no rows, while the odd failures keep all 25.
  for (const auto& c : std::vector<Case>{{"Timed out", 0}, {"Failed: odd", 25}}) {
    // Each case needs its own store and service, or the rows and run record of the first would
    // decide what the second reads.
    store = FileTagStore::inMemory();
    reading = base::make<FileTagReadingService>(store, fakeRunner);
    told.clear();
    serve(25, c.failure);
    pass(tracks(25));
    EXPECT_EQ(base::runSync(store->load("s1")).size(), c.storedRows) << c.failure;
    EXPECT_TRUE(base::runSync(reading->backedOff("s1"))) << c.failure;
    auto meta = base::runSync(store->meta("s1"));
    EXPECT_FALSE(meta.complete);
    EXPECT_TRUE(meta.retryAtMs);
    // Backed off: nothing starts, even for changed files, until the user lifts it.
    serve(25, "genre:Pop", "v2");
    EXPECT_EQ(pass(tracks(25)), 0);
    base::runSync(reading->clearBackOff("s1"));
    EXPECT_EQ(pass(tracks(25)), 25) << c.failure;
    EXPECT_TRUE(base::runSync(store->meta("s1")).complete);
  }
}

// The one answer after nineteen timeouts breaks the streak, so the source is not backed off.
TEST_F(FileTagReadingTest, AnAnsweredFileKeepsTheRowsOfTheStreakBeforeIt) {
  serve(19, "Timed out");
  files->signatures["t19"] = "v1";
  files->answers["t19"] = "genre:Pop";
  EXPECT_EQ(pass(tracks(20)), 20);
  EXPECT_FALSE(base::runSync(reading->backedOff("s1")));
}

// Load, see and finish still return after close(), but the count is 0 and onFilesRead is not
// called.
TEST_F(FileTagReadingTest, AfterCloseNothingStarts) {
  serve(3, "genre:Pop");
  base::runSync(reading->close());
  EXPECT_EQ(pass(tracks(3)), 0);
  EXPECT_TRUE(told.empty());
}

}  // namespace
}  // namespace core
