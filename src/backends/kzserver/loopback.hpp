// The loopback relay of the program's KZ Servers: a plain HTTP server on 127.0.0.1 that the player and the picture
// loader open without knowing anything of pinned keys, which passes each GET and HEAD on to its server over a client
// pinned to that server's key and streams the answer back as it arrives, ranges and lengths unchanged.
//
// Threads: `KzLoopback` lives on the UI thread; the relay's entries, its pinned clients and every relayed exchange
// live on the relay's own server thread and are reached only through work posted there, which runs before any
// request that arrives after it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/object.hpp"
#include "base/task.hpp"
#include "base/uri.hpp"

namespace net {
class ThreadedServer;
}

namespace backends::kzserver {

/// The relay's port when it is free; another free one otherwise.
inline constexpr int kKzRelayPort = 36501;

struct KzLoopbackOptions {
  /// Where the relay listens; the IPv4 loopback address always, but for tests.
  std::string address = "127.0.0.1";
  int port = kKzRelayPort;
};

/// One source's entry in the relay: its address ("http://127.0.0.1:PORT/kz/NAME/") and the ticket that lets only
/// the opener close it.
struct KzRelayEntry {
  std::string uri;
  int ticket = 0;
};

class KzLoopback : public base::Object {
 public:
  explicit KzLoopback(KzLoopbackOptions options = {});
  ~KzLoopback() override;

  /// The program's one relay, made at the first call; it starts listening at its first `open`.
  static std::shared_ptr<KzLoopback> shared();

  /// Opens (or replaces) the entry `name` for the server at `base` with that key. Starts the relay when it is not
  /// running; fails with a plain error when it cannot listen at all, and starts afresh at the next call.
  base::Task<KzRelayEntry> open(std::string name, std::string base, std::string key);
  /// Removes the entry when it still has that ticket; a newer entry of the same name stays. Nothing to do before
  /// the relay has started.
  base::Task<> close(std::string name, int ticket);

  /// The port it listens on; 0 before it started.
  int port() const;

 private:
  /// The relay's side, on its thread.
  struct Worker;

  void start();

  KzLoopbackOptions options_;
  std::shared_ptr<Worker> worker_;
  std::unique_ptr<net::ThreadedServer> server_;
  int generation_ = 0;
};

/// Where a relayed request goes: `base` resolved with the rest of the relay path (escapes kept) and the query.
/// None unless the target keeps the base's scheme, host and port and lies under its path's "v1/", with no segment
/// that reads as "." or ".." once decoded, so that no caller reaches another address or another path of the server.
std::optional<std::string> kzRelayTarget(const std::string& base, std::string_view rest,
                                         const base::QueryParams& query);

}  // namespace backends::kzserver
