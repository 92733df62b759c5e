// One connection to the local library database (library.db): opening it in one of three ways, the migration that
// brings any older file up to date, the writes of tracks and libraries, the index rebuild, and the stored
// encodings of lists and sort keys. A LocalDb belongs to the thread that opened it.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/sqlite.hpp"
#include "kz_core/credit.hpp"
#include "kz_core/tag_mapping/tag_mapping.hpp"

namespace kz::local {

/// The version of the tag reading that every upsert stores; rows of a lower version are read again.
inline constexpr int kReaderVersion = 16;

/// What a scan knows of a stored track without reading its file.
struct TrackStamps {
  std::int64_t id = 0;
  std::int64_t mtimeMs = 0;
  std::int64_t reader = 0;
  std::int64_t size = 0;
  /// False while the row's folder was out of reach at the last scan that looked (the row's `seen` is 0).
  bool reachable = true;

  friend bool operator==(const TrackStamps&, const TrackStamps&) = default;
};

/// The stamps of a library's tracks by path, in the order the database gave them.
class StampTable {
 public:
  using Row = std::pair<std::string, TrackStamps>;

  void add(std::string path, TrackStamps stamps);
  const TrackStamps* get(std::string_view path) const;
  /// The path's place in the rows' order (as `begin` walks them), or `npos` when the table has no such path.
  std::size_t rowOf(std::string_view path) const;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  const TrackStamps& at(std::size_t row) const { return rows_[row].second; }
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  std::deque<Row>::const_iterator begin() const { return rows_.begin(); }
  std::deque<Row>::const_iterator end() const { return rows_.end(); }

 private:
  std::deque<Row> rows_;  // a deque, so that the keys' texts never move
  std::unordered_map<std::string_view, std::size_t> index_;
};

/// One row of the libraries table.
struct LibraryRow {
  std::int64_t id = 0;
  std::string name;
  std::string path;

  friend bool operator==(const LibraryRow&, const LibraryRow&) = default;
};

/// Everything one upsert writes for a file that was read.
struct TrackWrite {
  std::int64_t libraryId = 0;
  std::string path;
  std::int64_t mtimeMs = 0;
  std::int64_t size = 0;
  std::string codec;
  std::optional<std::string> artPath;  ///< none leaves a stored picture path in place
  FileTags tags;
};

class LocalDb {
 public:
  /// Opens for reading and writing, creating the file when missing; sets the busy time-out before the journal mode
  /// (so an open beside a busy connection waits), turns foreign keys on and runs the migration.
  static LocalDb open(const std::filesystem::path& path);
  /// Reading and writing with foreign keys on, for background rebuilds and removals; no migration.
  static LocalDb openWriter(const std::filesystem::path& path);
  /// A connection that refuses every change (query_only), for background reads; no migration.
  static LocalDb openReader(const std::filesystem::path& path);

  LocalDb(LocalDb&&) noexcept = default;
  LocalDb& operator=(LocalDb&&) noexcept = default;

  /// Closes the connection; the object may only be destroyed afterwards.
  void close();

  /// The connection, for the statements of the local-folders source and the reads.
  base::Database& db() { return *db_; }

  // ---- stored encodings ----

  /// Two or more names joined by U+001F; none for fewer (the single name stands in the line column).
  static std::optional<std::string> joinArtists(const std::vector<std::string>& names);
  /// One or more moods joined by U+001F; none for none.
  static std::optional<std::string> joinMoods(const std::vector<std::string>& moods);
  /// A stored list read back: empty for none or an empty text.
  static std::vector<std::string> splitArtists(std::optional<std::string_view> stored);
  /// The text trimmed, without a leading "the " in any ASCII case unless nothing would be left after it.
  static std::string sortKey(std::string_view text);

  // ---- tracks and libraries ----

  /// Inserts or updates the row of the file's path (keeping its id, added time, rating and plays), then replaces
  /// its credits.
  void upsertTrack(const TrackWrite& write);
  void replaceCredits(std::int64_t trackId, const std::vector<Credit>& credits);
  void deleteTracks(const std::vector<std::int64_t>& ids);
  /// Points a row at a file's new path; it keeps its id, rating, plays and playlist places.
  void renameTrack(std::int64_t id, const std::string& path);
  void markScanned(std::int64_t libraryId);
  /// The stamps of every track of the library, by path, in the order the database gives them.
  StampTable trackStamps(std::int64_t libraryId);
  /// Marks rows whose files a scan could not look at (their folder was out of reach or could not be listed), or
  /// marks them back once it could.
  void markReachable(const std::vector<std::int64_t>& ids, bool reachable);
  /// The folders of a library that were mount points when last scanned (on another device than the folder above
  /// them), with that device.
  std::map<std::string, std::uint64_t> mountPoints(std::int64_t libraryId);
  void replaceMountPoints(std::int64_t libraryId, const std::map<std::string, std::uint64_t>& mounts);
  /// Removes tracks, albums and artists of libraries that no longer exist.
  void pruneOrphans();
  /// Unmaps the file and reads it from now on through a small page cache, for a connection that lives long and
  /// mostly reads a few pages at a time: a map keeps every page a statement ever read through it resident, as this
  /// process's memory, for as long as the connection lives. Call when no statement is running.
  void readWithoutMap();
  /// The id of the library of that path, made when there is none (an existing one keeps its name).
  std::int64_t addLibrary(const std::string& name, const std::string& path);
  /// Removes a library with everything in it, all or nothing.
  void removeLibrary(std::int64_t libraryId);
  void renameLibrary(std::int64_t libraryId, const std::string& name);
  /// Every library, by name in byte order.
  std::vector<LibraryRow> libraries();

  // ---- the index ----

  /// Recomputes a library's artists, albums and links in one transaction.
  void rebuildIndex(std::int64_t libraryId);
  /// Computes the same outside any write transaction and applies only the differences, when nothing it read has
  /// changed meanwhile; after three refused tries it falls back to `rebuildIndex`.
  void rebuildIndexStaged(std::int64_t libraryId);

  /// Whether nothing a rebuild reads has changed since the library's index was last rebuilt, so that a rebuild
  /// now would find it as it is.
  bool indexCurrent(std::int64_t libraryId);

  /// The rebuild generation, which moves with every change to what a rebuild reads and with every rebuild.
  std::int64_t rebuildGeneration();

 private:
  explicit LocalDb(base::Database db);

  /// A statement prepared once per connection and reset for each use (the scanner's per-file statements).
  base::Statement& cached(std::string_view sql);

  std::unique_ptr<base::Database> db_;
  // Keyed by the address of the statement's constant text; finalised before the connection closes.
  std::unordered_map<const char*, std::unique_ptr<base::Statement>> statements_;
};

/// The migration alone, on an open connection (run by `LocalDb::open`).
void migrateLibraryDb(base::Database& db);

}  // namespace kz::local
