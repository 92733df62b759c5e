// A KZ Server stand-in with an owner and a small catalogue, a relay of the test's own, and sources signed in to it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "backends/kzserver/kz_server_backend.hpp"
#include "base/loop.hpp"
#include "net/http_client.hpp"
#include "support/kz_stand_in.hpp"

namespace kz_source_test {

using backends::kzserver::KzLoopback;
using backends::kzserver::KzLoopbackOptions;
using backends::kzserver::KzServerBackend;

template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), std::chrono::seconds(60));
}

/// The failure's message, or "no failure".
template <class T>
std::string failureOf(base::Task<T> task) {
  try {
    await(std::move(task));
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no failure";
}

/// An address fetched by a plain client, as the player and the picture loader open it.
inline net::Response fetch(const std::string& url, std::string method = "GET", net::Headers headers = {}) {
  auto client = base::make<net::HttpClient>();
  return await(client->send({.method = std::move(method), .url = url, .headers = std::move(headers)}));
}

/// Two libraries: Alpha's "First" (Jazz, two tracks) in Music, and "Second" (Rock, one track) in Talk.
struct Catalogue {
  std::string music, talk, alpha, beta, first, second, intro, outro, elsewhere;
};

inline Catalogue fillCatalogue(support::KzStandIn& server) {
  Catalogue c;
  c.music = server.addLibrary("Music");
  c.talk = server.addLibrary("Talk");
  c.alpha = server.addArtist(c.music, "Alpha");
  c.beta = server.addArtist(c.talk, "Beta");
  c.first = server.addAlbum(c.music, "First", c.alpha, {{"genres", {"Jazz"}}, {"addedMs", 100}});
  c.second = server.addAlbum(c.talk, "Second", c.beta, {{"genres", {"Rock"}}, {"addedMs", 200}});
  c.intro = server.addTrack(c.first, "Intro", {{"index", 1}});
  c.outro = server.addTrack(c.first, "Outro", {{"index", 2}});
  c.elsewhere = server.addTrack(c.second, "Elsewhere", {{"index", 1}});
  return c;
}

class KzSourceTest : public ::testing::Test {
 protected:
  support::KzStandIn server;
  std::string token = server.addAccount("ann", "a long password", true);
  std::shared_ptr<KzLoopback> loopback = base::make<KzLoopback>(KzLoopbackOptions{.port = 0});

  /// A source for the stand-in, not loaded: with the server's key unless told otherwise.
  std::shared_ptr<KzServerBackend> source(std::optional<std::string> key = std::string("server"),
                                          std::optional<std::string> serverId = std::string("srv-1"),
                                          std::optional<std::string> withToken = std::nullopt) {
    if (key == "server") key = server.key();
    return base::make<KzServerBackend>(key, serverId, server.base(), true, withToken.value_or(token),
                                       KzServerBackend::Options{.loopback = loopback});
  }
  std::shared_ptr<KzServerBackend> loaded() {
    auto made = source();
    await(made->load());
    return made;
  }

  /// Every request that reached the stand-in at that path under "v1/", with that method.
  std::vector<net::ServerRequest> requestsTo(const std::string& method, const std::string& path) const {
    std::vector<net::ServerRequest> out;
    for (const auto& request : server.requests())
      if (request.method == method && request.path == "/v1/" + path) out.push_back(request);
    return out;
  }
};

}  // namespace kz_source_test
