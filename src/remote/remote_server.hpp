// One bound remote-control server: HTTP on the IPv4 loopback address only, on a thread of its own, answering every
// request from the token, command list and run callbacks it was given, which it asks afresh for each request on the
// UI thread. Made, closed and destroyed on the UI thread; the callbacks are called there only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "remote/remote_api.hpp"

namespace net {
class ThreadedServer;
}

namespace remote {

struct RemoteServerCalls {
  /// The token a request must present now.
  std::function<std::string()> token;
  /// The commands as they are now.
  std::function<std::vector<RemoteCommand>()> commands;
  /// Starts running a command; the answer does not wait for it.
  std::function<void(std::string)> run;
};

/// Nothing a client sends needs a body, so a longer one is refused before it is kept.
inline constexpr std::size_t kMaxRemoteBody = 16 * 1024;
/// A request whose head and body have not all arrived by then is cut.
inline constexpr std::chrono::seconds kRemoteRequestLimit{10};

class RemoteServer {
 public:
  /// Throws base::UserError when the port cannot be bound.
  RemoteServer(int port, RemoteServerCalls calls);
  ~RemoteServer();
  RemoteServer(const RemoteServer&) = delete;
  RemoteServer& operator=(const RemoteServer&) = delete;

  int port() const;
  /// Stops listening and cuts open connections; no callback is called after it.
  void close();

 private:
  std::shared_ptr<const RemoteServerCalls> calls_;
  std::unique_ptr<net::ThreadedServer> server_;
};

}  // namespace remote
