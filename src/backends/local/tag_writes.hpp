// The tag-write queue: batches of writes into the user's audio files, one batch after another and within a batch a
// few different files at once, a file the player holds let go for the write, and changes to busy files held in
// waiting_tags and written later in rounds whose delay grows.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backends/local/source_part.hpp"
#include "base/clock.hpp"
#include "base/task.hpp"
#include "kz_core/local/tag_changes.hpp"

namespace tags {
class StagedUpdate;
}

namespace backends::local {

/// Held-back tag writes are first tried again this long after they were held, then twice as long each round that
/// writes none, up to the longest delay.
inline constexpr base::Duration kFirstRetryDelay = std::chrono::seconds(120);
inline constexpr base::Duration kLongestRetryDelay = std::chrono::seconds(1800);
/// Held-back writes are tried again this long after the source opens and after playback stops.
inline constexpr base::Duration kSoonRetryDelay = std::chrono::seconds(3);
/// While the player lets a file go, a write is tried this many times, this far apart.
inline constexpr int kLetGoAttempts = 10;
inline constexpr base::Duration kLetGoPause = std::chrono::milliseconds(200);
/// How many rows of a batch one transaction stores: the loop runs between them, so that a large batch holds the UI
/// thread only briefly.
inline constexpr std::size_t kRowsPerTransaction = 32;
/// How many different files a batch writes at once. A write spends most of its time waiting for the disk to take
/// the new file, and the disk takes several side by side in about the time of one.
inline constexpr int kWriters = 6;
/// How many files a batch writes into their temporaries before it flushes them together, moves them in place and
/// flushes their folders: flushes that come together share the disk's journal commits. Each waiting temporary holds
/// a descriptor open (and so locked) until it is moved.
inline constexpr std::size_t kFilesPerRound = 64;

class TagWrites : public SourcePart {
 public:
  /// Stops playing a file while `action` runs, when the player holds it as its current or next entry; answers
  /// false without running it otherwise.
  using LetGo = std::function<base::Task<bool>(std::string, std::function<base::Task<>()>)>;
  /// A file's rewrite waiting beside it to be put in place (as `kz::local::StagedTagWrite`).
  using Staged = std::shared_ptr<::tags::StagedUpdate>;
  /// Writes tag changes into one file's hidden temporary off the UI thread and reads it back, leaving it there: the
  /// batch flushes a round's temporaries together, moves them over their files and flushes each folder once. It
  /// must not flush the file's folder (see `kz::local::stageTagChanges`).
  using Writer = std::function<base::Task<Staged>(std::string, kz::local::TagChanges)>;
  /// Stores what a change means for its track's row (the edit's values).
  using RowValues = std::function<void()>;
  /// Whether a failed write stops the writes of its batch that have not begun.
  using StopsBatch = std::function<bool(const std::exception_ptr&)>;

  /// One file's write in a batch.
  struct FileWrite {
    std::int64_t trackRow = 0;
    std::string path;
    kz::local::TagChanges changes;
    RowValues values;
  };

  /// What a batch did, for each of its writes in the order given.
  struct Outcome {
    /// The track row of each write.
    std::vector<std::int64_t> trackRows;
    /// The write's failure, or its row's; none when it was written, held back while its file is busy, or not begun.
    std::vector<std::exception_ptr> failures;
    /// Whether the track's row took the values: written, held back, or nothing to write.
    std::vector<bool> stored;
    /// Whether the file was written.
    std::vector<bool> written;
    /// Whether the source was still open at the end; when not, no row was changed.
    bool open = true;
    /// The first failure in the order of the writes.
    std::exception_ptr firstFailure() const;
    /// The rows that took their values, in the order of the writes.
    std::vector<std::int64_t> storedRows() const;
  };

  explicit TagWrites(LocalBackend& source);

  /// Writes the files after the batches before it, in rounds of `kFilesPerRound`, up to `kWriters` different files
  /// at once; a file given twice is written once, with the later change over the earlier, and a busy file's change
  /// waits in waiting_tags. When a round's files are in their temporaries, those are flushed together and moved in
  /// place, and each folder written in is flushed; then, while the next round is written, the rows of the round's
  /// files written or held take their values, in the order given and in transactions of `kRowsPerTransaction` rows,
  /// each written file's new size and time in the transaction of its values, so that a row never has a written file's
  /// stamp without its values (a stamp with old values would keep every later scan from reading the file). A failure
  /// that `stops` (by default every one) leaves the writes not begun undone; those under way end and count. A failure
  /// to store rows becomes the failure of the writes of its transaction and those after it, whose rows are left as they
  /// were, as are those not stored at a close.
  base::Task<Outcome> writeAll(std::vector<FileWrite> writes, StopsBatch stops = {});

  /// Counts the waiting writes the source opened with, and tries them again soon.
  void resume();
  /// Drops the next round for good: the source is closing.
  void stop() { retryTimer_.reset(); }
  /// The player plays that track now: its file is not written by a round.
  void playing(const std::string& trackId) { playingTrackId_ = trackId; }
  /// The player stopped that track: the waiting writes are tried again soon.
  void stopped(const std::string& trackId);

  void setLetGo(LetGo letGo) { letGo_ = std::move(letGo); }
  void setWriter(Writer writer) { writer_ = std::move(writer); }
  std::int64_t waitingCount() const { return waitingCount_; }
  base::Duration retryDelay() const { return retryDelay_; }

 private:
  struct Batch;

  /// Runs a batch now, round by round: a round's writes on `kWriters` lanes, then their flush and moves, the
  /// folders' flush and the round's rows, beside the next round's writes.
  base::Task<Outcome> runBatch(std::shared_ptr<Batch> batch);
  /// Takes the round's next write and writes its temporary, until none is left or the batch stops.
  base::Task<> lane(std::shared_ptr<Batch> batch);
  /// One file's temporary; its failure is kept in the batch's outcome.
  base::Task<> writeOne(std::shared_ptr<Batch> batch, std::size_t index);
  /// Puts the round's temporaries in place and stores its rows; then the replaced files are let go.
  base::Task<> finishRound(std::shared_ptr<Batch> batch, std::size_t from, std::size_t to);
  /// Puts the round's temporaries in place and flushes their folders; a file found busy then is written again
  /// while the player lets it go, or held. Answers what was put in place, still holding the files it replaced.
  base::Task<std::vector<Staged>> commitRound(std::shared_ptr<Batch> batch, std::size_t from, std::size_t to);
  /// Stores the rows of the round's files written or held, as `writeAll` says.
  base::Task<> storeRound(std::shared_ptr<Batch> batch, std::size_t from, std::size_t to);
  /// Marks an entry as failed, and stops the batch when its `stops` says so.
  static void failed(Batch& batch, std::size_t index, std::exception_ptr failure);
  /// A file's time in milliseconds and its size, as a row keeps them.
  using Stamp = std::pair<std::int64_t, std::int64_t>;
  static std::optional<Stamp> fileStamp(const std::string& path);
  std::optional<Stamp> rowStamp(std::int64_t trackRow);
  std::optional<kz::local::TagChanges> waitingFor(std::int64_t trackRow);
  /// Stores the rows of those entries, written, held or with nothing to write, in one transaction; answers whether
  /// waiting_tags changed and whether a write was newly held.
  std::pair<bool, bool> storeRows(const Batch& batch, const std::vector<std::size_t>& entries);
  /// Writes the file's temporary, and when the file is busy lets the player go of it (one at a time) and writes it
  /// whole meanwhile: nothing when it stays busy, else what waits to be put in place (none once in place).
  base::Task<std::optional<Staged>> replaceTags(std::string path, kz::local::TagChanges changes, bool interrupt);
  /// Writes a busy file whole while the player lets go of it: false when it stays busy, or when the player is not
  /// to be stopped (`interrupt` false).
  base::Task<bool> writeWhileLetGoing(std::string path, kz::local::TagChanges changes, bool interrupt);
  base::Task<bool> letGoFor(std::string path, kz::local::TagChanges changes);
  /// Queues one round of the waiting writes.
  base::Task<> retryWaiting();
  base::Task<Outcome> retryRound();
  /// Sets the next round `after` from now, or the current delay.
  void retryAfter(std::optional<base::Duration> after);
  void waitingChanged();

  // The queue's tail never fails.
  base::Task<> writeTail_;
  // The player lets go of one file at a time.
  base::Task<> letGoTail_;
  std::int64_t waitingCount_ = 0;
  std::optional<base::Timer> retryTimer_;
  base::Duration retryDelay_ = kFirstRetryDelay;
  LetGo letGo_;
  Writer writer_;
  std::optional<std::string> playingTrackId_;
};

}  // namespace backends::local
