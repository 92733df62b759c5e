// The watching of every library's folder: one FolderWatch per library, a folder that cannot be watched tried again
// later, a library whose changes went unseen for a while scanned whole once it is watched again, and the changes
// gathered into one update of the paths they touch once they have settled.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backends/local/folder_watch.hpp"
#include "backends/local/source_part.hpp"
#include "base/clock.hpp"
#include "base/task.hpp"

namespace backends::local {

/// Changes are gathered this long after the first one of a batch before they are scanned.
inline constexpr base::Duration kSettleDelay = std::chrono::seconds(3);
/// A folder that cannot be watched is tried again after this long.
inline constexpr base::Duration kRewatchDelay = std::chrono::seconds(60);
/// A library whose watching came back after a gap is scanned whole this long later.
inline constexpr base::Duration kCatchUpDelay = std::chrono::seconds(10);

/// Said in the library's status when the system's limit on watches leaves folders unwatched.
inline constexpr std::string_view kWatchLimitNote =
    "Some folders are too many to watch for changes; they are rescanned at each start";

/// The paths of a batch without those that lie inside another one of it, in order; a root always stays.
std::vector<std::string> outermost(const std::vector<std::string>& paths);

/// Whether a changed file of that name starts no update (pictures, playlists, lyrics, logs, partial downloads ...).
bool isIgnoredChange(std::string_view path);

/// Watches nothing until `start`, and nothing again after `stop`.
class FolderWatches : public SourcePart {
 public:
  using SourcePart::SourcePart;
  ~FolderWatches() override;

  /// The source has resumed: folders may be watched from now on.
  void start() { started_ = true; }
  /// Ends every watch and timer for good: the source is closing.
  void stop();

  /// Watches the library's folder unless it is watched already; a folder that is not there, or cannot be watched,
  /// is tried again `kRewatchDelay` later and counts as missed until a whole scan catches it up.
  base::Task<> watch(std::string libraryId);
  /// Signs in to the share that holds the library's folder first, when the source signs in to folders.
  base::Task<> signInAndWatch(std::string libraryId);
  /// Forgets the library: its watch, its retry, its pending changes and its gap. For a folder being removed.
  void forget(const std::string& libraryId);
  /// A whole scan of the library has begun, which sees whatever its watching missed.
  void caughtUp(const std::string& libraryId) { missed_.erase(libraryId); }

  /// Takes one change of a watched library's folder into the batch that settles `kSettleDelay` later.
  void changed(const std::string& libraryId, const FolderChange& change);
  bool watching(const std::string& libraryId) const { return watchers_.contains(libraryId); }
  /// The libraries whose changes went unseen while their folder was not watched.
  const std::set<std::string>& missed() const { return missed_; }
  /// `kWatchLimitNote` once the system's limit on watches has left folders unwatched in this run.
  const std::optional<std::string>& watchNote() const { return watchNote_; }

 private:
  void rewatch(const std::string& libraryId);
  void unwatch(const std::string& libraryId);
  /// The system's limit left those folders of the library unwatched (none: its root): says so once, logs the
  /// limit and scans them, once a run, since their changes go unseen.
  void limitReached(const std::string& libraryId, std::optional<std::vector<std::string>> unwatched);
  /// Queues an update of each library's settled paths, and runs the queue.
  void scanSeen();

  bool started_ = false;
  std::map<std::string, std::unique_ptr<FolderWatch>> watchers_;
  std::map<std::string, base::Timer> retryTimers_;
  std::set<std::string> missed_;
  std::vector<std::pair<std::string, std::vector<std::string>>> pending_;  // in first-seen order, paths unique
  std::optional<base::Timer> settle_;
  std::set<std::string> checking_;
  std::set<std::string> limited_;  // libraries the limit left partly unwatched in this run
  std::optional<std::string> watchNote_;
};

}  // namespace backends::local
