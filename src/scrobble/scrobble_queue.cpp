/*
 * Keeps unsent plays in an SQLite table and hands them out in batches. Each operation packs its
 * arguments into a job for the worker, and the jobs share one Store with the connection and the
 * lock's descriptor. The first job that needs the database opens it. A sender calls holdSending()
 * first, then takeBatch(), and passes the ids to remove() once the rows are settled; until then
 * they stay marked.
 */
#include "scrobble/scrobble_queue.hpp"

#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/sqlite.hpp"

namespace scrobble {

namespace {

// Runs at each opening, hence IF NOT EXISTS. AUTOINCREMENT never gives an id out twice, so a late
// remove() cannot hit a newer play. The index has the order takeBatch() asks for.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS plays (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  service TEXT NOT NULL,
  body TEXT NOT NULL,
  marked INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS plays_by_service ON plays (service, marked DESC, id);
)";

}  // namespace

struct ScrobbleQueue::Store {
  explicit Store(std::filesystem::path path) : path(std::move(path)) {}
  // A copy would close the same lockFd a second time.
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  std::filesystem::path path;
  std::optional<base::Database> db;
  int lockFd = -1;

  ~Store() {
    if (lockFd >= 0) ::close(lockFd);
  }

  // Errors other than corruption go on to the caller and leave the file where it is.
  base::Database& open() {
    if (db) return *db;
    base::ensureFolder(path.parent_path());
    try {
      db.emplace(base::Database::open(path));
      db->exec(kSchema);
    } catch (const base::SqliteError& error) {
      if (!error.isCorrupt()) throw;
      // A damaged queue is kept aside for a look; the plays in it are lost, but new ones are not.
      db.reset();
      base::log("scrobble queue damaged, starting afresh: {}", error.what());
      base::moveDatabaseAside(path);
      db.emplace(base::Database::open(path));
      db->exec(kSchema);
    }
    return *db;
  }
};

std::filesystem::path ScrobbleQueue::defaultPath() { return base::dataDir() / "scrobbles.db"; }

ScrobbleQueue::ScrobbleQueue(std::filesystem::path path)
    : path_(std::move(path)), store_(std::make_shared<Store>(path_)) {}

ScrobbleQueue::~ScrobbleQueue() = default;

base::Task<> ScrobbleQueue::add(std::string service, std::string body) {
  // The job holds the Store itself, not the queue, so it can still finish when the queue object is
  // gone.
  return worker_.run([store = store_, service = std::move(service), body = std::move(body)] {
    store->open().run("INSERT INTO plays (service, body) VALUES (?, ?)", service, body);
  });
}

base::Task<std::int64_t> ScrobbleQueue::count(std::string service) {
  return worker_.run([store = store_, service = std::move(service)] {
    auto statement = store->open().prepare("SELECT count(*) FROM plays WHERE service = ?");
    statement.bindAll(service);
    return statement.step() ? statement.columnInt(0) : std::int64_t{0};
  });
}

base::Task<std::vector<QueuedPlay>> ScrobbleQueue::takeBatch(std::string service, std::size_t limit) {
  return worker_.run([store = store_, service = std::move(service), limit] {
    auto& db = store->open();
    std::vector<QueuedPlay> batch;
    // An immediate transaction takes the write lock before the read, so no other copy can change
    // the rows between the SELECT and the marking.
    base::Transaction transaction(db, base::Transaction::Kind::immediate);
    // Marked rows first: a batch that was out when the program ended goes again as it was.
    auto statement =
        db.prepare("SELECT id, body, marked FROM plays WHERE service = ? ORDER BY marked DESC, id LIMIT ?");
    statement.bindAll(service, static_cast<std::int64_t>(limit));
    bool anyMarked = false;
    while (statement.step()) {
      const bool marked = statement.columnInt(2) != 0;
      if (batch.empty()) anyMarked = marked;
      // Marked and unmarked rows never share a batch. With 3 marked rows, 200 unmarked ones and a
      // limit of 50, the answer is those 3 alone, and the new plays come with the next call.
      if (marked != anyMarked) break;
      batch.push_back({statement.columnInt(0), statement.columnText(1)});
    }
    auto mark = db.prepare("UPDATE plays SET marked = 1 WHERE id = ?");
    for (const auto& play : batch) {
      mark.bindAll(play.id);
      mark.run();
    }
    transaction.commit();
    return batch;
  });
}

base::Task<> ScrobbleQueue::remove(std::vector<std::int64_t> ids) {
  return worker_.run([store = store_, ids = std::move(ids)] {
    auto& db = store->open();
    // The deletions stand or fall together; an id that is already gone simply matches no row.
    base::Transaction transaction(db, base::Transaction::Kind::immediate);
    auto statement = db.prepare("DELETE FROM plays WHERE id = ?");
    for (const auto id : ids) {
      statement.bindAll(id);
      statement.run();
    }
    transaction.commit();
  });
}

base::Task<> ScrobbleQueue::clear(std::string service) {
  return worker_.run([store = store_, service = std::move(service)] {
    store->open().run("DELETE FROM plays WHERE service = ?", service);
  });
}

base::Task<bool> ScrobbleQueue::holdSending() {
  return worker_.run([store = store_] {
    // Asked again, the lock is already ours. A second open and flock would conflict with our own
    // first descriptor and answer false.
    if (store->lockFd >= 0) return true;
    base::ensureFolder(store->path.parent_path());
    auto lockPath = store->path;
    lockPath += ".lock";
    // Without O_CLOEXEC a child program would inherit the descriptor and could keep the lock after
    // this process ends.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The lock ends with the process however it ends, so a killed copy never keeps the others from sending.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return false;
    }
    store->lockFd = fd;
    return true;
  });
}

}  // namespace scrobble
