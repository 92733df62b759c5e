// The album walk behind the list of every track: its order, where it parses, how its first failure ends it, and
// the source's walk against a stand-in.
#include "backends/subsonic/album_walk.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "backends/remote/format_error.hpp"
#include "backends/subsonic/subsonic_backend.hpp"
#include "backends/subsonic/subsonic_errors.hpp"
#include "base/async.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "support/stand_in_server.hpp"

namespace {

using backends::subsonic::walkAlbums;
using base::Json;

// Large enough that the readers can't have asked for every album by the time an early one fails,
// which the failure test relies on.
constexpr int kAlbums = 200;

// The ids run from "al0" to "al199", so an album's place in the list can be read back from its id.
std::vector<kz::Album> someAlbums() {
  std::vector<kz::Album> out;
  for (int i = 0; i < kAlbums; ++i)
    out.push_back(kz::Album({.id = "al" + std::to_string(i), .title = "Album", .library = {"1", "Music"}}));
  return out;
}

// Drops the two letters "al" and reads the rest: "al17" gives 17. An id without digits there would
// make std::stoul throw.
std::size_t indexOf(const kz::Album& album) { return std::stoul(album->id.substr(2)); }

/// The album's answer, later albums answering sooner, so that answers arrive out of the albums' order.
base::Task<net::Response> answerOf(kz::Album album, std::string body) {
  // "al0" yields 200 times and "al199" once. The album and the body are parameters by value, so
  // the coroutine still owns them after each suspension.
  for (std::size_t i = indexOf(album); i < kAlbums; ++i) co_await base::yieldToLoop();
  net::Response response;
  response.status = 200;
  response.url = "http://127.0.0.1:4533/rest/getAlbum";
  response.body = std::move(body);
  co_return response;
}

/// Two tracks per album, named after the album's id in the parsed answer.
std::vector<kz::Track> twoTracks(const Json& body, const kz::Library& library) {
  // A missing id makes at() throw, so the failing case without an id needs its own check before
  // calling this.
  const auto id = body.at("id").get<std::string>();
  return {kz::Track({.id = id + "-1", .library = library}), kz::Track({.id = id + "-2", .library = library})};
}

TEST(SubsonicAlbumWalk, ParsesEachAnswerInAWorkerAndKeepsTheAlbumsOrder) {
  // runSync is called on this thread, which therefore stands for the one that must stay free of
  // parsing.
  const auto uiThread = std::this_thread::get_id();
  // Atomic, since the mapping callback may run on several threads at once.
  std::atomic<int> onUiThread = 0;
  const auto tracks = base::runSync(walkAlbums(
      someAlbums(), [](kz::Album album) { return answerOf(album, R"({"id":")" + album->id + R"("})"); },
      [&](const Json& body, const kz::Library& library) {
        if (std::this_thread::get_id() == uiThread) ++onUiThread;
        return twoTracks(body, library);
      }));
  // Counted rather than asserted inside the callback, so the check itself runs on the test's
  // thread after the walk has ended.
  EXPECT_EQ(onUiThread, 0);
  ASSERT_EQ(tracks.size(), 2u * kAlbums);
  // Each album fills two neighbouring places: index 5 is 5 / 2 = 2 and odd, so it must be "al2-2".
  // Since later albums answer sooner, collecting tracks as they arrive would fail here.
  for (std::size_t i = 0; i < tracks.size(); ++i)
    EXPECT_EQ(tracks[i]->id, "al" + std::to_string(i / 2) + (i % 2 == 0 ? "-1" : "-2"));
  // The answers don't mention a library; it has to be handed on from the album that was asked for.
  EXPECT_EQ(tracks[0]->library.id, "1");
}

TEST(SubsonicAlbumWalk, TheFirstFailingAlbumStopsTheReadersAndFailsTheWalk) {
  struct Case {
    std::string name;
    std::string body;     // of the failing album
    bool fetchFails;      // its request fails instead
    std::string failure;  // the error's message
  };
  // The walk can fail at three stages: while fetching, while parsing the body, and while mapping
  // parsed JSON to tracks. The error of each stage must come out with its message unchanged.
  const std::vector<Case> cases = {
      {"request", "", true, "unreachable"},
      {"not JSON", "<html>", false, "The server at 127.0.0.1:4533 sent an answer that isn't JSON."},
      {"mapping", R"({"broken":true})", false, "no id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fetched = 0;
    auto walk = walkAlbums(
        someAlbums(),
        [&](kz::Album album) -> base::Task<net::Response> {
          // Counted before the failure is decided, so the failing request is included.
          ++fetched;
          if (indexOf(album) != 3) return answerOf(album, R"({"id":")" + album->id + R"("})");
          // This lambda is no coroutine, so the exception leaves the call itself, before there is
          // a task to await. The walk has to handle that like a failure inside a task.
          if (c.fetchFails) throw std::runtime_error("unreachable");
          return answerOf(album, c.body);
        },
        [](const Json& body, const kz::Library& library) {
          if (!body.contains("id")) throw backends::remote::FormatError("no id");
          return twoTracks(body, library);
        });
    try {
      (void)base::runSync(std::move(walk));
      // ADD_FAILURE lets the test go on, so the count below and the remaining cases are still
      // checked.
      ADD_FAILURE() << "the walk did not fail";
    } catch (const std::exception& error) {
      EXPECT_EQ(std::string(error.what()), c.failure);
    }
    // A walk that merely kept the error and read on to the end would reach 200 here.
    EXPECT_LT(fetched, kAlbums) << "readers went on after the failure";
  }
}

/// A successful Subsonic answer with these members.
net::ServerResponse ok(const std::string& members) {
  // The members are pasted in after a comma, so the text must hold at least one; an empty one
  // would leave a trailing comma and invalid JSON.
  return net::ServerResponse::json(200, R"({"subsonic-response":{"status":"ok","version":"1.16.1",)" + members + "}}");
}

TEST(SubsonicAlbumWalk, TheSourceListsEveryTrackAlbumByAlbumAndPassesOnTheServersError) {
  support::StandInServer server;
  server.answer("/rest/ping", ok(R"("type":"stand-in")"));
  server.answer("/rest/getMusicFolders", ok(R"("musicFolders":{"musicFolder":[{"id":1,"name":"Music"}]})"));
  // Bravo is listed before Alpha, yet the tracks of "a" are expected first, so the result can't
  // simply follow the server's order.
  server.answer("/rest/getAlbumList2",
                ok(R"("albumList2":{"album":[{"id":"b","name":"Bravo"},{"id":"a","name":"Alpha"}]})"));
  // The handler below reads this by reference, so the same server can answer the first walk well
  // and fail album "b" in the second.
  bool gone = false;
  server.answer("/rest/getAlbum", [&](const net::ServerRequest& request) {
    const auto id = request.queryValue("id").value_or("");
    // Subsonic reports such an error inside an answer of status 200, so the HTTP status alone
    // doesn't show it.
    if (gone && id == "b")
      return net::ServerResponse::json(
          200, R"({"subsonic-response":{"status":"failed","error":{"code":70,"message":"Album not found"}}})");
    // The song ids are the album's id with 1 or 2 added, as in "b1" and "b2", so each track tells
    // which album it came from.
    return ok(R"("album":{"id":")" + id + R"(","song":[{"id":")" + id + R"(1","title":"One"},{"id":")" + id +
              R"(2","title":"Two"}]})");
  });
  const auto source =
      base::make<backends::subsonic::SubsonicBackend>(*base::Uri::parse(server.url("/")), "alice", "pw", std::nullopt);
  // The source is loaded before its tracks are asked for.
  base::runSync(source->load());
  std::vector<std::string> ids;
  for (const auto& track : base::runSync(source->tracks(std::nullopt))) ids.push_back(track->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a1", "a2", "b1", "b2"}));

  gone = true;
  try {
    (void)base::runSync(source->tracks(std::nullopt));
    ADD_FAILURE() << "the walk did not fail";
  } catch (const backends::subsonic::SubsonicException& error) {
    // The server's own code must get through the walk, not just the fact that it failed.
    EXPECT_EQ(error.code(), 70);
  }
}

}  // namespace
