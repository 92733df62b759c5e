#include "backends/local/tag_writes.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>

#include "backends/local/local_backend.hpp"
#include "base/async.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/sqlite.hpp"
#include "base/worker.hpp"
#include "kz_core/ids.hpp"
#include "kz_core/local/audio_files.hpp"
#include "kz_core/local/tag_writer.hpp"

namespace backends::local {

namespace fs = std::filesystem;

/// A batch while it runs. The writes of one file are joined into one entry, in the order given, so that every file
/// is written once and no two writes of it overlap.
struct TagWrites::Batch {
  enum class State { notBegun, staged, written, held, nothing, failed };
  struct Entry {
    std::int64_t trackRow = 0;
    std::string path;
    kz::local::TagChanges changes;
    std::vector<RowValues> values;
    /// The writes of the batch this entry stands for.
    std::vector<std::size_t> indices;
    State state = State::notBegun;
    bool hadWaiting = false;
    /// What the file was given: the waiting changes, then the batch's.
    kz::local::TagChanges change;
    /// The temporary that waits for the round's commit.
    kz::local::StagedTagWrite staged;
    /// Whether the row's stamp was its file's before the write.
    bool rowCurrent = false;
    std::optional<Stamp> stamp;
  };
  std::vector<Entry> entries;
  StopsBatch stops;
  /// A round of the waiting writes: each file is given what waits for it, and no player is stopped.
  bool round = false;
  std::size_t next = 0;
  /// The end of the round under way.
  std::size_t end = 0;
  bool stopped = false;
  /// Why rows could not be stored: the rows after it are left as they were.
  std::exception_ptr storeFailure;
  bool waitingMoved = false;
  bool newlyHeld = false;
  Outcome outcome;

  Batch(std::vector<FileWrite> writes, StopsBatch stopsOn, bool isRound) : stops(std::move(stopsOn)), round(isRound) {
    std::map<std::string, std::size_t> byPath;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      auto& write = writes[i];
      auto [at, fresh] = byPath.try_emplace(write.path, entries.size());
      if (fresh) entries.push_back({.trackRow = write.trackRow, .path = write.path});
      auto& entry = entries[at->second];
      entry.changes = entry.changes.then(write.changes);
      if (write.values) entry.values.push_back(std::move(write.values));
      entry.indices.push_back(i);
      outcome.trackRows.push_back(write.trackRow);
    }
    outcome.failures.resize(writes.size());
    outcome.stored.resize(writes.size());
    outcome.written.resize(writes.size());
  }
};

namespace {

template <class T>
base::Task<T> afterTail(base::Task<> tail, std::function<base::Task<T>()> step) {
  co_await tail;
  co_return co_await step();
}

/// Writes the file whole, and tries again while it stays busy, `kLetGoAttempts` times in all.
base::Task<> writeWhileLetGo(TagWrites::Writer writer, std::string path, kz::local::TagChanges changes) {
  for (int attempt = 1;; ++attempt) {
    std::exception_ptr error;
    try {
      auto staged = co_await writer(path, changes);
      if (staged) {
        const auto failures = co_await kz::local::commitStagedInBackground({staged}, 1);
        if (failures.front()) std::rethrow_exception(failures.front());
      }
      co_return;
    } catch (...) {
      error = std::current_exception();
    }
    if (attempt >= kLetGoAttempts || !kz::local::fileInUse(error, path)) std::rethrow_exception(error);
    co_await base::sleepFor(kLetGoPause);
  }
}

/// The batch's writer: the folders are flushed once each when the round's files are in place.
base::Task<kz::local::StagedTagWrite> stageWithoutFolderFlush(std::string path, kz::local::TagChanges changes) {
  return kz::local::stageTagChangesInBackground(std::move(path), std::move(changes), {.flushFolder = false});
}

/// Flushes the folders the files were renamed in, side by side (for a link, the folder of the file it points to).
base::Task<> flushFoldersOf(std::vector<std::string> paths) {
  std::set<fs::path> folders;
  for (const auto& path : paths) folders.insert(fs::path(path).parent_path());
  std::vector<base::Task<>> flushes;
  flushes.reserve(folders.size() + 1);
  for (const auto& folder : folders)
    flushes.push_back(base::runInWorker([folder] { base::flushFolder(folder.empty() ? fs::path(".") : folder); }));
  flushes.push_back(base::runInWorker([paths] {
    for (const auto& path : paths) {
      std::error_code error;
      if (!fs::is_symlink(path, error)) continue;
      const auto target = fs::weakly_canonical(path, error);
      if (!error) base::flushFolder(target.parent_path());
    }
  }));
  co_await base::allOf(std::move(flushes));
}

}  // namespace

std::exception_ptr TagWrites::Outcome::firstFailure() const {
  for (const auto& failure : failures)
    if (failure) return failure;
  return nullptr;
}

std::vector<std::int64_t> TagWrites::Outcome::storedRows() const {
  std::vector<std::int64_t> rows;
  for (std::size_t i = 0; i < trackRows.size(); ++i)
    if (stored[i]) rows.push_back(trackRows[i]);
  return rows;
}

TagWrites::TagWrites(LocalBackend& source)
    : SourcePart(source),
      writeTail_(base::completed()),
      letGoTail_(base::completed()),
      writer_(stageWithoutFolderFlush) {}

base::Task<TagWrites::Outcome> TagWrites::writeAll(std::vector<FileWrite> writes, StopsBatch stops) {
  auto batch = std::make_shared<Batch>(std::move(writes), std::move(stops), false);
  // The batch runs after the ones before it, by when the source may be gone.
  std::weak_ptr<const base::Object> alive = shared_from_this();
  auto result = afterTail<Outcome>(writeTail_, [this, alive, batch]() -> base::Task<Outcome> {
    auto kept = alive.lock();
    if (!kept) throw base::Cancelled();
    return runBatch(batch);
  });
  writeTail_ = base::ignoringFailure(result);
  co_return co_await result;
}

base::Task<TagWrites::Outcome> TagWrites::runBatch(std::shared_ptr<Batch> batch) {
  if (source_.closed()) {
    batch->outcome.open = false;
    co_return batch->outcome;
  }
  // While one round's files are flushed, moved and their rows stored, the next round's temporaries are written.
  base::Task<> finishing = base::completed();
  for (std::size_t from = 0; from < batch->entries.size() && !batch->stopped && !source_.closed();
       from += kFilesPerRound) {
    const auto to = std::min(batch->entries.size(), from + kFilesPerRound);
    batch->next = from;
    batch->end = to;
    std::vector<base::Task<>> lanes;
    for (std::size_t i = 0; i < std::min<std::size_t>(kWriters, to - from); ++i) lanes.push_back(lane(batch));
    co_await base::allOf(std::move(lanes));
    co_await finishing;
    // What was staged is put in place even when the batch stopped or the source closed meanwhile: those writes
    // were under way.
    finishing = finishRound(batch, from, to);
  }
  co_await finishing;
  if (batch->waitingMoved) waitingChanged();
  if (batch->newlyHeld) {
    retryDelay_ = kFirstRetryDelay;
    retryAfter(std::nullopt);
  }
  co_return batch->outcome;
}

base::Task<> TagWrites::finishRound(std::shared_ptr<Batch> batch, std::size_t from, std::size_t to) {
  auto replaced = co_await commitRound(batch, from, to);
  co_await storeRound(batch, from, to);
  // Freeing their space takes about as long as the moves did: it waits until the rows are stored, beside the next
  // round's writes.
  kz::local::releaseReplacedInBackground(std::move(replaced));
}

base::Task<> TagWrites::storeRound(std::shared_ptr<Batch> batch, std::size_t from, std::size_t to) {
  std::vector<std::size_t> storable;
  for (auto i = from; i < to; ++i) {
    const auto state = batch->entries[i].state;
    if (state == Batch::State::written || state == Batch::State::held || state == Batch::State::nothing)
      storable.push_back(i);
  }
  // Rows from one that could not be stored on keep what they had: the files written keep their old stamps there, so
  // the next scan reads them.
  auto failFrom = [&](std::size_t at) {
    for (auto i = at; i < storable.size(); ++i)
      for (auto index : batch->entries[storable[i]].indices) batch->outcome.failures[index] = batch->storeFailure;
  };
  for (std::size_t at = 0; at < storable.size(); at += kRowsPerTransaction) {
    if (at > 0) co_await base::yieldToLoop();
    if (batch->storeFailure) {
      failFrom(at);
      co_return;
    }
    if (!batch->outcome.open || !co_await source_.writable()) {
      batch->outcome.open = false;
      co_return;
    }
    const auto end = std::min(storable.size(), at + kRowsPerTransaction);
    try {
      const auto [moved, held] = storeRows(*batch, {storable.begin() + at, storable.begin() + end});
      batch->waitingMoved |= moved;
      batch->newlyHeld |= held;
    } catch (...) {
      batch->storeFailure = std::current_exception();
      batch->stopped = true;
      failFrom(at);
      co_return;
    }
    for (auto i = at; i < end; ++i) {
      const auto& entry = batch->entries[storable[i]];
      for (auto index : entry.indices) {
        batch->outcome.stored[index] = true;
        batch->outcome.written[index] = entry.state == Batch::State::written;
      }
    }
  }
}

base::Task<> TagWrites::lane(std::shared_ptr<Batch> batch) {
  while (!batch->stopped && !source_.closed() && batch->next < batch->end) co_await writeOne(batch, batch->next++);
}

void TagWrites::failed(Batch& batch, std::size_t index, std::exception_ptr failure) {
  auto& entry = batch.entries[index];
  entry.state = Batch::State::failed;
  entry.staged.reset();
  for (auto i : entry.indices) batch.outcome.failures[i] = failure;
  if (!batch.stops || batch.stops(failure)) batch.stopped = true;
}

base::Task<std::vector<TagWrites::Staged>> TagWrites::commitRound(std::shared_ptr<Batch> batch, std::size_t from,
                                                                  std::size_t to) {
  std::vector<std::size_t> indices;
  std::vector<kz::local::StagedTagWrite> staged;
  for (auto i = from; i < to; ++i) {
    auto& entry = batch->entries[i];
    if (entry.state != Batch::State::staged) continue;
    indices.push_back(i);
    staged.push_back(std::move(entry.staged));
  }
  const auto kept = staged;
  if (!staged.empty()) {
    const auto failures = co_await kz::local::commitStagedInBackground(std::move(staged), kWriters, true);
    for (std::size_t k = 0; k < indices.size(); ++k) {
      auto& entry = batch->entries[indices[k]];
      if (!failures[k]) {
        entry.state = Batch::State::written;
        continue;
      }
      if (!kz::local::fileInUse(failures[k], entry.path)) {
        failed(*batch, indices[k], failures[k]);
        continue;
      }
      try {
        const bool written = co_await writeWhileLetGoing(entry.path, entry.change, !batch->round);
        entry.state = written ? Batch::State::written : Batch::State::held;
      } catch (...) {
        failed(*batch, indices[k], std::current_exception());
      }
    }
  }
  std::vector<std::string> written;
  for (auto i = from; i < to; ++i)
    if (batch->entries[i].state == Batch::State::written) written.push_back(batch->entries[i].path);
  if (!written.empty()) co_await flushFoldersOf(std::move(written));
  for (auto i = from; i < to; ++i) {
    auto& entry = batch->entries[i];
    if (entry.state == Batch::State::written && entry.rowCurrent) entry.stamp = fileStamp(entry.path);
  }
  co_return kept;
}

base::Task<> TagWrites::writeOne(std::shared_ptr<Batch> batch, std::size_t index) {
  auto& entry = batch->entries[index];
  try {
    if (entry.changes.isEmpty() && !batch->round) {
      entry.state = Batch::State::nothing;
      co_return;
    }
    auto waiting = waitingFor(entry.trackRow);
    entry.hadWaiting = waiting.has_value();
    entry.change = waiting ? waiting->then(entry.changes) : entry.changes;
    if (entry.change.isEmpty()) {
      entry.state = Batch::State::nothing;
      co_return;
    }
    // A row whose stamp is not its file's has not read what the file now holds (an earlier write ended between the
    // file and its row, or another program changed the file): it keeps its old stamp, so that the next scan reads
    // the file, instead of taking the new one beside tags it never read.
    entry.rowCurrent = rowStamp(entry.trackRow) == fileStamp(entry.path);
    auto staged = co_await replaceTags(entry.path, entry.change, !batch->round);
    if (!staged) {
      entry.state = Batch::State::held;
      co_return;
    }
    // None when the file was written whole while the player let it go.
    entry.staged = std::move(*staged);
    entry.state = entry.staged ? Batch::State::staged : Batch::State::written;
  } catch (...) {
    failed(*batch, index, std::current_exception());
  }
}

std::optional<TagWrites::Stamp> TagWrites::fileStamp(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Stamp(kz::local::mtimeMsOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec), static_cast<std::int64_t>(st.st_size));
}

std::optional<TagWrites::Stamp> TagWrites::rowStamp(std::int64_t trackRow) {
  auto s = source_.db().db().prepare("SELECT mtime, size FROM tracks WHERE id = ?");
  s.bind(1, trackRow);
  if (!s.step()) return std::nullopt;
  return Stamp(s.columnInt(0), s.columnInt(1));
}

std::optional<kz::local::TagChanges> TagWrites::waitingFor(std::int64_t trackRow) {
  auto s = source_.db().db().prepare("SELECT changes, cover FROM waiting_tags WHERE track_id = ?");
  s.bind(1, trackRow);
  if (!s.step()) return std::nullopt;
  std::optional<kz::local::CoverBytes> cover;
  if (!s.isNull(1)) cover = s.columnBlob(1);
  return kz::local::TagChanges::fromJson(base::json::parse(s.columnText(0)), cover);
}

std::pair<bool, bool> TagWrites::storeRows(const Batch& batch, const std::vector<std::size_t>& entries) {
  using State = Batch::State;
  auto& db = source_.db().db();
  bool waitingMoved = false;
  bool newlyHeld = false;
  base::Transaction transaction(db, base::Transaction::Kind::immediate);
  for (auto index : entries) {
    const auto& entry = batch.entries[index];
    for (const auto& values : entry.values) values();
    if (entry.state == State::written) {
      // The values with the stamp: a kill before this leaves the old stamp, and the next scan reads the file again.
      if (entry.hadWaiting) {
        db.run("DELETE FROM waiting_tags WHERE track_id = ?", entry.trackRow);
        waitingMoved = true;
      }
      if (entry.stamp)
        db.run("UPDATE tracks SET mtime = ?, size = ? WHERE id = ?", entry.stamp->first, entry.stamp->second,
               entry.trackRow);
    } else if (entry.state == State::held) {
      // The values shown at once, and the change that makes the file match them later.
      auto insert = db.prepare("INSERT OR REPLACE INTO waiting_tags(track_id, changes, cover) VALUES (?, ?, ?)");
      insert.bind(1, entry.trackRow).bind(2, base::json::dump(entry.change.toJson()));
      if (entry.change.cover)
        insert.bindBlob(3, *entry.change.cover);
      else
        insert.bind(3, nullptr);
      insert.run();
      if (!entry.hadWaiting) waitingMoved = newlyHeld = true;
    }
  }
  transaction.commit();
  return {waitingMoved, newlyHeld};
}

base::Task<std::optional<kz::local::StagedTagWrite>> TagWrites::replaceTags(std::string path,
                                                                            kz::local::TagChanges changes,
                                                                            bool interrupt) {
  std::exception_ptr error;
  try {
    co_return co_await writer_(path, changes);
  } catch (...) {
    error = std::current_exception();
  }
  if (!kz::local::fileInUse(error, path)) std::rethrow_exception(error);
  if (co_await writeWhileLetGoing(path, changes, interrupt)) co_return kz::local::StagedTagWrite{};
  co_return std::nullopt;
}

base::Task<bool> TagWrites::writeWhileLetGoing(std::string path, kz::local::TagChanges changes, bool interrupt) {
  if (interrupt && letGo_) {
    std::exception_ptr refused;
    try {
      co_return co_await letGoFor(path, changes);
    } catch (...) {
      refused = std::current_exception();
    }
    if (!kz::local::fileInUse(refused, path)) std::rethrow_exception(refused);
  }
  co_return false;
}

base::Task<bool> TagWrites::letGoFor(std::string path, kz::local::TagChanges changes) {
  // Stopping and resuming the player for two files at once would leave it where the first began.
  auto result = afterTail<bool>(letGoTail_, [letGo = letGo_, writer = writer_, path, changes] {
    return letGo(path, [writer, path, changes] { return writeWhileLetGo(writer, path, changes); });
  });
  letGoTail_ = base::ignoringFailure(result);
  co_return co_await result;
}

base::Task<> TagWrites::retryWaiting() {
  std::weak_ptr<const base::Object> alive = shared_from_this();
  auto result = afterTail<Outcome>(writeTail_, [this, alive]() -> base::Task<Outcome> {
    auto kept = alive.lock();
    if (!kept) throw base::Cancelled();
    return retryRound();
  });
  writeTail_ = base::ignoringFailure(result);
  co_await base::ignoringFailure(result);
}

base::Task<TagWrites::Outcome> TagWrites::retryRound() {
  if (!co_await source_.writable()) co_return Outcome{.open = false};
  std::vector<FileWrite> writes;
  auto s =
      source_.db().db().prepare("SELECT w.track_id, t.path FROM waiting_tags w JOIN tracks t ON t.id = w.track_id");
  while (s.step()) {
    const auto row = s.columnInt(0);
    if (playingTrackId_ != kz::local::idOf(kz::local::kTrack, row))
      writes.push_back({.trackRow = row, .path = s.columnText(1)});
  }
  s.reset();
  auto outcome = co_await runBatch(std::make_shared<Batch>(std::move(writes), [](const auto&) { return false; }, true));
  for (const auto& failure : outcome.failures)
    if (failure) base::log("a waiting tag write failed again: {}", base::describe(failure));
  if (source_.closed()) co_return Outcome{.open = false};
  waitingChanged();
  if (waitingCount_ > 0) {
    if (std::none_of(outcome.written.begin(), outcome.written.end(), [](bool w) { return w; }))
      retryDelay_ = std::min<base::Duration>(retryDelay_ * 2, kLongestRetryDelay);
    retryAfter(std::nullopt);
  } else {
    retryDelay_ = kFirstRetryDelay;
  }
  co_return outcome;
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
