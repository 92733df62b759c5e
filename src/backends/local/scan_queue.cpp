// The scan queue of the local-folders source and the scan state the screens show.
#include "backends/local/scan_queue.hpp"

#include "backends/local/local_backend.hpp"
#include "base/async.hpp"
#include "base/error.hpp"

namespace backends::local {

using kz::local::rowNumberOf;

// Keeps at most one entry per library, at its first place in the queue. With [a] queued, adding
// [b] gives [a, b]; adding none then makes it a whole scan, and a later [c] changes nothing, as
// the whole scan covers it.
void ScanQueue::enqueue(const std::string& libraryId, std::optional<std::vector<std::string>> paths) {
  for (auto& [id, entry] : queue_) {
    if (id != libraryId) continue;
    if (!paths)
      entry.reset();
    else if (entry)
      entry->insert(entry->end(), paths->begin(), paths->end());
    return;
  }
  queue_.emplace_back(libraryId, std::move(paths));
}

void ScanQueue::enqueueWhole(const std::string& libraryId) {
  // Only a running scan that was itself asked for makes this one needless; one the source started
  // does not trust an empty folder, so the request is still queued behind it.
  if (asked_ && current_ == libraryId) return;
  askedFor_.insert(libraryId);
  enqueue(libraryId, std::nullopt);
}

base::Task<> ScanQueue::rescanAll() {
  // A refresh of everything is no word about one folder: a drive not plugged in lists empty, and keeps its tracks.
  for (const auto& library : source_.libraries())
    if (!(whole_ && current_ == library.id)) enqueue(library.id, std::nullopt);
  return run();
}

base::Task<> ScanQueue::run() {
  // Every caller during a drain gets the same task, and so the same failure.
  if (!draining_) draining_ = drain();
  return *draining_;
}

// Clearing current_ is what tells a drain still waiting for the sign-in to skip this library. In
// that case no scan has begun, and the answer is none.
std::optional<base::Task<>> ScanQueue::drop(const std::string& libraryId) {
  std::optional<base::Task<>> scan;
  if (current_ == libraryId) {
    scan = scanResult_;
    if (cancel_) cancel_->cancel();
    current_.reset();
    whole_ = false;
    asked_ = false;
  }
  askedFor_.erase(libraryId);
  std::erase_if(queue_, [&](const auto& entry) { return entry.first == libraryId; });
  return scan;
}

void ScanQueue::stop() {
  if (cancel_) cancel_->cancel();
}

std::int64_t ScanQueue::trackCount() {
  auto s = source_.db().db().prepare("SELECT COUNT(*) AS n FROM tracks");
  return s.step() ? s.columnInt(0) : 0;
}

void ScanQueue::show(const std::string& libraryId, bool update) {
  scanning_ = true;
  updating_ = update;
  // A library missing from the list shows an empty name, which differs from the unset name that
  // hide() leaves.
  scanName_ = std::string();
  for (const auto& library : source_.libraries())
    if (library.id == libraryId) {
      scanName_ = library.name;
      break;
    }
  scanLibraryId_ = libraryId;
}

void ScanQueue::hide() {
  scanning_ = false;
  scanName_.reset();
  scanLibraryId_.reset();
}

void ScanQueue::endDrain(std::int64_t countAtStart) {
  // Reset before notify(), so that a run() called from there on starts a new drain instead of
  // joining this finished one.
  draining_.reset();
  // The track count is compared as well as the changed files: 10 tracks at the start and 8 now is
  // new content even with no file counted as changed. The closed check comes first, so a closed
  // source is not queried.
  if (!source_.closed() && (filesChanged_ > 0 || trackCount() != countAtStart)) ++contentVersion_;
  source_.revise();
  hide();
  updating_ = false;
  source_.notify();
}

base::Task<> ScanQueue::drain() {
  // Gives run() time to store the task in draining_ before anything below can reset it.
  co_await base::yieldToLoop();
  scanError_.reset();
  filesSeen_ = 0;
  filesChanged_ = 0;
  std::int64_t countAtStart = 0;
  try {
    if (source_.closed()) throw ClosedError("The folders are closed");
    countAtStart = trackCount();
  } catch (...) {
    // A drain that fails here has taken nothing from the queue, so its entries wait for the next
    // run().
    draining_.reset();
    source_.revise();
    hide();
    updating_ = false;
    source_.notify();
    throw;
  }
  while (!queue_.empty() && !source_.closed()) {
    // The entry leaves the queue before the first wait, so paths queued for this library during
    // its scan form a new entry, which this same loop picks up later.
    auto [id, paths] = std::move(queue_.front());
    queue_.erase(queue_.begin());
    // The mark is used up even if the folder turns out to be gone, so it cannot pass to a later
    // scan that nobody asked for.
    const bool asked = !paths && askedFor_.erase(id) > 0;
    auto folder = source_.pathForLibrary(id);
    if (!folder) continue;
    // None shows a whole scan and an empty list shows an update, while a list of paths stays
    // hidden until onProgress() reports a changed file.
    if (paths && !paths->empty())
      hide();
    else
      show(id, paths.has_value());
    folderErrors_.erase(id);
    source_.notify();
    current_ = id;
    whole_ = !paths;
    asked_ = asked;
    if (const auto& signIn = source_.signIn()) {
      try {
        co_await signIn(*folder);
      } catch (...) {
        auto text = base::describe(std::current_exception());
        scanError_ = text;
        folderErrors_[id] = text;
        // The continue skips the resets at the end of the loop, so they are made here.
        current_.reset();
        whole_ = false;
        asked_ = false;
        continue;
      }
    } else {
      co_await base::yieldToLoop();
    }
    // During the wait above, drop() may have taken the library or the source may have closed.
    if (current_ == id && !source_.closed()) {
      if (whole_) source_.watches().caughtUp(id);
      base::spawn(source_.watches().watch(id));
      // Each scan counts from its own start, so these are added to its reports: after 120 files in
      // one library, a report of 5 in the next shows 125.
      const auto seenBefore = filesSeen_;
      const auto changedBefore = filesChanged_;
      cancel_ = kz::local::ScanCancel();
      kz::local::ScanRequest request{.databasePath = source_.databasePath(),
                                     .libraryId = rowNumberOf(id),
                                     .folder = *folder,
                                     .artFolder = source_.artFolder(),
                                     .cancel = *cancel_,
                                     .paths = paths,
                                     .kept = source_.keptRows(),
                                     .trustEmpty = asked};
      // The part lives exactly as long as its source: while the source is there, so is `this`.
      std::weak_ptr<const base::Object> weak = shared_from_this();
      std::exception_ptr failure;
      try {
        // Kept in a member so that drop() can hand the running scan to its caller to wait for.
        scanResult_ =
            kz::local::scanLibrary(request, [weak, this, id, seenBefore, changedBefore](kz::local::ScanProgress p) {
              if (auto alive = weak.lock()) onProgress(id, seenBefore, changedBefore, p);
            });
        co_await *scanResult_;
      } catch (...) {
        failure = std::current_exception();
      }
      cancel_.reset();
      scanResult_.reset();
      // A scan that failed or was cancelled may have ended without reporting the end of its
      // rebuild; a hold left behind would block the chain, and the writes that wait for it, for
      // good.
      source_.rebuilds().holdForScan(false);
      if (failure) {
        current_.reset();
        whole_ = false;
        asked_ = false;
        endDrain(countAtStart);
        std::rethrow_exception(failure);
      }
      // The library may have vanished while its scan was storing rows, so what it left is deleted
      // here, unless a removal is already under way.
      if (!source_.pathForLibrary(id) && !source_.removing(id) && !source_.closed()) {
        source_.db().removeLibrary(rowNumberOf(id));
        source_.keptRows()->forgetLibrary(rowNumberOf(id));
      }
    }
    current_.reset();
    whole_ = false;
    asked_ = false;
  }
  endDrain(countAtStart);
}

void ScanQueue::onProgress(const std::string& libraryId, std::int64_t seenBefore, std::int64_t changedBefore,
                           const kz::local::ScanProgress& progress) {
  if (source_.closed()) return;
  // Assigned, not added, because each report carries the scan's total so far.
  filesSeen_ = progress.found + seenBefore;
  filesChanged_ = progress.changed + changedBefore;
  if (progress.error) {
    scanError_ = *progress.error;
    folderErrors_[libraryId] = *progress.error;
  }
  source_.rebuilds().holdForScan(progress.rebuilding);
  // Brings up a hidden update of paths at its first change; the last report is left out, as the
  // scan is over by then.
  if (!scanning_ && progress.changed > 0 && !progress.done) show(libraryId, true);
  source_.notify();
}

}  // namespace backends::local
