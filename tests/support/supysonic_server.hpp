// A real Subsonic server for tests: supysonic with a private configuration and database, one user, and a music
// folder of tagged files made by ffmpeg, scanned with its command-line tool and served on a loopback port.
// supysonic takes no salted tokens, so it is reached through a loopback gate that checks each request's token
// against the password and passes the request on with the password itself.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.hpp"
#include "net/http_server.hpp"

struct _GSubprocess;

namespace support {

/// One file of the music folder: album folder, file name and tags.
struct SupysonicSong {
  std::string album;
  std::string artist;
  std::string title;
  int track = 1;
  double seconds = 1.0;
  /// Left out of the tags when empty.
  std::string genre;
};

class SupysonicServer {
 public:
  /// Makes, scans and starts the server; fails the test when it does not come up.
  SupysonicServer(std::filesystem::path folder, std::string user, std::string password,
                  std::vector<SupysonicSong> songs);
  ~SupysonicServer();
  SupysonicServer(const SupysonicServer&) = delete;
  SupysonicServer& operator=(const SupysonicServer&) = delete;

  /// The gate's address, "http://127.0.0.1:PORT"; the product talks to this.
  std::string url() const { return gate_->baseUrl(); }
  /// supysonic's own address, without the gate: it refuses token sign-in there.
  std::string directUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  /// Every request that reached the gate, in order, with its query as sent by the client.
  const std::vector<net::ServerRequest>& requests() const { return *requests_; }
  /// The API methods of the requests, in order ("ping", "getAlbum" ...).
  std::vector<std::string> methods() const;
  bool running() const { return process_ != nullptr; }
  /// Stops answering, as a server that went down does: connections to the address are refused.
  void stop();
  /// Answers again at the same address.
  void resume();

 private:
  void openGate(int port);

  std::filesystem::path folder_;
  std::optional<int> stoppedPort_;
  std::string password_;
  int port_ = 0;
  _GSubprocess* process_ = nullptr;
  std::shared_ptr<net::HttpServer> gate_;
  std::shared_ptr<net::HttpClient> client_;
  std::shared_ptr<std::vector<net::ServerRequest>> requests_;
};

}  // namespace support
