#include "support/stand_in_server.hpp"

#include "net/ranged_response.hpp"

namespace support {
namespace {

base::Task<net::ServerResponse> ready(net::ServerResponse response) {
  base::Completer<net::ServerResponse> done;
  auto task = done.task();
  done.complete(std::move(response));
  return task;
}

}  // namespace

StandInServer::StandInServer(net::HttpServerOptions options)
    : server_(base::make<net::HttpServer>(std::move(options))),
      requests_(std::make_shared<std::vector<net::ServerRequest>>()),
      hung_(std::make_shared<std::vector<base::Completer<net::ServerResponse>>>()) {}

StandInServer::~StandInServer() {
  server_->close();
  hung_->clear();
}

std::string StandInServer::url(std::string_view pathAndQuery) const {
  return server_->baseUrl() + std::string(pathAndQuery);
}

void StandInServer::answer(std::string prefix, net::ServerResponse response) {
  answer(std::move(prefix), [response](const net::ServerRequest&) { return response; });
}

void StandInServer::answer(std::string prefix, std::function<net::ServerResponse(const net::ServerRequest&)> make) {
  server_->route("", std::move(prefix), [requests = requests_, make](net::ServerRequest request) {
    requests->push_back(request);
    return ready(make(request));
  });
}

void StandInServer::serveBytes(std::string prefix, std::string bytes, std::string contentType) {
  answer(std::move(prefix), [bytes, contentType](const net::ServerRequest& request) {
    return net::rangedResponse(request, bytes, contentType);
  });
}

void StandInServer::hang(std::string prefix) {
  server_->route("", std::move(prefix), [requests = requests_, hung = hung_](net::ServerRequest request) {
    requests->push_back(std::move(request));
    hung->emplace_back();
    return hung->back().task();
  });
}

}  // namespace support
