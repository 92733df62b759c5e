// Joining the lists of several requests that run at once, as one list in the order the requests were made.
#pragma once

#include <exception>
#include <vector>

#include "base/task.hpp"

namespace backends::remote {

/// Waits for every task, then answers their items in task order. When any failed, all are still awaited
/// (so none is left running unobserved) and the first failure is raised.
template <class T>
base::Task<std::vector<T>> joinAll(std::vector<base::Task<std::vector<T>>> tasks) {
  std::vector<T> out;
  std::exception_ptr failure;
  for (auto& task : tasks) {
    try {
      auto part = co_await task;
      for (auto& item : part) out.push_back(std::move(item));
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  co_return out;
}

}  // namespace backends::remote
