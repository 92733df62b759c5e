// The tag-write queue: one write into the user's audio files at a time, a file the player holds let go for the
// write, and changes to busy files held in waiting_tags and written later in rounds whose delay grows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "backends/local/source_part.hpp"
#include "base/clock.hpp"
#include "base/task.hpp"
#include "kz_core/local/tag_changes.hpp"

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

class TagWrites : public SourcePart {
 public:
  /// Stops playing a file while `action` runs, when the player holds it as its current or next entry; answers
  /// false without running it otherwise.
  using LetGo = std::function<base::Task<bool>(std::string, std::function<base::Task<>()>)>;
  /// Writes tag changes into one file off the UI thread.
  using Writer = std::function<base::Task<>(std::string, kz::local::TagChanges)>;

  explicit TagWrites(LocalBackend& source);

  /// Stores what a change means for its track's row (the edit's values).
  using RowValues = std::function<void()>;

  /// Writes the changes into the track's file after the writes before it; a busy file's change waits in
  /// waiting_tags. `values` runs in the transaction that stores the file's new size and time, or that holds the
  /// change back, so that a row never has the written file's stamp without its values: a stamp with old values
  /// would keep every later scan from reading the file. Answers whether the source is still open; a failure other
  /// than a busy file is raised, and then `values` has not run.
  base::Task<bool> write(std::int64_t trackRow, std::string path, kz::local::TagChanges changes, RowValues values = {});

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
  base::Task<bool> oneAtATime(std::function<base::Task<bool>()> step);
  std::optional<kz::local::TagChanges> waitingFor(std::int64_t trackRow);
  /// Runs the values and what goes with them in one transaction of the main connection.
  void storeValues(const RowValues& values, const std::function<void()>& alongside = {});
  base::Task<bool> writeNow(std::int64_t trackRow, std::string path, kz::local::TagChanges changes, bool interrupt,
                            RowValues values);
  base::Task<bool> replaceTags(std::string path, kz::local::TagChanges changes, bool interrupt);
  /// Queues one round of the waiting writes.
  base::Task<> retryWaiting();
  base::Task<bool> retryRound();
  /// Sets the next round `after` from now, or the current delay.
  void retryAfter(std::optional<base::Duration> after);
  void waitingChanged();

  // The queue's tail never fails.
  base::Task<> writeTail_;
  std::int64_t waitingCount_ = 0;
  std::optional<base::Timer> retryTimer_;
  base::Duration retryDelay_ = kFirstRetryDelay;
  LetGo letGo_;
  Writer writer_;
  std::optional<std::string> playingTrackId_;
};

}  // namespace backends::local
