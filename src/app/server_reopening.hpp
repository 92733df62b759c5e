// Keeping the application state's saved servers open: opening them again at start (within a cap) and when asked,
// taking a server offline when it stops answering, looking for it again at growing intervals and bringing it back.
// Part of AppState, which owns it and whose listeners hear its changes. UI thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "base/task.hpp"

namespace app {

class ServerReopening : public StatePart {
 public:
  using StatePart::StatePart;

  base::Task<> retryServer(std::shared_ptr<ServerSource> source);
  /// Opens every offline server again; without a library, the first failure becomes the state's error.
  base::Task<> retryOffline();

 private:
  friend class AppState;
  friend class PlexAccount;
  friend class ServerConnections;

  /// Opens every saved server, waiting at most `kReopenCap`; the ones that answer later are joined then. The first
  /// server's failure, or none.
  base::Task<std::optional<std::string>> connectAll();
  /// The combined library found a server unreachable: it is probed, and taken offline when it does not answer.
  void unreachable(std::shared_ptr<kz::MusicBackend> backend);
  /// Ends the looking for a source that is gone.
  void forget(const ServerSource* source) { retryTimers_.erase(source); }
  /// A reopen ended: the source takes what it gave unless it was removed meanwhile.
  void settle(const std::shared_ptr<ServerSource>& source, OpenedServer opened);
  void dispose() { retryTimers_.clear(); }

  base::Task<> reconnectEach(std::vector<std::shared_ptr<ServerSource>> group);
  base::Task<> reconnect(std::shared_ptr<ServerSource> source);
  /// The servers that answered after the start's cap join once the last of them is done.
  base::Task<> joinLate(base::Task<> late);
  base::Task<> serversAnswered();
  base::Task<> probeUnreachable(std::shared_ptr<ServerSource> source, std::shared_ptr<kz::MusicBackend> backend,
                                std::string address);
  void lookFor(std::shared_ptr<ServerSource> source, int attempt, std::string address);
  base::Task<> lookForNow(std::shared_ptr<ServerSource> source, int attempt, std::string address);

  std::set<const ServerSource*> probing_;
  std::map<const ServerSource*, base::Timer> retryTimers_;
};

}  // namespace app
