// Feeds arbitrary bytes as a request head to the remote-control API, as its server reads a request: the token it
// presents by header, bearer or query, whether a web page sent it, and the answer for its method and path.
#include "net/fuzz/request_input.hpp"
#include "remote/remote_api.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto request = fuzzing::requestOf(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!request) return 0;
  static const std::vector<remote::RemoteCommand> commands{{"play-pause", "Play or pause", "Playback", true},
                                                           {"next", "Next track", "Playback", false}};
  static const std::string expected(48, 'a');
  const auto presented = remote::tokenOf(request->headers.get("Authorization"),
                                         request->headers.get(remote::kTokenHeader), request->queryValue("token"));
  remote::remoteAnswer(commands, request->headers.has("Origin"), request->method, presented, request->pathSegments(),
                       expected);
  remote::routeOf(request->method, request->pathSegments());
  return 0;
}
