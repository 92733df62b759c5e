/*
 * Parses JSON bodies either at once or in a worker, and keeps the queue that lets the large ones
 * of a gate run in turn. The queue is a chain: each job waits for the `done` task of the one
 * before it, and the map holds just the last link of each gate.
 */
#include "core/json_answer.hpp"

#include <map>

#include "base/async.hpp"
#include "base/completer.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace core::json_answer {
namespace detail {
namespace {

/// The last job queued on each gate that has jobs queued or running, with the number that tells it apart.
struct Last {
  std::uint64_t number = 0;
  base::Task<> done;
};

std::map<std::uintptr_t, Last>& lastJobs() {
  static std::map<std::uintptr_t, Last> last;
  return last;
}

}  // namespace

// The first job on a gate gets a completed task to wait for. If job 2 queues while job 1 runs, the
// entry holds number 2; job 1 finishing leaves it alone, and job 2 finishing erases it, so idle
// gates take no room.
Turn takeTurn(AnswerGate gate) {
  static std::uint64_t counter = 0;
  auto& last = lastJobs();
  auto found = last.find(gate.key);
  base::Task<> previous = found == last.end() ? base::completed() : found->second.done;
  base::Completer<> done;
  const auto number = ++counter;
  last[gate.key] = Last{number, done.task()};
  return Turn{std::move(previous), [done, key = gate.key, number] {
                done.complete();
                auto& jobs = lastJobs();
                auto at = jobs.find(key);
                if (at != jobs.end() && at->second.number == number) jobs.erase(at);
              }};
}

base::Json parseBody(const std::string& bytes) { return base::json::parse(base::text::repairUtf8(bytes)); }

void withParsedBody(const std::string& bytes, const std::function<void(const base::Json&)>& use) {
  use(parseBody(bytes));
}

base::Task<> withParsedText(std::function<std::string()> text, std::function<void(const base::Json&)> use) {
  use(base::json::parse(text()));
  co_return;
}

base::Task<base::Json> parseAtOnce(std::function<std::string()> text) { co_return base::json::parse(text()); }

}  // namespace detail

base::Task<base::Json> decode(std::string bytes, std::function<std::string()> text, std::size_t minBytes,
                              AnswerGate gate) {
  if (bytes.size() < minBytes) return detail::parseAtOnce(std::move(text));
  // Shared, because `std::function` copies its callable and the bytes must live until the worker
  // has parsed them.
  auto body = std::make_shared<const std::string>(std::move(bytes));
  std::function<base::Task<base::Json>()> job = [body] {
    return base::runInWorker([body] { return detail::parseBody(*body); });
  };
  if (!gate) return job();
  return oneAtATime<base::Json>(gate, std::move(job));
}

}  // namespace core::json_answer
