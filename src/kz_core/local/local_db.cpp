#include "kz_core/local/local_db.hpp"

#include <chrono>
#include <thread>

#include <sqlite3.h>

#include "base/text.hpp"
#include "kz_core/local/search_fold.hpp"

namespace kz::local {
namespace {

constexpr std::string_view kListSeparator = "\x1f";
constexpr std::chrono::milliseconds kBusyTimeout{5000};
constexpr std::chrono::milliseconds kBusyRetry{20};
constexpr std::string_view kConnectionPragmas =
    "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-65536; PRAGMA mmap_size=1073741824";
constexpr std::string_view kWithoutMap = "PRAGMA mmap_size=0; PRAGMA cache_size=-8192";

/// Turns write-ahead logging on. SQLite answers "busy" at once, without waiting, when another connection is in the
/// middle of a write in the old journal mode (waiting could deadlock there), so the switch is tried again until
/// the busy time-out has passed.
void turnOnWal(base::Database& db) {
  const auto deadline = std::chrono::steady_clock::now() + kBusyTimeout;
  while (true) {
    try {
      auto mode = db.prepare("PRAGMA journal_mode=WAL");
      if (mode.step() && mode.columnText(0) != "wal")
        throw base::SqliteError("write-ahead logging is not available for the library database", 1);
      return;
    } catch (const base::SqliteError& error) {
      if (!error.isBusy() || std::chrono::steady_clock::now() >= deadline) throw;
    }
    std::this_thread::sleep_for(kBusyRetry);
  }
}

base::Database connect(const std::filesystem::path& path, bool wal) {
  // The busy time-out is set by base before anything else runs, so a second connection waits for a lock.
  base::Database db = base::Database::open(path, {.busyTimeout = kBusyTimeout, .wal = false});
  if (wal && path != ":memory:") turnOnWal(db);
  // Sorting a whole library and the staging tables of a rebuild stay in memory instead of spilling to files.
  db.exec(kConnectionPragmas);
  registerSearchFold(db);
  return db;
}

}  // namespace

LocalDb::LocalDb(base::Database db) : db_(std::make_unique<base::Database>(std::move(db))) {}

LocalDb LocalDb::open(const std::filesystem::path& path) {
  LocalDb local(connect(path, true));
  local.db().exec("PRAGMA foreign_keys=ON");
  migrateLibraryDb(local.db());
  return local;
}

LocalDb LocalDb::openWriter(const std::filesystem::path& path) {
  LocalDb local(connect(path, false));
  local.db().exec("PRAGMA foreign_keys=ON");
  return local;
}

LocalDb LocalDb::openReader(const std::filesystem::path& path) {
  LocalDb local(connect(path, false));
  // Several reads run at once (a page's tracks, albums and artists), each often through the whole library once. Each
  // connection's map would keep every page it read resident while it lives, once for each reader, and a large page
  // cache would keep copies of them: read through a small cache, they cost as little time.
  local.db().exec("PRAGMA query_only=ON; PRAGMA mmap_size=0; PRAGMA cache_size=-4096");
  return local;
}

void LocalDb::readWithoutMap() { db().exec(kWithoutMap); }

void LocalDb::close() {
  statements_.clear();
  db_.reset();
}

base::Statement& LocalDb::cached(std::string_view sql) {
  auto& slot = statements_[sql.data()];
  if (!slot)
    slot = std::make_unique<base::Statement>(db().prepare(sql));
  else
    slot->reset();
  return *slot;
}

std::optional<std::string> LocalDb::joinArtists(const std::vector<std::string>& names) {
  if (names.size() < 2) return std::nullopt;
  return base::text::join(names, kListSeparator);
}

std::optional<std::string> LocalDb::joinMoods(const std::vector<std::string>& moods) {
  if (moods.empty()) return std::nullopt;
  return base::text::join(moods, kListSeparator);
}

std::vector<std::string> LocalDb::splitArtists(std::optional<std::string_view> stored) {
  std::vector<std::string> out;
  if (!stored || stored->empty()) return out;
  for (auto piece : base::text::split(*stored, kListSeparator)) out.emplace_back(piece);
  return out;
}

std::string LocalDb::sortKey(std::string_view text) {
  const std::string_view trimmed = base::text::trim(text);
  if (trimmed.size() > 4 && base::text::asciiLower(trimmed.substr(0, 4)) == "the ")
    return std::string(trimmed.substr(4));
  return std::string(trimmed);
}

std::int64_t LocalDb::rebuildGeneration() {
  auto statement = db().prepare("SELECT v FROM rebuild_gen WHERE id = 1");
  return statement.step() ? statement.columnInt(0) : 0;
}

}  // namespace kz::local
