/*
 * Keeps one FolderWatch for each library's folder and turns its notices into queued scans. A watch
 * is set up in steps with waits between them, so the state is tested again after each wait, and
 * the watch joins the map only once its first walk has ended. Whatever goes wrong leads to a retry
 * timer and marks the library as missed, which a whole scan later makes good. Single changes take
 * another path: they gather in a batch per library, and one timer hands the batch to the source's
 * scan queue. All of this state belongs to one thread, and callbacks that may come late hold a
 * weak pointer to the source.
 */
#include "backends/local/folder_watches.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "backends/local/local_backend.hpp"
#include "base/async.hpp"
#include "base/log.hpp"
#include "base/temporary_files.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "kz_core/local/audio_files.hpp"
#include "kz_core/local/shares.hpp"

namespace backends::local {

namespace {

constexpr std::array<std::string_view, 23> kIgnoredExtensions = {
    ".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp",     ".txt", ".nfo",  ".log",        ".cue", ".m3u", ".m3u8",
    ".pls", ".lrc",  ".pdf", ".sfv", ".md5",  ".accurip", ".tmp", ".part", ".crdownload", ".db",  ".ini"};

// A path without a slash, and "/" itself, come back unchanged, which `outermost` takes as the sign
// that there is no parent.
std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return path;
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// The extension is compared in lower case, so "cover.JPG" is ignored as ".jpg". A name without a
// dot is never ignored, since it may be a folder.
bool isIgnoredChange(std::string_view path) {
  auto slash = path.find_last_of('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return false;
  auto extension = base::text::asciiLower(name.substr(dot));
  return std::find(kIgnoredExtensions.begin(), kIgnoredExtensions.end(), extension) != kIgnoredExtensions.end();
}

// Each path is tested by its parent, because the set holds the path itself and would cover it.
// From "/m/a" and "/m/a/b.flac" only "/m/a" stays: its parent "/m" is not covered, while the
// parent of the other is "/m/a".
std::vector<std::string> outermost(const std::vector<std::string>& paths) {
  kz::local::PathSet set(paths);
  std::vector<std::string> out;
  for (const auto& path : paths) {
    auto parent = parentOf(path);
    if (parent == path || !set.covers(parent)) out.push_back(path);
  }
  return out;
}

FolderWatches::~FolderWatches() = default;

// `started_` stays true here. What keeps a watch still being set up from going on is
// `source_.closed()`, which the source sets before it calls this.
void FolderWatches::stop() {
  retryTimers_.clear();
  settle_.reset();
  watchers_.clear();
}

base::Task<> FolderWatches::watch(std::string libraryId) {
  auto path = source_.pathForLibrary(libraryId);
  if (!path || !started_ || source_.closed() || watchers_.contains(libraryId)) co_return;
  // Between here and the entry in `watchers_` the coroutine waits twice; `checking_` keeps a
  // second call from setting up another watch of the same folder meanwhile. Every way out below
  // has to erase the entry, or the library could not be watched again.
  if (!checking_.insert(libraryId).second) co_return;
  const bool exists = co_await kz::local::pathExists(*path);
  // The same conditions as at the start, asked again after each wait: the source may have closed,
  // or the library may have gone or changed its path.
  auto stale = [&] {
    return !started_ || source_.closed() || source_.pathForLibrary(libraryId) != path || watchers_.contains(libraryId);
  };
  if (stale()) {
    checking_.erase(libraryId);
    co_return;
  }
  if (!exists) {
    checking_.erase(libraryId);
    rewatch(libraryId);
    co_return;
  }
  // The watch belongs to this part, so its notices find the part there; the end of a watch is handled after the
  // call that reports it, by when the source may be gone.
  std::weak_ptr<const base::Object> alive = shared_from_this();
  std::unique_ptr<FolderWatch> watch;
  try {
    watch = std::make_unique<FolderWatch>(
        *path,
        [this, alive, libraryId](const FolderChange& change) {
          if (auto kept = alive.lock()) changed(libraryId, change);
        },
        [this, alive, libraryId](const std::string& why) {
          base::log("watching {} ended: {}", libraryId, why);
          if (alive.expired()) return;
          base::post([this, alive, libraryId] {
            if (auto kept = alive.lock()) rewatch(libraryId);
          });
        });
  } catch (const std::system_error& e) {
    base::log("can't watch {}: {}", libraryId, e.what());
    checking_.erase(libraryId);
    // No list stands for the whole library here, since not even its root could be watched. The
    // retry below is set up all the same.
    if (e.code().value() == ENOSPC) limitReached(libraryId, std::nullopt);
    rewatch(libraryId);
    co_return;
  }
  // The folders below the root are watched by a walk in a worker; the library counts as checking until it ends.
  co_await watch->ready();
  checking_.erase(libraryId);
  // Returning here destroys the local watch, which ends it.
  if (stale()) co_return;
  const auto leftovers = watch->takeLeftovers();
  const auto unwatched = watch->takeUnwatched();
  // Folders made or moved in later are walked too, and may meet the limit then.
  watch->onLaterUnwatched([this, alive, libraryId] {
    const auto kept = alive.lock();
    if (!kept) return;
    // The watch is looked up anew, as it may have been replaced or dropped since the callback was
    // set.
    if (auto found = watchers_.find(libraryId); found != watchers_.end())
      limitReached(libraryId, found->second->takeUnwatched());
  });
  watchers_[libraryId] = std::move(watch);
  retryTimers_.erase(libraryId);
  // The walk that set up the watch came upon every file: what cut writes left goes now, off this thread.
  if (!leftovers.empty())
    base::spawn(base::runInWorker([leftovers] {
      for (const auto& file : leftovers) base::removeLeftover(file);
    }));
  // An empty list must not get there: it would use up the library's one report of the run and put
  // up the note for nothing.
  if (!unwatched.empty()) limitReached(libraryId, unwatched);
  // Changes made during the gap gave no notices, so the whole library is scanned. The timer shares
  // `retryTimers_` with the retries, so that losing the watch again cancels it.
  if (missed_.contains(libraryId)) {
    retryTimers_[libraryId] = base::after(kCatchUpDelay, [this, libraryId] {
      retryTimers_.erase(libraryId);
      // A whole scan that began during the delay has already cleared the mark through `caughtUp`,
      // and a second one would be wasted.
      if (!watchers_.contains(libraryId) || !missed_.contains(libraryId)) return;
      missed_.erase(libraryId);
      source_.enqueue(libraryId, std::nullopt);
      base::spawn(source_.run());
    });
  }
}

void FolderWatches::limitReached(const std::string& libraryId, std::optional<std::vector<std::string>> unwatched) {
  // Once a run for each library: the start's scan of what cannot be watched. A later gap in its watching is caught
  // up by a whole scan (see `missed`).
  if (!limited_.insert(libraryId).second) return;
  // A limit that cannot be read is logged as "unknown", and a missing list as "all".
  const auto limit = watchLimit();
  base::log(
      "the system's limit of {} watched folders (fs.inotify.max_user_watches) is reached: {} of {} go unwatched "
      "and are rescanned at each start",
      limit ? std::to_string(*limit) : "unknown", unwatched ? fmt::format("{} folders", unwatched->size()) : "all",
      libraryId);
  // The note is one for all libraries, so the listeners are told only when the first of them meets
  // the limit.
  if (!watchNote_) {
    watchNote_ = std::string(kWatchLimitNote);
    source_.notify();
  }
  source_.enqueue(libraryId, std::move(unwatched));
  base::spawn(source_.run());
}

// Drops the old watch and timer first, then sets a new timer only while the library still has a
// path. The mark in `missed_` is what makes `watch` queue a whole scan once it succeeds.
void FolderWatches::rewatch(const std::string& libraryId) {
  unwatch(libraryId);
  if (!started_ || source_.closed() || !source_.pathForLibrary(libraryId)) return;
  missed_.insert(libraryId);
  retryTimers_[libraryId] = base::after(kRewatchDelay, [this, libraryId] {
    retryTimers_.erase(libraryId);
    base::spawn(signInAndWatch(libraryId));
  });
}

void FolderWatches::unwatch(const std::string& libraryId) {
  watchers_.erase(libraryId);
  retryTimers_.erase(libraryId);
}

// `limited_` is cleared too, so the same id could report the limit again.
void FolderWatches::forget(const std::string& libraryId) {
  missed_.erase(libraryId);
  limited_.erase(libraryId);
  std::erase_if(pending_, [&](const auto& entry) { return entry.first == libraryId; });
  unwatch(libraryId);
}

// A sign-in that fails ends here; the source has then recorded the folder's error.
base::Task<> FolderWatches::signInAndWatch(std::string libraryId) {
  if (!started_ || !co_await source_.signInToFolder(libraryId)) co_return;
  co_await watch(libraryId);
}

void FolderWatches::changed(const std::string& libraryId, const FolderChange& change) {
  if (change.kind == FolderChange::Kind::modified && change.isFolder) return;
  auto root = source_.pathForLibrary(libraryId);
  if (!root) return;
  // Strictly below the root: the root itself does not count, and the added slash keeps
  // "/music2/a.flac" out of "/music".
  auto inside = [&](const std::string& path) {
    return path.size() > root->size() + 1 && path.starts_with(*root + "/");
  };
  // `add` shares this iterator and points it at the entry it makes, so that the second path of a
  // move joins the same entry.
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const auto& entry) { return entry.first == libraryId; });
  auto add = [&](const std::string& path) {
    if (!inside(path)) return;
    // A folder that was made or moved in counts whatever its name looks like: one called
    // "Demos.log" may hold music.
    const bool untested =
        change.isFolder && (change.kind == FolderChange::Kind::created || change.kind == FolderChange::Kind::moved);
    if (!untested && isIgnoredChange(path)) return;
    if (it == pending_.end()) {
      pending_.emplace_back(libraryId, std::vector<std::string>{});
      it = std::prev(pending_.end());
    }
    if (std::find(it->second.begin(), it->second.end(), path) == it->second.end()) it->second.push_back(path);
  };
  add(change.path);
  // Both ends of a move are scanned, the old path for what left it and the new one for what
  // arrived.
  if (change.kind == FolderChange::Kind::moved && change.destination) add(*change.destination);
  // Later changes do not push the timer back: with changes at 0 and 2 seconds both are scanned at
  // 3, and one at 4 seconds opens a batch that ends at 7.
  if (it != pending_.end() && !it->second.empty() && !settle_)
    settle_ = base::after(kSettleDelay, [this] { scanSeen(); });
}

void FolderWatches::scanSeen() {
  // Cleared first, since `changed` starts a timer only when there is none.
  settle_.reset();
  auto pending = std::move(pending_);
  pending_.clear();
  // A library removed since its changes came in has no path any more, and its batch is dropped.
  for (auto& [id, paths] : pending)
    if (!paths.empty() && source_.pathForLibrary(id)) source_.enqueue(id, outermost(paths));
  if (!source_.queue().empty() && !source_.closed()) base::spawn(source_.run());
}

}  // namespace backends::local
