// A loopback HTTP server that tests put in the place of a real one: fixed or computed answers by path, bytes served
// with ranges, paths that never answer, and a record of every request that reached a route.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/completer.hpp"
#include "net/http_server.hpp"

namespace support {

class StandInServer {
 public:
  explicit StandInServer(net::HttpServerOptions options = {});
  ~StandInServer();

  /// The server's address followed by `pathAndQuery` ("/items?x=1").
  std::string url(std::string_view pathAndQuery = "/") const;

  /// Answers every request under `prefix` with `response`.
  void answer(std::string prefix, net::ServerResponse response);
  /// Answers every request under `prefix` with what `make` gives for it (on the UI thread).
  void answer(std::string prefix, std::function<net::ServerResponse(const net::ServerRequest&)> make);
  /// Answers every request under `prefix` with what `make` gives for it later (a file read off the UI thread).
  void answerLater(std::string prefix, std::function<base::Task<net::ServerResponse>(net::ServerRequest)> make);
  /// Serves `bytes` under `prefix` as a media server does, honouring Range headers.
  void serveBytes(std::string prefix, std::string bytes, std::string contentType = "application/octet-stream");
  /// How `serveUnranged` sends a file.
  struct Unranged {
    /// With a Content-Length header; without one the answer is chunked, as a transcoding server's is.
    bool withLength = false;
    /// Sent in pieces of this many bytes, one each 20 ms, so that the client holds only part of it for a while;
    /// 0 sends it whole.
    std::size_t piece = 0;
  };
  /// Serves `bytes` under `prefix` whole to every request, Range headers or not, and says nothing of ranges: a
  /// client can read it only from its start.
  void serveUnranged(std::string prefix, std::string bytes, std::string contentType, Unranged how);
  /// Takes requests under `prefix` and never answers them while the stand-in lives.
  void hang(std::string prefix);

  /// Every request that reached a route, in order of arrival.
  const std::vector<net::ServerRequest>& requests() const { return *requests_; }
  net::HttpServer& server() { return *server_; }

 private:
  std::shared_ptr<net::HttpServer> server_;
  std::shared_ptr<std::vector<net::ServerRequest>> requests_;
  std::shared_ptr<std::vector<base::Completer<net::ServerResponse>>> hung_;
};

}  // namespace support
