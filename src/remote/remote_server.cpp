#include "remote/remote_server.hpp"

#include "net/threaded_server.hpp"

namespace remote {

RemoteServer::RemoteServer(int port, RemoteServerCalls calls)
    : calls_(std::make_shared<const RemoteServerCalls>(std::move(calls))) {
  // Every path and method comes here: the API decides its own 404 and 405 after the token. The server's thread
  // holds the calls only weakly and uses them only in work posted to the UI thread.
  auto answer = [weak = std::weak_ptr<const RemoteServerCalls>(calls_)](net::ServerRequest request, net::Reply reply) {
    // The body has been read to its end (within the cap) and is not used.
    auto presented =
        tokenOf(request.headers.get("Authorization"), request.headers.get(kTokenHeader), request.queryValue("token"));
    net::answerOnUiThread(
        std::move(reply), [weak, presented = std::move(presented), hasOrigin = request.headers.has("Origin"),
                           method = request.method, segments = request.pathSegments()] {
          const auto calls = weak.lock();
          // Closed meanwhile: the connection is already cut and this answer goes nowhere.
          if (!calls) return net::ServerResponse::json(503, "{}");
          // The token and the commands as they are now, so that a renewed token holds from this request on.
          const auto answer = remoteAnswer(calls->commands(), hasOrigin, method, presented, segments, calls->token());
          if (answer.run) calls->run(*answer.run);
          return net::ServerResponse::json(answer.status, answer.body);
        });
  };
  std::vector<net::ThreadedRoute> routes;
  routes.push_back(net::ThreadedRoute{.prefix = "/", .handler = std::move(answer)});
  server_ = std::make_unique<net::ThreadedServer>(
      net::ThreadedServerOptions{.address = "127.0.0.1",
                                 .port = port,
                                 .name = "remote control",
                                 .maxBodyBytes = kMaxRemoteBody,
                                 .requestLimit = kRemoteRequestLimit,
                                 .jsonRefusals = true,
                                 .commonHeaders = {{"Cache-Control", "no-store"}}},
      std::move(routes));
}

RemoteServer::~RemoteServer() { close(); }

int RemoteServer::port() const { return server_->port(); }

void RemoteServer::close() {
  server_->stop();
  // Answers posted to the UI thread before the stop find no calls, and what the calls hold goes now.
  calls_.reset();
}

}  // namespace remote
