// A loopback web-socket server that tests put in the place of a server's change-notice socket: it records each
// handshake and message, echoes or stays quiet, sends to every client, closes them all, or refuses upgrades.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/headers.hpp"
#include "net/http_server.hpp"

namespace support {

class StandInSocketServer {
 public:
  /// Takes web sockets at `path` on 127.0.0.1 and a free port; over TLS with a certificate and key in PEM form.
  explicit StandInSocketServer(std::string path = "/socket", const std::string& tlsPem = {});
  /// Takes web sockets at `path` on the port of an HTTP server, beside its routes; lives no longer than `host`.
  StandInSocketServer(net::HttpServer& host, std::string path);
  ~StandInSocketServer();
  StandInSocketServer(const StandInSocketServer&) = delete;
  StandInSocketServer& operator=(const StandInSocketServer&) = delete;

  /// "ws://127.0.0.1:PORT/socket" ("wss://" over TLS), with `query` appended when given ("?token=x").
  std::string url(const std::string& query = {}) const;

  /// Whether each message is sent back to its client as it came (on at first).
  void setEcho(bool echo);
  /// A text sent to each client the moment its socket is accepted, as servers greet; none when empty.
  void setGreeting(std::string text);
  /// Refuses later upgrades with this HTTP status; 0 accepts them again.
  void refuseWith(int status);
  /// Decides each upgrade by its query text: the status to refuse it with, or 0 to accept it.
  void setAdmission(std::function<int(const std::string& query)> admission);
  void sendToAll(const std::string& text);
  void sendBinaryToAll(const std::string& data);
  /// Closes every open socket with `code`.
  void closeAll(int code = 1000);

  /// Sockets open now, and all accepted so far.
  int openCount() const;
  int acceptedCount() const;
  /// The request headers of every accepted handshake, in order.
  const std::vector<net::Headers>& handshakes() const;
  /// Every message received from any client, in order.
  const std::vector<std::string>& received() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace support
