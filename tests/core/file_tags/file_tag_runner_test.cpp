/*
 * Checks how the runner limits the reads under way and groups their results into batches. One test
 * holds reads open through completers and ends them by hand under a test clock, which lets it look
 * at the limit, the batch timer, pausing, clearing and closing one at a time. The other lets 250
 * reads fail at once to check the largest size of a batch.
 */
#include "core/file_tags/file_tag_runner.hpp"

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/loop.hpp"

namespace core {
namespace {

/// Reads that end when the test says so.
struct HeldReads {
  // Keyed by address, so a test should start each address once; end() throws for one that has not
  // been started.
  std::map<std::string, base::Completer<FileTagsRead>> open;
  std::vector<std::string> started;

  FileTagRunner::Reader reader() {
    return [this](std::string uri) {
      started.push_back(uri);
      return open[uri].task();
    };
  }
  void end(const std::string& uri, std::optional<std::string> failure = std::nullopt) {
    // Without a failure the read ends with empty tags, which is still an answer.
    open.at(uri).complete(FileTagsRead{failure ? std::nullopt : std::optional(kz::FileTags{}), failure});
  }
};

std::vector<FileTagJob> jobs(int count, int from = 0) {
  std::vector<FileTagJob> out;
  for (int i = from; i < from + count; ++i) out.push_back({"t" + std::to_string(i), "u" + std::to_string(i)});
  return out;
}

TEST(FileTagRunner, FourReadsAtOnceAndBatchesInTheOrderReadsEnd) {
  base::TestClock clock;
  HeldReads reads;
  auto runner = base::make<FileTagRunner>(reads.reader());
  std::vector<std::vector<std::string>> batches;
  auto listening = runner->results.listen([&](const std::vector<FileTagResult>& batch) {
    std::vector<std::string> ids;
    for (const auto& result : batch) ids.push_back(result.trackId);
    batches.push_back(ids);
  });
  auto started = [&](std::size_t count) { return base::runUntil([&] { return reads.started.size() == count; }); };
  runner->add(jobs(6));
  // Four of the six start inside add() itself, before the loop has run.
  EXPECT_EQ(reads.started.size(), 4u);

  reads.end("u2", "HTTP 404");
  ASSERT_TRUE(started(5));  // a queued job takes its place
  reads.end("u0");
  ASSERT_TRUE(started(6));
  EXPECT_TRUE(batches.empty());  // more is running: the batch waits for its timer
  clock.advance(FileTagRunner::kBatchDelay);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0], (std::vector<std::string>{"t2", "t0"}));

  // Paused: a running read ends and is sent, nothing new starts until resumed.
  runner->setPaused(true);
  runner->add(jobs(2, 10));
  reads.end("u1");
  // The clock moves on every try, because the batch timer may not be set until the loop has
  // handled the ended read.
  ASSERT_TRUE(base::runUntil([&] {
    clock.advance(FileTagRunner::kBatchDelay);
    return batches.size() == 2;
  }));
  EXPECT_EQ(reads.started.size(), 6u);
  runner->setPaused(false);
  // Three reads are still running (u3, u4 and u5), so there is room for one more: u10 starts and
  // u11 stays queued.
  EXPECT_EQ(reads.started.size(), 7u);

  // A cleared queue; the last read of the queue sends the batch at once, without the timer.
  runner->clear();
  // clear() dropped u11 but left the four running reads alone, so these are the last ones and the
  // started count stays at 7.
  for (const char* uri : {"u3", "u4", "u5", "u10"}) reads.end(uri);
  ASSERT_TRUE(base::runUntil([&] { return batches.size() == 3; }));
  EXPECT_EQ(batches[2], (std::vector<std::string>{"t3", "t4", "t5", "t10"}));
  EXPECT_EQ(reads.started.size(), 7u);

  base::runSync(runner->close());
  runner->add(jobs(1, 20));
  EXPECT_EQ(reads.started.size(), 7u);
}

TEST(FileTagRunner, ManyQuickResultsGoOutInBatchesOfAHundred) {
  auto runner = base::make<FileTagRunner>(
      [](std::string) -> base::Task<FileTagsRead> { co_return FileTagsRead{std::nullopt, "HTTP 404"}; });
  std::vector<std::size_t> sizes;
  auto listening =
      runner->results.listen([&](const std::vector<FileTagResult>& batch) { sizes.push_back(batch.size()); });
  runner->add(jobs(250));
  ASSERT_TRUE(base::runUntil([&] {
    std::size_t total = 0;
    for (auto size : sizes) total += size;
    return total == 250;
  }));
  // Only the first batch has a fixed size; how the other 150 are split depends on timing, so they
  // are held just to the upper limit.
  EXPECT_EQ(sizes.front(), 100u);
  for (auto size : sizes) EXPECT_LE(size, 100u);
}

}  // namespace
}  // namespace core
