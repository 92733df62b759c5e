// The index rebuilds of every library, and the waits of writes for the chain of rebuilds.
#include "backends/local/local_backend.hpp"
#include "base/async.hpp"
#include "base/worker.hpp"

namespace backends::local {

using kz::local::LocalDb;
using kz::local::rowNumberOf;

base::Task<> LocalBackend::whenQuiet(std::function<base::Task<>()> action) {
  if (!rebuilds_->quiet()) {
    co_await rebuilds_->drained();
    if (closed_) co_return;
  }
  co_await action();
}

// A false answer means the backend closed, perhaps during the wait itself, so callers test it
// before they touch the database.
base::Task<bool> LocalBackend::writable() {
  co_await rebuilds_->drained();
  co_return !closed_;
}

base::Task<> LocalBackend::rebuildAll() {
  std::weak_ptr<LocalBackend> weak = std::static_pointer_cast<LocalBackend>(shared_from_this());
  // The queued task holds only a weak pointer, so a long chain does not keep the backend alive; if
  // the backend is gone by its turn, it completes without work or error.
  return rebuilds_->then([weak]() -> base::Task<> {
    auto self = weak.lock();
    if (!self) return base::completed();
    return self->rebuildNow();
  });
}

base::Task<> LocalBackend::rebuildNow() {
  if (closed_) co_return;
  std::vector<std::int64_t> rows;
  rows.reserve(libraries_.size());
  // The row numbers are copied out first, so the worker never reads libraries_, which belongs to
  // the UI thread.
  for (const auto& library : libraries_) rows.push_back(rowNumberOf(library.id));
  if (inMemory()) {
    for (auto row : rows) main().rebuildIndex(row);
  } else {
    co_await base::runInWorker([path = dbPath_, rows] {
      auto writer = LocalDb::openWriter(path);
      try {
        for (auto row : rows) writer.rebuildIndexStaged(row);
      } catch (...) {
        writer.close();
        throw;
      }
      writer.close();
    });
  }
  // Reached only when every library was rebuilt: a failure above leaves both the backgrounds and
  // the count as they were.
  backgrounds_.clear();
  ++rebuildCount_;
}

}  // namespace backends::local
