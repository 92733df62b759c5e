// Watching the libraries' folders, and the chain of index rebuilds that the source's writes wait for.
#include <algorithm>
#include <array>

#include "backends/local/folder_watch.hpp"
#include "backends/local/local_backend.hpp"
#include "base/async.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "base/temporary_files.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "kz_core/local/audio_files.hpp"
#include "kz_core/local/shares.hpp"

namespace backends::local {

using kz::local::LocalDb;
using kz::local::rowNumberOf;

namespace {

// Entries are lower case and keep their dot, because isIgnoredChange lowers a name's ending and
// compares it with the dot included. A new entry has to follow that form, and the array's size has
// to grow with it.
constexpr std::array<std::string_view, 23> kIgnoredExtensions = {
    ".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp",     ".txt", ".nfo",  ".log",        ".cue", ".m3u", ".m3u8",
    ".pls", ".lrc",  ".pdf", ".sfv", ".md5",  ".accurip", ".tmp", ".part", ".crdownload", ".db",  ".ini"};

// "/music/a" gives "/music" and "/music" gives "/". A path without a slash, and "/" itself, come
// back unchanged, which outermost uses to recognise a path that has no parent.
std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return path;
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// Only the last ending of the last path part counts: "/m/Cover.JPG" is ignored, while
// "/m/a.jpg.flac" and "/m/old.db/song" are not. A name without a dot is never ignored.
bool isIgnoredChange(std::string_view path) {
  auto slash = path.find_last_of('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return false;
  auto extension = base::text::asciiLower(name.substr(dot));
  return std::find(kIgnoredExtensions.begin(), kIgnoredExtensions.end(), extension) != kIgnoredExtensions.end();
}

// Drops paths that lie under another path of the list, as scanning the upper one reaches them:
// "/m/a" and "/m/a/b.flac" leave "/m/a". The set is asked about the parent, since each path is
// itself in the set.
std::vector<std::string> outermost(const std::vector<std::string>& paths) {
  kz::local::PathSet set(paths);
  std::vector<std::string> out;
  for (const auto& path : paths) {
    auto parent = parentOf(path);
    if (parent == path || !set.covers(parent)) out.push_back(path);
  }
  return out;
}

// ---- watching ----

base::Task<> LocalBackend::watch(std::string libraryId) {
  auto path = pathForLibrary(libraryId);
  if (!path || !resumed_ || closed_ || watchers_.contains(libraryId)) co_return;
  // The existence test below suspends, so this mark keeps a second call for the same library from
  // setting up a watch meanwhile.
  if (!checking_.insert(libraryId).second) co_return;
  const bool exists = co_await kz::local::pathExists(*path);
  checking_.erase(libraryId);
  // While the test ran, the source may have closed or the library been removed, moved or watched,
  // so everything checked before it is checked again.
  if (!resumed_ || closed_ || pathForLibrary(libraryId) != path || watchers_.contains(libraryId)) co_return;
  if (!exists) {
    rewatch(libraryId);
    co_return;
  }
  std::weak_ptr<LocalBackend> weak = std::static_pointer_cast<LocalBackend>(shared_from_this());
  std::vector<std::string> leftovers;
  try {
    auto watch = std::make_unique<FolderWatch>(
        *path,
        [weak, libraryId](const FolderChange& change) {
          if (auto self = weak.lock()) self->changed(libraryId, change);
        },
        [weak, libraryId](const std::string& why) {
          base::log("watching {} ended: {}", libraryId, why);
          if (auto self = weak.lock())
            base::post([weak, libraryId] {
              // Posted rather than called here, because rewatch destroys the FolderWatch whose
              // callback is still running.
              if (auto self = weak.lock()) self->rewatch(libraryId);
            });
        });
    leftovers = watch->takeLeftovers();
    watchers_[libraryId] = std::move(watch);
  } catch (const std::exception& e) {
    base::log("can't watch {}: {}", libraryId, e.what());
    watchers_.erase(libraryId);
    rewatch(libraryId);
    co_return;
  }
  retryTimers_.erase(libraryId);
  // The walk that set up the watch came upon every file: what cut writes left goes now, off this thread.
  if (!leftovers.empty())
    base::spawn(base::runInWorker([leftovers] {
      for (const auto& file : leftovers) base::removeLeftover(file);
    }));
  // Changes made while no watch stood were not reported, so the library is queued without a list
  // of paths. The timer sits in retryTimers_, so unwatch cancels it, and missed_ is cleared only
  // when the scan is queued.
  if (missed_.contains(libraryId)) {
    retryTimers_[libraryId] = base::after(kCatchUpDelay, [weak, libraryId] {
      auto self = weak.lock();
      if (!self) return;
      self->retryTimers_.erase(libraryId);
      if (!self->watchers_.contains(libraryId) || !self->missed_.contains(libraryId)) return;
      self->missed_.erase(libraryId);
      self->enqueue(libraryId, std::nullopt);
      base::spawn(self->run());
    });
  }
}

// Replaces the watch with one timed new attempt. The library stays in missed_ through however many
// attempts fail, so the first watch that holds is followed by a catch-up scan.
void LocalBackend::rewatch(const std::string& libraryId) {
  unwatch(libraryId);
  if (!resumed_ || closed_ || !paths_.contains(libraryId)) return;
  missed_.insert(libraryId);
  std::weak_ptr<LocalBackend> weak = std::static_pointer_cast<LocalBackend>(shared_from_this());
  retryTimers_[libraryId] = base::after(kRewatchDelay, [weak, libraryId] {
    auto self = weak.lock();
    if (!self) return;
    self->retryTimers_.erase(libraryId);
    base::spawn(self->signInAndWatch(libraryId));
  });
}

void LocalBackend::unwatch(const std::string& libraryId) {
  watchers_.erase(libraryId);
  retryTimers_.erase(libraryId);
}

// A failed sign-in is kept as the folder's error and ends the attempt before any watch is set up.
base::Task<> LocalBackend::signInAndWatch(std::string libraryId) {
  auto path = pathForLibrary(libraryId);
  if (!path || !resumed_ || closed_) co_return;
  if (signIn_) {
    try {
      co_await signIn_(*path);
    } catch (...) {
      folderErrors_[libraryId] = base::describe(std::current_exception());
      notify();
      co_return;
    }
  }
  co_await watch(libraryId);
}

void LocalBackend::changed(const std::string& libraryId, const FolderChange& change) {
  if (change.kind == FolderChange::Kind::modified && change.isFolder) return;
  auto root = pathForLibrary(libraryId);
  if (!root) return;
  auto inside = [&](const std::string& path) {
    // The slash keeps "/music2/a" out of "/music", and the length test leaves out the root itself,
    // with or without a closing slash.
    return path.size() > root->size() + 1 && path.starts_with(*root + "/");
  };
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const auto& entry) { return entry.first == libraryId; });
  auto add = [&](const std::string& path) {
    if (!inside(path)) return;
    // A folder that was created or moved may have a name like "Live.db" and still hold audio, so
    // its name is not tested.
    const bool untested =
        change.isFolder && (change.kind == FolderChange::Kind::created || change.kind == FolderChange::Kind::moved);
    if (!untested && isIgnoredChange(path)) return;
    if (it == pending_.end()) {
      pending_.emplace_back(libraryId, std::vector<std::string>{});
      // Adding to the vector can invalidate the iterator. It must also point at the new entry for
      // a move's destination to join the same list.
      it = std::prev(pending_.end());
    }
    if (std::find(it->second.begin(), it->second.end(), path) == it->second.end()) it->second.push_back(path);
  };
  add(change.path);
  if (change.kind == FolderChange::Kind::moved && change.destination) add(*change.destination);
  // The first change starts the delay and later ones join it without starting it again, so steady
  // activity can't put off the scan.
  if (it != pending_.end() && !it->second.empty() && !settle_) {
    std::weak_ptr<LocalBackend> weak = std::static_pointer_cast<LocalBackend>(shared_from_this());
    settle_ = base::after(kSettleDelay, [weak] {
      if (auto self = weak.lock()) self->scanSeen();
    });
  }
}

void LocalBackend::scanSeen() {
  // Cleared first, since changed starts a new delay only when none is set.
  settle_.reset();
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, paths] : pending)
    if (!paths.empty() && paths_.contains(id)) enqueue(id, outermost(paths));
  if (!queue_.empty() && !closed_) base::spawn(run());
}

// ---- the rebuild chain ----

base::Task<> LocalBackend::runAfter(base::Task<> before, std::function<base::Task<>()> task) {
  // Must not fail, or the count below would never fall. The tails passed in keep to this:
  // inRebuilds wraps its own in ignoringFailure, and holdStep swallows what its hold throws.
  co_await before;
  std::exception_ptr failure;
  try {
    co_await task();
  } catch (...) {
    failure = std::current_exception();
  }
  // Lowered after success and failure alike, as afterRebuild waits until the count is zero.
  --rebuilds_;
  if (failure) std::rethrow_exception(failure);
}

// The count rises at the call, not when the task starts, so writers wait for queued rebuilds too.
// The caller's task carries a failure, while the tail drops it so that the next rebuild still
// runs.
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

// Holds a place in the chain from the call with true to the call with false, so rebuilds queued
// between them wait for the scan's own. A repeated true or a false without a hold does nothing.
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
  // Another rebuild may be queued during the wait, so the newest tail is awaited again until none
  // is left.
  while (rebuilds_ > 0) {
    auto tail = rebuildTail_;
    co_await tail;
  }
}

// When the source closes during the wait, the action is skipped without an error.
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
  // A database in memory is rebuilt through the main connection, on the calling thread; one in a
  // file gets a writer of its own in a worker.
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
  // Reached only when every library's index was rebuilt; a failure leaves both the backgrounds and
  // the count as they were.
  backgrounds_.clear();
  ++rebuildCount_;
}

}  // namespace backends::local
