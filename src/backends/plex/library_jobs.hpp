// Running one job per chosen music section of a Plex server, all at once, and joining the answers in the order of
// the sections.
#pragma once

#include <functional>
#include <vector>

#include "backends/remote/join_all.hpp"
#include "base/task.hpp"
#include "kz_core/library.hpp"

namespace backends::plex {

/// The jobs' values joined in library order. When a job fails, the whole fails with the first failure to happen,
/// once every job has ended.
template <class T>
base::Task<std::vector<T>> acrossLibraries(std::vector<kz::Library> libraries,
                                           std::function<base::Task<std::vector<T>>(kz::Library)> job) {
  std::vector<base::Task<std::vector<T>>> jobs;
  jobs.reserve(libraries.size());
  for (auto& library : libraries) jobs.push_back(job(std::move(library)));
  return remote::joinAll(std::move(jobs));
}

}  // namespace backends::plex
