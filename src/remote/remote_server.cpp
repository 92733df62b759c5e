#include "remote/remote_server.hpp"

#include "base/completer.hpp"
#include "net/http_server.hpp"

namespace remote {

RemoteServer::RemoteServer(int port, RemoteServerCalls calls)
    : server_(std::make_shared<net::HttpServer>(net::HttpServerOptions{.address = "127.0.0.1",
                                                                       .port = port,
                                                                       .maxBodyBytes = kMaxRemoteBody,
                                                                       .jsonRefusals = true,
                                                                       .commonHeaders = {{"Cache-Control", "no-store"}},
                                                                       .requestLimit = kRemoteRequestLimit})) {
  // Every path and method comes here: the API decides its own 404 and 405 after the token.
  server_->route("", "/", [calls = std::move(calls)](net::ServerRequest request) {
    // The body has been read to its end (within the cap) and is not used.
    const auto presented =
        tokenOf(request.headers.get("Authorization"), request.headers.get(kTokenHeader), request.queryValue("token"));
    const auto answer = remoteAnswer(calls.commands(), request.headers.has("Origin"), request.method, presented,
                                     request.pathSegments(), calls.token());
    if (answer.run) calls.run(*answer.run);
    base::Completer<net::ServerResponse> done;
    done.complete(net::ServerResponse::json(answer.status, answer.body));
    return done.task();
  });
}

RemoteServer::~RemoteServer() { close(); }

int RemoteServer::port() const { return server_->port(); }

void RemoteServer::close() { server_->close(); }

}  // namespace remote
