// A small HTTP server on a local address: routes by method and path prefix, bodies under a hard cap, answers whole,
// streamed or as parts of files. It serves the remote-control API and the LAN file server, and stands in for servers
// in tests.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "net/headers.hpp"

struct _SoupServer;

namespace net {

struct ServerRequest {
  std::string method;
  /// The path without the query, its escapes undone once, as routes see it: an escaped "/" reads as a separator.
  std::string path;
  /// The path as the client sent it, escapes kept ("/files/a%2Fb"), with its "." and ".." segments resolved: for
  /// handlers whose path carries names of their own, which may hold "/" or "%".
  std::string rawPath;
  /// The query's parameters, decoded, in their order.
  std::vector<std::pair<std::string, std::string>> query;
  Headers headers;
  std::string body;
  /// The client's address ("127.0.0.1").
  std::string remoteAddress;

  /// The value of the first query parameter of that name.
  std::optional<std::string> queryValue(std::string_view name) const;
  /// The path's segments after the leading "/"; a trailing "/" gives an empty last segment.
  std::vector<std::string> pathSegments() const;
};

/// Gives the next piece of a streamed answer; an empty text ends it.
using PieceSource = std::function<base::Task<std::string>()>;

struct ServerResponse {
  int status = 200;
  Headers headers;
  std::string body;
  /// When set, the body is streamed from it instead of `body`: with a Content-Length header as given, else chunked.
  PieceSource stream;

  static ServerResponse text(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
  static ServerResponse json(int status, std::string body);
};

using Handler = std::function<base::Task<ServerResponse>(ServerRequest)>;

struct HttpServerOptions {
  /// The address to bind; the IPv4 loopback address unless a caller serves a LAN.
  std::string address = "127.0.0.1";
  /// 0 picks a free port.
  int port = 0;
  /// A longer request body is refused with 413 without being kept, whether it says its length or not.
  std::size_t maxBodyBytes = 1024 * 1024;
  /// A certificate and its private key in PEM form, to serve HTTPS instead of HTTP.
  std::string tlsPem;
  /// The server's own refusals (413, 404, 405, 500) as JSON, {"error": "Not found."}, instead of plain text.
  bool jsonRefusals = false;
  /// Header fields on every answer, the server's own refusals included.
  Headers commonHeaders;
  /// When set, a request whose head and body have not all arrived this long after its first byte is cut with its
  /// connection, so that a client trickling bytes holds nothing for long. The handler's own time is not limited.
  std::optional<base::Duration> requestLimit;
};

/// Lives on the UI thread and calls its handlers there. Listening starts in the constructor and ends with `close` or
/// the server's end.
class HttpServer : public base::Object {
 public:
  /// Throws base::UserError ("Can't listen on 127.0.0.1:47812: the port is in use.") when it cannot bind.
  explicit HttpServer(HttpServerOptions options = {});
  ~HttpServer() override;

  /// Sends requests whose method is `method` (any method when empty) and whose path is `prefix` or lies below it
  /// ("/v1" takes "/v1" and "/v1/commands", not "/v10") to `handler`. The longest matching prefix wins. A path that
  /// no route takes gets 404, a path whose routes take other methods 405. A handler that throws answers 500.
  void route(std::string method, std::string prefix, Handler handler);

  int port() const { return port_; }
  /// "http://127.0.0.1:PORT" ("https://" with a certificate), without a trailing slash.
  std::string baseUrl() const;
  /// The libsoup server, for stand-ins that take web sockets on the same port beside the routes.
  _SoupServer* soupServer() const { return server_.get(); }
  /// How many requests have arrived (also refused ones).
  std::size_t requestCount() const { return requestCount_; }

  /// Stops listening and cuts every open connection; answers still being made are dropped.
  void close();

  struct Route {
    std::string method;
    std::string prefix;
    Handler handler;
    bool takes(std::string_view asked) const { return method.empty() || method == asked; }
  };

 private:
  friend struct HttpServerGlue;

  HttpServerOptions options_;
  std::shared_ptr<_SoupServer> server_;
  std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
  std::vector<Route> routes_;
  int port_ = 0;
  std::size_t requestCount_ = 0;
};

/// The port `server` listens on (its first listener's), or 0 while it listens on none.
int listeningPort(_SoupServer* server);

}  // namespace net
