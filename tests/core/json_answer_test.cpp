/*
 * Checks how JSON answers are decoded and converted, small ones from the caller's text and large
 * ones in a worker thread, and how a gate makes jobs wait for one another. Bodies are built to an
 * exact size so that both sides of a size limit can be tried. Tasks are started first and then
 * driven by runSync or runUntil, so several can be under way at once.
 */
#include "core/json_answer.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"

namespace {

// Passed to decode as the size from which a body goes to the worker.
constexpr std::size_t kSmall = 256 * 1024;

/// A JSON body of exactly `size` bytes: an object whose one text member is padded out.
std::string bodyOf(std::size_t size) {
  // Head and tail take 8 and 2 bytes, so a body of 1000 bytes holds 990 letters. The size must be
  // at least 10, or the unsigned subtraction wraps around.
  const std::string head = "{\"pad\":\"", tail = "\"}";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

}  // namespace

TEST(JsonAnswer, DecodesBelowTheThresholdFromTheCallersTextAndFromItInAWorker) {
  // One byte below the limit and exactly on it: the limit itself already counts as large, so the
  // text callback is not called there.
  for (const std::size_t size : {kSmall - 1, kSmall}) {
    bool textAsked = false;
    auto body = bodyOf(size);
    auto value = base::runSync(core::json_answer::decode(
        body,
        [&] {
          textAsked = true;
          return body;
        },
        kSmall));
    EXPECT_EQ(textAsked, size < kSmall) << size;
    EXPECT_EQ(value["pad"].get<std::string>().size(), size - 10);
  }
}

TEST(JsonAnswer, ALargeBodyOfBadUtf8ReadsWithReplacementsAndOneNotJsonFailsWithoutStoppingTheGate) {
  std::string bad = bodyOf(kSmall);
  // Byte 20 lies inside the padding, which starts at byte 8, so the JSON structure stays whole.
  // The value 0xFF cannot occur in UTF-8.
  bad[20] = '\xff';
  int gateOwner = 0;
  const auto gate = core::AnswerGate::of(&gateOwner);
  // Both decodes enter the same gate before either is awaited, so the second gets its turn only if
  // the failed first one gives the gate up.
  auto broken = core::json_answer::decode(std::string(kSmall, '{'), [] { return std::string(); }, kSmall, gate);
  auto repaired = core::json_answer::decode(bad, [] { return std::string(); }, kSmall, gate);
  EXPECT_THROW(base::runSync(std::move(broken)), base::JsonError);
  auto value = base::runSync(std::move(repaired));
  // These three bytes are the UTF-8 form of U+FFFD, the replacement character.
  EXPECT_NE(value["pad"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(JsonAnswer, JobsOfOneGateRunInTurnAndAnotherGateRunsBeside) {
  int one = 0, other = 0;
  std::vector<std::string> log;
  std::vector<base::Completer<int>> finish(4);
  // A job logs its start and then hangs on its own completer, so the test decides when and how it
  // ends.
  auto job = [&](int n) {
    return std::function<base::Task<int>()>([&, n] {
      log.push_back("start " + std::to_string(n));
      return finish[n].task();
    });
  };
  auto first = core::json_answer::oneAtATime<int>(core::AnswerGate::of(&one), job(0));
  auto second = core::json_answer::oneAtATime<int>(core::AnswerGate::of(&one), job(1));
  auto third = core::json_answer::oneAtATime<int>(core::AnswerGate::of(&one), job(2));
  auto beside = core::json_answer::oneAtATime<int>(core::AnswerGate::of(&other), job(3));
  // Jobs 1 and 2 share the owner address of job 0 and must wait. Job 3 has another owner and
  // starts at once.
  base::runUntil([&] { return log.size() == 2; });
  EXPECT_EQ(log, (std::vector<std::string>{"start 0", "start 3"}));
  // A failure has to pass the turn on just as a success does. The exception reaches the caller of
  // job 0 alone.
  finish[0].fail(std::make_exception_ptr(std::runtime_error("first failed")));
  base::runUntil([&] { return log.size() == 3; });
  EXPECT_EQ(log.back(), "start 1");
  finish[1].complete(1);
  base::runUntil([&] { return log.size() == 4; });
  EXPECT_EQ(log.back(), "start 2");
  finish[2].complete(2);
  finish[3].complete(3);
  EXPECT_THROW(base::runSync(std::move(first)), std::runtime_error);
  EXPECT_EQ(base::runSync(std::move(second)), 1);
  EXPECT_EQ(base::runSync(std::move(third)), 2);
  EXPECT_EQ(base::runSync(std::move(beside)), 3);
}

TEST(JsonAnswer, ReadConvertsInTheWorkerForALargeBody) {
  int owner = 0;
  const auto uiThread = std::this_thread::get_id();
  for (const std::size_t size : {std::size_t(1000), core::json_answer::kReadMinBytes}) {
    auto body = bodyOf(size);
    std::thread::id convertedOn;
    auto length = base::runSync(core::json_answer::read<std::size_t>(
        body, [&] { return body; }, core::AnswerGate::of(&owner),
        [&](const base::Json& value) {
          // For a large body this runs off the loop's thread, so a converter must not touch state
          // that belongs to that thread.
          convertedOn = std::this_thread::get_id();
          return value["pad"].get<std::string>().size();
        }));
    EXPECT_EQ(length, size - 10);
    EXPECT_EQ(convertedOn == uiThread, size < core::json_answer::kReadMinBytes) << size;
  }
}
