// The chain of index rebuilds that the source's writes wait for.
#include "backends/local/local_backend.hpp"
#include "base/async.hpp"
#include "base/worker.hpp"

namespace backends::local {

using kz::local::LocalDb;
using kz::local::rowNumberOf;

base::Task<> LocalBackend::runAfter(base::Task<> before, std::function<base::Task<>()> task) {
  co_await before;
  std::exception_ptr failure;
  try {
    co_await task();
  } catch (...) {
    failure = std::current_exception();
  }
  --rebuilds_;
  if (failure) std::rethrow_exception(failure);
}

base::Task<> LocalBackend::inRebuilds(std::function<base::Task<>()> task) {
  ++rebuilds_;
  auto result = runAfter(rebuildTail_, std::move(task));
  rebuildTail_ = base::ignoringFailure(result);
  return result;
}

base::Task<> LocalBackend::holdStep(base::Task<> before, base::Task<> hold) {
  co_await before;
  try {
    co_await hold;
  } catch (...) {
  }
  --rebuilds_;
}

void LocalBackend::scanRebuilding(bool rebuilding) {
  if (rebuilding) {
    if (scanRebuild_) return;
    scanRebuild_.emplace();
    ++rebuilds_;
    rebuildTail_ = holdStep(rebuildTail_, scanRebuild_->task());
    return;
  }
  if (scanRebuild_) {
    auto hold = std::move(*scanRebuild_);
    scanRebuild_.reset();
    hold.complete();
  }
}

base::Task<> LocalBackend::afterRebuild() {
  while (rebuilds_ > 0) {
    auto tail = rebuildTail_;
    co_await tail;
  }
}

base::Task<> LocalBackend::whenQuiet(std::function<base::Task<>()> action) {
  if (rebuilds_ > 0) {
    co_await afterRebuild();
    if (closed_) co_return;
  }
  co_await action();
}

base::Task<bool> LocalBackend::writable() {
  co_await afterRebuild();
  co_return !closed_;
}

base::Task<> LocalBackend::rebuildAll() {
  std::weak_ptr<LocalBackend> weak = std::static_pointer_cast<LocalBackend>(shared_from_this());
  return inRebuilds([weak]() -> base::Task<> {
    auto self = weak.lock();
    if (!self) return base::completed();
    return self->rebuildNow();
  });
}

base::Task<> LocalBackend::rebuildNow() {
  if (closed_) co_return;
  std::vector<std::int64_t> rows;
  rows.reserve(libraries_.size());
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
  backgrounds_.clear();
  ++rebuildCount_;
}

}  // namespace backends::local
