// Running one job per chosen music section of a Plex server, all at once, and joining the answers in the order of
// the sections.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/task.hpp"
#include "kz_core/library.hpp"

namespace backends::plex {

namespace detail {

template <class T>
struct Joined {
  std::vector<std::vector<T>> parts;
  std::exception_ptr failure;
};

template <class T>
base::Task<> keepPart(std::shared_ptr<Joined<T>> joined, base::Task<std::vector<T>> job, std::size_t index) {
  try {
    joined->parts[index] = co_await std::move(job);
  } catch (...) {
    if (!joined->failure) joined->failure = std::current_exception();
  }
}

}  // namespace detail

/// The jobs' values joined in library order. When a job fails, the whole fails with the first failure to happen,
/// once every job has ended.
template <class T>
base::Task<std::vector<T>> acrossLibraries(std::vector<kz::Library> libraries,
                                           std::function<base::Task<std::vector<T>>(kz::Library)> job) {
  auto joined = std::make_shared<detail::Joined<T>>();
  joined->parts.resize(libraries.size());
  std::vector<base::Task<>> running;
  for (std::size_t i = 0; i < libraries.size(); ++i) running.push_back(detail::keepPart(joined, job(libraries[i]), i));
  for (auto& part : running) co_await part;
  if (joined->failure) std::rethrow_exception(joined->failure);
  std::vector<T> out;
  for (auto& part : joined->parts)
    for (auto& value : part) out.push_back(std::move(value));
  co_return out;
}

}  // namespace backends::plex
