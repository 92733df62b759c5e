// The rows that scans removed for files that went away, kept for a while so that a file coming back (a tagger that
// deletes and rewrites it, a sync tool, a file moved out and in again) gets its old row back under its old id, and
// with it its rating, plays, playlist places and everything else keyed by that id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "kz_core/local/track_snapshot.hpp"

namespace kz::local {

/// How long a removed row waits for its file.
inline constexpr base::Duration kKeepRowsFor = std::chrono::hours(1);
/// The most rows kept at once; beyond it the oldest go first.
inline constexpr std::size_t kMostKeptRows = 3000;

/// Shared by the local-folders source (UI thread) and its scans (a worker); every call takes the lock. Lives only
/// as long as the program runs.
class KeptRows {
 public:
  explicit KeptRows(std::size_t most = kMostKeptRows, base::Duration keepFor = kKeepRowsFor)
      : most_(most), keepFor_(keepFor) {}

  /// Moves on whenever the library's rows are forgotten: a scan takes it at its start and keeps nothing once it has
  /// moved, so that a scan that ends after its folder was removed brings nothing of it back.
  std::int64_t epochOf(std::int64_t libraryId) const;
  /// Keeps the rows of a library of that epoch, each replacing one kept at its path before.
  void keep(std::vector<TrackSnapshot> rows, std::int64_t epoch);
  /// Hands over the row kept for that path of the library, if any.
  std::optional<TrackSnapshot> takeAt(std::int64_t libraryId, const std::string& path);
  /// Hands over the one row of the library kept with that size and modification time; none when no row or more
  /// than one matches.
  std::optional<TrackSnapshot> takeMatching(std::int64_t libraryId, std::int64_t size, std::int64_t mtimeMs);
  /// The sizes and modification times of the library's kept rows.
  std::set<std::pair<std::int64_t, std::int64_t>> stampsOf(std::int64_t libraryId) const;
  /// The user ended it: a deleted file, a removed folder. A file's path keeps no row removed there until the
  /// keeping time has passed, so that a scan that removes it later, or one that failed, keeps nothing of it.
  void forget(std::int64_t libraryId, const std::string& path);
  void forgetLibrary(std::int64_t libraryId);
  std::size_t size() const;

 private:
  using Key = std::pair<std::int64_t, std::string>;
  struct Kept {
    TrackSnapshot row;
    base::TimePoint at;
  };

  bool fresh(const Kept& kept) const { return base::now() - kept.at < keepFor_; }
  void prune();

  mutable std::mutex lock_;
  std::size_t most_;
  base::Duration keepFor_;
  std::map<Key, Kept> rows_;
  std::map<Key, base::TimePoint> refused_;       // deleted files' paths, since when
  std::map<std::int64_t, std::int64_t> epochs_;  // by library; 0 for one never forgotten
};

}  // namespace kz::local
