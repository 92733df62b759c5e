// Private to net: the pieces of serving over libsoup that both servers share (the one on the UI loop and the one on
// a thread of its own): routing, the server's own refusals, reading a request, writing a head, cutting a body that
// is too long, and binding. Each runs on the thread whose context serves the connection. Never included from a
// public header of net.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/http_server.hpp"
#include "net/soup_glue.hpp"

namespace net::parts {

/// The server's own refusals (400, 404, 405, 413, 500), as plain text or as {"error": text}.
ServerResponse refusal(bool json, int status, std::string_view text);
inline constexpr std::string_view kTooLarge = "The request body is too large.";
inline constexpr std::string_view kFailed = "The server failed to answer.";

/// Answers a request that no route takes: 404 for an unknown path, 405 for a method its routes do not take.
void refuseUnrouted(SoupServerMessage* message, int status, bool json, const Headers& common);

/// Sets a whole answer (status, the common headers, the answer's own and its body) on a message; the body is taken
/// over, not copied.
void setWhole(SoupServerMessage* message, ServerResponse response, const Headers& common);

/// Writes the status and headers of an answer whose body follows in pieces: with its Content-Length when it gives
/// one, else chunked. Written pieces are not kept, so a long body costs one piece at a time.
void setStreamedHead(SoupServerMessage* message, const ServerResponse& response, const Headers& common);

/// The request as handlers see it, with `body` as its body and `path` as its decoded path (`decodedPath`).
ServerRequest requestOf(SoupServerMessage* message, std::string path, std::string body);

/// The servers keep the paths libsoup gives them raw, so that handlers can have them as sent; this decodes one
/// for routing and `ServerRequest::path`. None for escapes that do not decode (or decode to a NUL) and for a path
/// whose decoding makes a ".." segment ("/a/%2E%2E/b"), which are refused with 400 as libsoup would.
std::optional<std::string> decodedPath(const char* raw);
inline constexpr std::string_view kBadPath = "The request's path is not valid.";

/// The length a request says its body has, also when it is sent in chunks (which take precedence).
std::optional<std::uint64_t> declaredLength(SoupMessageHeaders* headers);

class Lingering;

/// The refusals whose connections are still being read to their end; a server on a thread of its own ends them
/// when it stops. Each lingering end leaves the set when it is over.
struct LingeringSet {
  std::set<Lingering*> live;
  /// Stops reading from each at once; they leave the set as their reads come back.
  void cancelAll();
};

/// Takes the connection over from libsoup, answers 413 and ends it, reading no more of the body: for a body that
/// says it is too long, before anything of it is asked for (no "100 Continue"), and for one that runs past the cap
/// without having said its length, which may never end and which libsoup would read to its end.
void cutTooLarge(SoupServerMessage* message, bool json, const Headers& common, LingeringSet* set = nullptr);

/// Whether `path` is `prefix` or lies below it ("/v1" takes "/v1" and "/v1/x", not "/v10"); "" and "/" take all.
bool underPrefix(std::string_view path, std::string_view prefix);

/// The route for a method and path among routes with `method` (empty for any) and `prefix` members: the longest
/// matching prefix whose method fits, else the status to answer (404 for an unknown path, 405 for a known one).
template <class Route>
std::variant<const Route*, int> findRoute(const std::vector<Route>& routes, std::string_view method,
                                          std::string_view path) {
  const Route* best = nullptr;
  bool pathKnown = false;
  for (const auto& route : routes) {
    if (!underPrefix(path, route.prefix)) continue;
    pathKnown = true;
    if (!route.takes(method)) continue;
    if (best == nullptr || route.prefix.size() > best->prefix.size()) best = &route;
  }
  if (best != nullptr) return best;
  return pathKnown ? 405 : 404;
}

/// Starts `server` listening on address:port (0 picks a free port) and answers the port it got. Throws
/// base::UserError ("Can't listen on 127.0.0.1:47812: the port is in use.") when it cannot.
int listen(SoupServer* server, const std::string& address, int port, bool tls);

/// `count` listening sockets on one address:port (0 picks a free port), among which the kernel shares the incoming
/// connections, for as many servers on threads of their own; the port is first bound alone, so that one in use by
/// anyone (another copy of the program too) fails as `listen` does. The caller owns the sockets.
std::vector<GSocket*> listenShared(const std::string& address, int port, int count);
/// Starts `server` listening on `socket`, bound and listening already; an error names `where` (`hostPortOf`).
void listenOn(SoupServer* server, GSocket* socket, bool tls, const std::string& where);
/// "127.0.0.1:47812", "[::1]:47812": an address and port as a URL and the errors of listening name them.
std::string hostPortOf(const std::string& address, int port);

/// For tests of a slow disk, which they cannot have: while `before` is set, every read of a file that `serveFile`
/// serves counts as one that would wait for the disk, and `before` runs on the worker thread before the read.
/// An empty function ends it.
void setSlowFileReads(std::function<void()> before);

/// "http://ADDRESS:PORT", with an IPv6 address in brackets.
std::string baseUrlOf(std::string_view scheme, const std::string& address, int port);

}  // namespace net::parts
