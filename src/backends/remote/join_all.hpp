// Waiting for several requests that run at once. Every one is awaited, so none is left running unobserved, and the
// first failure to happen is raised only once all have ended. UI thread.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "base/task.hpp"

namespace backends::remote {

namespace detail {

template <class T>
struct Settled {
  std::vector<std::optional<T>> values;
  std::exception_ptr failure;
};

template <class T>
base::Task<> settleInto(std::shared_ptr<Settled<T>> settled, base::Task<T> task, std::size_t index) {
  try {
    settled->values[index] = co_await task;
  } catch (...) {
    if (!settled->failure) settled->failure = std::current_exception();
  }
}

}  // namespace detail

/// The value of every task in task order, once all have ended; the first failure to happen when any failed.
template <class T>
base::Task<std::vector<T>> settleAll(std::vector<base::Task<T>> tasks) {
  auto settled = std::make_shared<detail::Settled<T>>();
  settled->values.resize(tasks.size());
  std::vector<base::Task<>> waits;
  waits.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) waits.push_back(detail::settleInto(settled, std::move(tasks[i]), i));
  for (auto& wait : waits) co_await wait;
  if (settled->failure) std::rethrow_exception(settled->failure);
  std::vector<T> out;
  out.reserve(settled->values.size());
  for (auto& value : settled->values) out.push_back(std::move(*value));
  co_return out;
}

/// Ends once every task has ended; the first failure to happen when any failed.
base::Task<> settleAll(std::vector<base::Task<>> tasks);

/// The lists of every task joined in task order, with the failure rule of `settleAll`.
template <class T>
base::Task<std::vector<T>> joinAll(std::vector<base::Task<std::vector<T>>> tasks) {
  std::vector<T> out;
  for (auto& part : co_await settleAll(std::move(tasks)))
    for (auto& item : part) out.push_back(std::move(item));
  co_return out;
}

}  // namespace backends::remote
