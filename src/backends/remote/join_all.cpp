/*
 * Awaits a batch of tasks to the end, each wrapped so that its exception lands in one shared slot,
 * and rethrows from there afterwards.
 */
#include "backends/remote/join_all.hpp"

namespace backends::remote {
namespace {

base::Task<> settleInto(std::shared_ptr<std::exception_ptr> failure, base::Task<> task) {
  try {
    co_await task;
  } catch (...) {
    // Keeps the first failure in time, not in task order.
    if (!*failure) *failure = std::current_exception();
  }
}

}  // namespace

base::Task<> settleAll(std::vector<base::Task<>> tasks) {
  auto failure = std::make_shared<std::exception_ptr>();
  std::vector<base::Task<>> waits;
  waits.reserve(tasks.size());
  for (auto& task : tasks) waits.push_back(settleInto(failure, std::move(task)));
  for (auto& wait : waits) co_await wait;
  if (*failure) std::rethrow_exception(*failure);
}

}  // namespace backends::remote
