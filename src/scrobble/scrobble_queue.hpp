// The plays waiting for a scrobbling service, as rows of "scrobbles.db": one row per play and service, holding the
// exact text the service gets for it, so that sending it again sends the same. A batch is marked in a committed
// transaction before it is sent and deleted in one transaction once the service took it; rows left marked (the
// program ended while their batch was out) go first the next time. Only the running copy that holds the lock
// beside the file ("scrobbles.db.lock") sends; a second copy on the same profile only adds rows.
//
// The database lives on a worker thread of its own; every operation answers on the UI thread, in the order called.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "base/task.hpp"
#include "base/worker.hpp"

namespace scrobble {

struct QueuedPlay {
  std::int64_t id = 0;
  std::string body;
};

class ScrobbleQueue : public base::Object {
 public:
  /// "scrobbles.db" in the application-support folder.
  static std::filesystem::path defaultPath();

  explicit ScrobbleQueue(std::filesystem::path path = defaultPath());
  ~ScrobbleQueue() override;

  /// Adds one play for the service.
  base::Task<> add(std::string service, std::string body);
  /// How many plays wait for the service.
  base::Task<std::int64_t> count(std::string service);
  /// Marks the service's next batch and answers it, oldest first: the rows left marked, when there are any, else
  /// the oldest unmarked ones; at most `limit`.
  base::Task<std::vector<QueuedPlay>> takeBatch(std::string service, std::size_t limit);
  /// Deletes rows (accepted or dropped) in one transaction.
  base::Task<> remove(std::vector<std::int64_t> ids);
  /// Deletes every row of the service.
  base::Task<> clear(std::string service);
  /// Whether this copy may send: takes the lock beside the file when no other copy holds it, and keeps it.
  base::Task<bool> holdSending();

  const std::filesystem::path& path() const { return path_; }

 private:
  struct Store;

  std::filesystem::path path_;
  /// Touched only by the worker's jobs.
  std::shared_ptr<Store> store_;
  base::Worker worker_{"scrobbles"};
};

}  // namespace scrobble
