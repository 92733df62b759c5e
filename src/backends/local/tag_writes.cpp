#include "backends/local/tag_writes.hpp"

#include <algorithm>
#include <sys/stat.h>

#include "backends/local/local_backend.hpp"
#include "base/async.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/sqlite.hpp"
#include "kz_core/ids.hpp"
#include "kz_core/local/audio_files.hpp"
#include "kz_core/local/tag_writer.hpp"

namespace backends::local {

namespace {

base::Task<bool> afterTail(base::Task<> tail, std::function<base::Task<bool>()> step) {
  co_await tail;
  co_return co_await step();
}

/// Tries the write again while the file stays busy, `kLetGoAttempts` times in all.
base::Task<> writeWhileLetGo(TagWrites::Writer writer, std::string path, kz::local::TagChanges changes) {
  for (int attempt = 1;; ++attempt) {
    std::exception_ptr error;
    try {
      co_await writer(path, changes);
      co_return;
    } catch (...) {
      error = std::current_exception();
    }
    if (attempt >= kLetGoAttempts || !kz::local::fileInUse(error, path)) std::rethrow_exception(error);
    co_await base::sleepFor(kLetGoPause);
  }
}

}  // namespace

TagWrites::TagWrites(LocalBackend& source)
    : SourcePart(source), writeTail_(base::completed()), writer_(kz::local::writeTagChangesInBackground) {}

base::Task<bool> TagWrites::oneAtATime(std::function<base::Task<bool>()> step) {
  auto result = afterTail(writeTail_, std::move(step));
  writeTail_ = base::ignoringFailure(result);
  return result;
}

base::Task<bool> TagWrites::write(std::int64_t trackRow, std::string path, kz::local::TagChanges changes,
                                  RowValues values) {
  if (!changes.isEmpty()) {
    // The step runs after the writes before it, by when the source may be gone.
    std::weak_ptr<const base::Object> alive = shared_from_this();
    co_await oneAtATime([this, alive, trackRow, path, changes, values]() -> base::Task<bool> {
      auto kept = alive.lock();
      if (!kept) throw base::Cancelled();
      return writeNow(trackRow, path, changes, true, values);
    });
  } else if (values && co_await source_.writable()) {
    storeValues(values);
  }
  co_return co_await source_.writable();
}

void TagWrites::storeValues(const RowValues& values, const std::function<void()>& alongside) {
  base::Transaction transaction(source_.db().db(), base::Transaction::Kind::immediate);
  if (values) values();
  if (alongside) alongside();
  transaction.commit();
}

std::optional<kz::local::TagChanges> TagWrites::waitingFor(std::int64_t trackRow) {
  auto s = source_.db().db().prepare("SELECT changes, cover FROM waiting_tags WHERE track_id = ?");
  s.bind(1, trackRow);
  if (!s.step()) return std::nullopt;
  std::optional<kz::local::CoverBytes> cover;
  if (!s.isNull(1)) cover = s.columnBlob(1);
  return kz::local::TagChanges::fromJson(base::json::parse(s.columnText(0)), cover);
}

base::Task<bool> TagWrites::writeNow(std::int64_t trackRow, std::string path, kz::local::TagChanges changes,
                                     bool interrupt, RowValues values) {
  if (source_.closed()) co_return false;
  auto waiting = waitingFor(trackRow);
  auto change = waiting ? waiting->then(changes) : changes;
  if (change.isEmpty()) {
    if (values && co_await source_.writable()) storeValues(values);
    co_return true;
  }
  if (co_await replaceTags(path, change, interrupt)) {
    if (co_await source_.writable()) {
      // The values with the stamp, or the stamp alone after them: a kill between the file and this leaves the old
      // stamp, and the next scan reads the file again.
      storeValues(values, [&] {
        if (waiting) source_.db().db().run("DELETE FROM waiting_tags WHERE track_id = ?", trackRow);
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0) {
          source_.db().db().run("UPDATE tracks SET mtime = ?, size = ? WHERE id = ?",
                                kz::local::mtimeMsOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec),
                                static_cast<std::int64_t>(st.st_size), trackRow);
        }
      });
      if (waiting) waitingChanged();
    }
    co_return true;
  }
  if (source_.closed()) co_return false;
  // The values shown at once, and the change that makes the file match them later, or neither.
  storeValues(values, [&] {
    auto insert =
        source_.db().db().prepare("INSERT OR REPLACE INTO waiting_tags(track_id, changes, cover) VALUES (?, ?, ?)");
    insert.bind(1, trackRow).bind(2, base::json::dump(change.toJson()));
    if (change.cover)
      insert.bindBlob(3, *change.cover);
    else
      insert.bind(3, nullptr);
    insert.run();
  });
  if (!waiting) {
    waitingChanged();
    retryDelay_ = kFirstRetryDelay;
    retryAfter(std::nullopt);
  }
  co_return false;
}

base::Task<bool> TagWrites::replaceTags(std::string path, kz::local::TagChanges changes, bool interrupt) {
  std::exception_ptr error;
  try {
    co_await writer_(path, changes);
    co_return true;
  } catch (...) {
    error = std::current_exception();
  }
  if (!kz::local::fileInUse(error, path)) std::rethrow_exception(error);
  if (interrupt && letGo_) {
    std::exception_ptr refused;
    try {
      co_return co_await letGo_(path,
                                [writer = writer_, path, changes] { return writeWhileLetGo(writer, path, changes); });
    } catch (...) {
      refused = std::current_exception();
    }
    if (!kz::local::fileInUse(refused, path)) std::rethrow_exception(refused);
  }
  co_return false;
}

base::Task<> TagWrites::retryWaiting() {
  std::weak_ptr<const base::Object> alive = shared_from_this();
  co_await oneAtATime([this, alive]() -> base::Task<bool> {
    auto kept = alive.lock();
    if (!kept) throw base::Cancelled();
    return retryRound();
  });
}

base::Task<bool> TagWrites::retryRound() {
  if (!co_await source_.writable()) co_return false;
  std::vector<std::pair<std::int64_t, std::string>> rows;
  auto s =
      source_.db().db().prepare("SELECT w.track_id, t.path FROM waiting_tags w JOIN tracks t ON t.id = w.track_id");
  while (s.step()) rows.emplace_back(s.columnInt(0), s.columnText(1));
  int written = 0;
  for (const auto& [row, path] : rows) {
    if (source_.closed()) break;
    if (playingTrackId_ == kz::local::idOf(kz::local::kTrack, row)) continue;
    try {
      if (co_await writeNow(row, path, {}, false, {})) ++written;
    } catch (const std::exception& e) {
      base::log("a waiting tag write failed again: {}", e.what());
    }
  }
  if (source_.closed()) co_return false;
  waitingChanged();
  if (waitingCount_ > 0) {
    if (written == 0) retryDelay_ = std::min<base::Duration>(retryDelay_ * 2, kLongestRetryDelay);
    retryAfter(std::nullopt);
  } else {
    retryDelay_ = kFirstRetryDelay;
  }
  co_return true;
}

void TagWrites::retryAfter(std::optional<base::Duration> after) {
  retryTimer_.reset();
  if (source_.closed()) return;
  retryTimer_ = base::after(after.value_or(retryDelay_), [this] { base::spawn(retryWaiting()); });
}

void TagWrites::waitingChanged() {
  if (source_.closed()) return;
  auto s = source_.db().db().prepare("SELECT COUNT(*) AS n FROM waiting_tags");
  waitingCount_ = s.step() ? s.columnInt(0) : 0;
  source_.notify();
}

void TagWrites::resume() {
  waitingChanged();
  if (waitingCount_ > 0) retryAfter(kSoonRetryDelay);
}

void TagWrites::stopped(const std::string& trackId) {
  if (playingTrackId_ == trackId) playingTrackId_.reset();
  if (waitingCount_ > 0) retryAfter(kSoonRetryDelay);
}

}  // namespace backends::local
