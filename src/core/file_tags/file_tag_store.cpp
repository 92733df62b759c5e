/*
 * Keeps each source's file-tag rows and its run record, either in an SQLite file or, when no path
 * is set, in a map that lasts as long as the object. Changes to the file go through later() to one
 * writer with a connection it keeps, while load() and meta() open a read-only connection of their
 * own in a worker. A caller that must see its own change therefore has to await the write before
 * it reads.
 */
#include "core/file_tags/file_tag_store.hpp"

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/sqlite.hpp"

namespace core {
namespace {

namespace fs = std::filesystem;

// The key starts with source_id, so the rows of one source lie together and equal track ids of two
// sources stay apart. Each statement tolerates existing tables, since it runs at every open by the
// writer.
constexpr std::string_view kCreate =
    "CREATE TABLE IF NOT EXISTS file_tags(source_id TEXT NOT NULL, track_id TEXT NOT NULL, signature TEXT NOT NULL, "
    "read_at INTEGER NOT NULL, album_id TEXT, failure TEXT, fields TEXT, PRIMARY KEY(source_id, track_id)) "
    "WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS file_tag_runs(source_id TEXT PRIMARY KEY, complete INTEGER NOT NULL, "
    "retry_at INTEGER) WITHOUT ROWID";

base::Database openAndCreate(const fs::path& path) {
  auto db = base::Database::open(path);
  db.exec(kCreate);
  return db;
}

// Never creates the file, which is why the callers test for its existence first.
base::Database openReader(const fs::path& path) {
  return base::Database::open(path, {.readOnly = true, .create = false, .wal = false});
}

std::map<std::string, FileTagRow> loadRows(const fs::path& path, const std::string& sourceId) {
  if (!fs::exists(path)) return {};  // nothing written yet
  auto db = openReader(path);
  auto select =
      db.prepare("SELECT track_id, signature, read_at, album_id, failure, fields FROM file_tags WHERE source_id = ?");
  select.bindAll(sourceId);
  std::map<std::string, FileTagRow> rows;
  while (select.step()) {
    // Filled by position, so the order has to follow the members of FileTagRow; the empty braces
    // are the values, set below.
    FileTagRow row{
        select.columnText(0),        select.columnText(1), select.columnInt(2), select.columnOptionalText(3), {},
        select.columnOptionalText(4)};
    // A row without fields, such as that of a failed read, is still loaded with its signature and
    // failure; only fields that cannot be parsed drop the row.
    if (auto fields = select.columnOptionalText(5)) {
      try {
        auto json = base::json::tryParse(*fields);
        if (!json) continue;
        row.values = FileValues::fromJson(*json);
      } catch (const std::exception&) {
        continue;  // the track counts as never read
      }
    }
    rows.emplace(row.trackId, std::move(row));
  }
  return rows;
}

FileTagMeta loadMeta(const fs::path& path, const std::string& sourceId) {
  if (!fs::exists(path)) return {};
  auto db = openReader(path);
  auto select = db.prepare("SELECT complete, retry_at FROM file_tag_runs WHERE source_id = ?");
  select.bindAll(sourceId);
  // A source without a record gets the default: not complete and not held back.
  if (!select.step()) return {};
  FileTagMeta meta{select.columnInt(0) == 1, std::nullopt};
  // NULL means that no time is set and has to stay distinct from a stored number, 0 included.
  if (!select.isNull(1)) meta.retryAtMs = select.columnInt(1);
  return meta;
}

// Commits the rows of one call together. An existing row is replaced whole, so a failure from an
// earlier read does not linger beside new values; of two rows for one track in the same call, the
// later stays.
void writeRows(base::Database& db, const std::string& sourceId, const std::vector<FileTagRow>& rows) {
  base::Transaction transaction(db);
  auto insert = db.prepare(
      "INSERT OR REPLACE INTO file_tags(source_id, track_id, signature, read_at, album_id, failure, fields) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  for (const auto& row : rows) {
    std::optional<std::string> fields;
    if (row.values) fields = base::json::dump(row.values->toJson());
    insert.bindAll(sourceId, row.trackId, row.signature, row.readAtMs, row.albumId, row.failure, fields).run();
  }
  transaction.commit();
}

void removeRows(base::Database& db, const std::string& sourceId, const std::vector<std::string>& trackIds) {
  base::Transaction transaction(db);
  auto remove = db.prepare("DELETE FROM file_tags WHERE source_id = ? AND track_id = ?");
  for (const auto& id : trackIds) remove.bindAll(sourceId, id).run();
  transaction.commit();
}

}  // namespace

/// The writer's connection, opened on first use; a damaged file is moved aside once and started afresh.
/// Writer thread only.
struct FileTagStore::Connection {
  fs::path path;
  std::optional<base::Database> db;

  base::Database& get() {
    if (db) return *db;
    base::ensureFolder(path.parent_path());
    try {
      db.emplace(openAndCreate(path));
    } catch (const base::SqliteError& error) {
      // Other errors, such as a file that cannot be opened, go to the caller and leave the file
      // where it is.
      if (!error.isCorrupt()) throw;
      base::moveDatabaseAside(path, ".bad");
      db.emplace(openAndCreate(path));
    }
    return *db;
  }

  /// Runs `fn` on the connection; when the file turns out damaged, it is moved aside and `fn` runs once more.
  template <class F>
  void run(F&& fn) {
    // get() deals with damage seen on opening; this deals with damage that shows only when a
    // statement runs. Since `fn` can run twice, it must not use up what it captured.
    try {
      fn(get());
    } catch (const base::SqliteError& error) {
      if (!error.isCorrupt()) throw;
      // The connection is closed before its file is moved; the next get() then opens a new one.
      db.reset();
      base::moveDatabaseAside(path, ".bad");
      // The second run meets empty tables: after a repeated write of 500 rows the file holds just
      // those 500, and a repeated removal finds nothing to delete. Damage met again here is
      // thrown.
      fn(get());
    }
  }
};

FileTagStore::FileTagStore(fs::path path)
    : path_(std::move(path)), writer_(std::make_unique<base::Worker>("file tag store")) {}

// Leaves the path unset, which sends the methods below to memory_ and never to the writer.
FileTagStore::FileTagStore() = default;
FileTagStore::~FileTagStore() = default;

// Needs a path. The Connection is made here but opens its database only when the job runs on the
// writer; the job shares ownership of it, so it lives until the job is done.
template <class F>
base::Task<> FileTagStore::later(F job) {
  // One connection for the writer thread, kept between writes.
  if (!connection_) connection_ = std::make_shared<Connection>(Connection{*path_, std::nullopt});
  return writer_->run([state = connection_, job = std::move(job)] { state->run(job); });
}

base::Task<std::map<std::string, FileTagRow>> FileTagStore::load(std::string sourceId) {
  if (!path_) {
    // Looks up with find() because indexing would add an entry for a source that was merely asked
    // about.
    auto found = memory_.find(sourceId);
    co_return found == memory_.end() ? std::map<std::string, FileTagRow>{} : found->second.rows;
  }
  co_return co_await base::runInWorker([path = *path_, sourceId] { return loadRows(path, sourceId); });
}

base::Task<FileTagMeta> FileTagStore::meta(std::string sourceId) {
  if (!path_) {
    auto found = memory_.find(sourceId);
    co_return found == memory_.end() ? FileTagMeta{} : found->second.meta;
  }
  co_return co_await base::runInWorker([path = *path_, sourceId] { return loadMeta(path, sourceId); });
}

base::Task<bool> FileTagStore::isComplete() {
  // An empty job is enough, because run() calls get() before it; an error in opening the file thus
  // surfaces here.
  if (path_) co_await later([](base::Database&) {});  // makes the file and its tables
  co_return (co_await meta("")).complete;
}

// Changes the time alone: after setComplete(true), a call with 5000 leaves a record that is
// complete with retry time 5000. A new record starts as not complete, and nullopt lifts the time.
base::Task<> FileTagStore::setRetryAt(std::string sourceId, std::optional<std::int64_t> retryAtMs) {
  if (!path_) {
    memory_[sourceId].meta.retryAtMs = retryAtMs;
    co_return;
  }
  co_await later([sourceId, retryAtMs](base::Database& db) {
    db.run(
        "INSERT INTO file_tag_runs(source_id, complete, retry_at) VALUES (?, 0, ?) "
        "ON CONFLICT(source_id) DO UPDATE SET retry_at = excluded.retry_at",
        sourceId, retryAtMs);
  });
}

// The counterpart of setRetryAt(): an existing retry time is kept, and a new record has none.
base::Task<> FileTagStore::setComplete(std::string sourceId, bool complete) {
  if (!path_) {
    memory_[sourceId].meta.complete = complete;
    co_return;
  }
  co_await later([sourceId, complete](base::Database& db) {
    db.run(
        "INSERT INTO file_tag_runs(source_id, complete) VALUES (?, ?) "
        "ON CONFLICT(source_id) DO UPDATE SET complete = excluded.complete",
        sourceId, complete ? 1 : 0);
  });
}

base::Task<> FileTagStore::write(std::string sourceId, std::vector<FileTagRow> rows) {
  if (!path_) {
    auto& source = memory_[sourceId];
    for (auto& row : rows) source.rows.insert_or_assign(row.trackId, std::move(row));
    co_return;
  }
  // The job gets its own copy of the rows, which must stay intact for a possible second run.
  co_await later([sourceId, rows](base::Database& db) { writeRows(db, sourceId, rows); });
}

base::Task<> FileTagStore::remove(std::string sourceId, std::vector<std::string> trackIds) {
  if (!path_) {
    if (auto found = memory_.find(sourceId); found != memory_.end())
      for (const auto& id : trackIds) found->second.rows.erase(id);
    co_return;
  }
  co_await later([sourceId, trackIds](base::Database& db) { removeRows(db, sourceId, trackIds); });
}

// Takes the run record along with the rows, so meta() answers the default for this source
// afterwards.
base::Task<> FileTagStore::forget(std::string sourceId) {
  if (!path_) {
    memory_.erase(sourceId);
    co_return;
  }
  co_await later([sourceId](base::Database& db) {
    db.run("DELETE FROM file_tags WHERE source_id = ?", sourceId);
    db.run("DELETE FROM file_tag_runs WHERE source_id = ?", sourceId);
  });
}

// Failures of the folder or the file do not reach the caller as exceptions: they are logged,
// passed to `onError` if there is one, and answered with a store in memory.
base::Task<std::shared_ptr<FileTagStore>> openFileTagStore(std::function<base::Task<fs::path>()> folder,
                                                           std::function<void(std::exception_ptr)> onError) {
  std::exception_ptr failure;
  try {
    auto where = co_await folder();
    base::ensureFolder(where);
    auto store = std::make_shared<FileTagStore>(where / "file_tags.db");
    // Awaited for its effect, not its answer: it opens the database now, so an unusable file is
    // noticed here and not at the first write.
    co_await store->isComplete();
    co_return store;
  } catch (...) {
    failure = std::current_exception();
  }
  base::log("the tags read from the files could not be opened, so they are kept for this session only: {}",
            base::describe(failure));
  if (onError) onError(failure);
  co_return FileTagStore::inMemory();
}

}  // namespace core
