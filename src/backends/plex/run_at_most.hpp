// Running n jobs by index with a bounded number at once, stopping at the first failure.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "base/task.hpp"

namespace backends::plex {

namespace detail {

struct IndexQueue {
  std::size_t next = 0;
  std::size_t count = 0;
  std::exception_ptr failure;
  std::function<base::Task<>(std::size_t)> job;
};

inline base::Task<> workThrough(std::shared_ptr<IndexQueue> queue) {
  while (!queue->failure && queue->next < queue->count) {
    const auto index = queue->next++;
    try {
      co_await queue->job(index);
    } catch (...) {
      if (!queue->failure) queue->failure = std::current_exception();
    }
  }
}

}  // namespace detail

/// Runs `job` for the indexes 0 to count - 1, at most `atOnce` at a time, in index order. After a failure no further
/// job starts; the running ones finish and the first failure is raised.
inline base::Task<> runAtMost(std::size_t atOnce, std::size_t count, std::function<base::Task<>(std::size_t)> job) {
  auto queue = std::make_shared<detail::IndexQueue>();
  queue->count = count;
  queue->job = std::move(job);
  std::vector<base::Task<>> workers;
  workers.reserve(std::min(atOnce, count));
  for (std::size_t i = 0; i < std::min(atOnce, count); ++i) workers.push_back(detail::workThrough(queue));
  for (auto& worker : workers) co_await worker;
  if (queue->failure) std::rethrow_exception(queue->failure);
}

}  // namespace backends::plex
