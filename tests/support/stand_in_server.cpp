/*
 * Wraps an HTTP server whose routes each log the request first and then answer it from a fixed
 * response, a function, a byte string or not at all. The route functions capture the shared
 * request log and the shared list of unanswered requests rather than the object itself. Most of
 * the kinds of answer are built on the computed `answer`, while `answerLater` and `hang` set up
 * their own routes.
 */
#include "support/stand_in_server.hpp"

#include <fmt/format.h>

#include "base/async.hpp"
#include "net/ranged_response.hpp"

namespace support {
namespace {

base::Task<net::ServerResponse> ready(net::ServerResponse response) {
  base::Completer<net::ServerResponse> done;
  // The task is taken before the completer is moved on, and it is already complete when the caller
  // gets it.
  auto task = done.task();
  done.complete(std::move(response));
  return task;
}

/// Gap between the pieces of a paced answer.
constexpr auto kPieceGap = std::chrono::milliseconds(20);

// Gives the next part of the bytes and moves `at` on. With 10 bytes and a piece of 4, the calls
// give 4, 4 and 2 bytes, then empty strings; with a piece of 0, the first call gives everything.
base::Task<std::string> nextPiece(std::shared_ptr<const std::string> bytes, std::shared_ptr<std::size_t> at,
                                  std::size_t piece) {
  // The first piece goes out without a wait.
  if (piece > 0 && *at > 0) co_await base::sleepFor(kPieceGap);
  const std::size_t size = piece > 0 ? piece : bytes->size();
  std::string out = bytes->substr(std::min(*at, bytes->size()), size);
  *at += out.size();
  co_return out;
}

}  // namespace

StandInServer::StandInServer(net::HttpServerOptions options)
    : server_(base::make<net::HttpServer>(std::move(options))),
      requests_(std::make_shared<std::vector<net::ServerRequest>>()),
      hung_(std::make_shared<std::vector<base::Completer<net::ServerResponse>>>()) {}

StandInServer::~StandInServer() {
  server_->close();
  // The route made by `hang` shares this list, so it is emptied here instead of lasting as long as
  // the route does.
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
    // Logged before `make` runs, so the log already holds the request while its answer is being
    // worked out.
    requests->push_back(request);
    return ready(make(request));
  });
}

void StandInServer::answerLater(std::string prefix,
                                std::function<base::Task<net::ServerResponse>(net::ServerRequest)> make) {
  server_->route("", std::move(prefix), [requests = requests_, make](net::ServerRequest request) {
    requests->push_back(request);
    return make(std::move(request));
  });
}

void StandInServer::serveBytes(std::string prefix, std::string bytes, std::string contentType) {
  answer(std::move(prefix), [bytes, contentType](const net::ServerRequest& request) {
    return net::rangedResponse(request, bytes, contentType);
  });
}

void StandInServer::serveUnranged(std::string prefix, std::string bytes, std::string contentType, Unranged how) {
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  answer(std::move(prefix), [shared, contentType, how](const net::ServerRequest&) {
    net::ServerResponse response;
    response.headers = {{"Content-Type", contentType}};
    if (how.withLength) response.headers.set("Content-Length", fmt::format("{}", shared->size()));
    // Each request gets its own position, so every answer starts at the first byte, while the
    // bytes themselves are shared.
    auto at = std::make_shared<std::size_t>(0);
    response.stream = [shared, at, piece = how.piece] { return nextPiece(shared, at, piece); };
    return response;
  });
}

void StandInServer::hang(std::string prefix) {
  server_->route("", std::move(prefix), [requests = requests_, hung = hung_](net::ServerRequest request) {
    requests->push_back(std::move(request));
    // Keeping the completer in the list holds the request open; nothing completes it.
    hung->emplace_back();
    return hung->back().task();
  });
}

}  // namespace support
