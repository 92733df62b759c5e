// The remote-control API as values: which token a request presents and whether it matches, which route a method and
// path ask for, and the answer (status, JSON body and the command to run) for a request. No sockets here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace remote {

/// The remote control is switched off.
struct RemoteOff {
  friend bool operator==(const RemoteOff&, const RemoteOff&) = default;
};
/// Listening on 127.0.0.1 at the port.
struct RemoteListening {
  int port = 0;
  friend bool operator==(const RemoteListening&, const RemoteListening&) = default;
};
/// Switching on at the port failed: it is in use or not allowed, or the secret service could not give the token.
struct RemoteFailed {
  int port = 0;
  /// The port was never tried: a locked secret service may hold the token the user's devices know.
  bool noToken = false;
  friend bool operator==(const RemoteFailed&, const RemoteFailed&) = default;
};
using RemoteStatus = std::variant<RemoteOff, RemoteListening, RemoteFailed>;

/// One entry of the list the API gives out.
struct RemoteCommand {
  std::string id;
  std::string label;
  std::string group;
  bool enabled = false;
  friend bool operator==(const RemoteCommand&, const RemoteCommand&) = default;
};

struct RemoteList {
  friend bool operator==(const RemoteList&, const RemoteList&) = default;
};
struct RemoteRun {
  std::string id;
  friend bool operator==(const RemoteRun&, const RemoteRun&) = default;
};
/// A known path asked with a method it does not take.
struct RemoteWrongMethod {
  friend bool operator==(const RemoteWrongMethod&, const RemoteWrongMethod&) = default;
};
struct RemoteUnknown {
  friend bool operator==(const RemoteUnknown&, const RemoteUnknown&) = default;
};
using RemoteRoute = std::variant<RemoteList, RemoteRun, RemoteWrongMethod, RemoteUnknown>;

/// What the server writes back, and the command to run once it has.
struct RemoteAnswer {
  int status = 200;
  /// JSON text.
  std::string body;
  std::optional<std::string> run;
};

/// The header a client may carry its token in.
inline constexpr std::string_view kTokenHeader = "x-kestrune-token";
/// Bytes of randomness in a token (it is written as twice as many hex digits).
inline constexpr std::size_t kTokenBytes = 24;

/// A fresh token: 48 lower-case hex digits from the system's secure random source.
std::string makeToken();

/// The token a request presents: the token header when not empty, else an "Authorization: Bearer …" value (any
/// case, any white space), else the "token" query value, else empty.
std::string tokenOf(const std::optional<std::string>& authorization, const std::optional<std::string>& tokenHeader,
                    const std::optional<std::string>& tokenQuery);

/// Whether the presented token is the expected one, in time that does not depend on where they differ. An empty
/// expected token matches nothing.
bool tokenMatches(std::string_view presented, std::string_view expected);

/// The route of a method and the path's decoded segments ("v1", "commands", id, "run").
RemoteRoute routeOf(std::string_view method, const std::vector<std::string>& segments);

/// The answer to one request, decided in order: web page, token, method, path, then the command itself.
RemoteAnswer remoteAnswer(const std::vector<RemoteCommand>& commands, bool hasOrigin, std::string_view method,
                          std::string_view presentedToken, const std::vector<std::string>& segments,
                          std::string_view expectedToken);

/// One line per command: its label, a tab and the URL that runs it; nothing after the last line.
std::string commandUrls(const std::vector<RemoteCommand>& commands, int port, std::string_view token);

}  // namespace remote
