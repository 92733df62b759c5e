/*
 * Checks the rules of the remote-control API as plain function calls, with no server or socket. A
 * request's token is first picked from the places that may carry it, its method and path segments
 * are turned into a route, and remoteAnswer joins both with the command list into a status, a JSON
 * body and, when accepted, the command to run. The tests are mostly tables with a row for each
 * case, and the order of the refusals is part of what they fix.
 */
#include "remote/remote_api.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"

namespace remote {
namespace {

using Segments = std::vector<std::string>;
using Text = std::optional<std::string>;

TEST(RemoteApi, TheTokenComesFromTheHeaderThenBearerThenQuery) {
  struct Case {
    Text authorization, header, query;
    std::string presented;
  };
  // An empty header counts as absent, so the second row falls through to the bearer token. The
  // scheme matches in any case and the blanks after it are skipped, but a blank inside the token
  // stays: "abc def". Another scheme, or none set apart by a blank, yields nothing and leaves the
  // query to decide.
  const Case cases[] = {
      {"Bearer abc", "hdr", "q", "hdr"},
      {"Bearer abc", "", "q", "abc"},
      {"bEaReR \t  abc def", std::nullopt, "q", "abc def"},
      {"Basic abc", std::nullopt, "q", "q"},
      {"Bearerabc", std::nullopt, std::nullopt, ""},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenOf(c.authorization, c.header, c.query), c.presented);

  const auto token = makeToken();
  EXPECT_EQ(token.size(), 48u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(makeToken(), token);
  EXPECT_TRUE(tokenMatches(token, token));
  EXPECT_FALSE(tokenMatches(token + "0", token));
  EXPECT_FALSE(tokenMatches(token.substr(0, 47), token));
  // Two empty strings are equal and still don't match, so a request without a token can't pass
  // where the expected one is empty.
  EXPECT_FALSE(tokenMatches("", ""));
}

TEST(RemoteApi, RoutesByDecodedSegments) {
  struct Case {
    std::string method;
    Segments segments;
    RemoteRoute route;
  };
  // A POST may run a command by its id alone, but a GET needs the closing "run". Segments compare
  // by exact case, an empty id still routes as a run, and an extra empty segment at the end makes
  // the path unknown.
  const Case cases[] = {
      {"GET", {"v1", "commands"}, RemoteList{}},
      {"POST", {"v1", "commands"}, RemoteWrongMethod{}},
      {"POST", {"v1", "commands", "playback.next"}, RemoteRun{"playback.next"}},
      {"GET", {"v1", "commands", "playback.next"}, RemoteWrongMethod{}},
      {"GET", {"v1", "commands", "playback.next", "run"}, RemoteRun{"playback.next"}},
      {"POST", {"v1", "commands", "playback.next", "run"}, RemoteRun{"playback.next"}},
      {"PUT", {"v1", "commands", "playback.next", "run"}, RemoteWrongMethod{}},
      {"POST", {"v1", "commands", ""}, RemoteRun{""}},
      {"GET", {"v1", "commands", "x", "Run"}, RemoteUnknown{}},
      {"GET", {"v1", "commands", "x", "run", ""}, RemoteUnknown{}},
      {"GET", {"V1", "commands"}, RemoteUnknown{}},
      {"GET", {"v1"}, RemoteUnknown{}},
  };
  for (const auto& c : cases) EXPECT_EQ(routeOf(c.method, c.segments), c.route) << c.method << " " << c.segments.size();
}

TEST(RemoteApi, AnswersInTheirOrder) {
  const std::vector<RemoteCommand> commands = {{"playback.next", "Next track", "Playback", true},
                                               {"view.queue", "Queue", "View", false}};
  const std::string token = "t0k";
  const Segments next = {"v1", "commands", "playback.next"};
  struct Case {
    bool origin;
    std::string method;
    std::string presented;
    Segments segments;
    int status;
    std::string body;
  };
  // Each row passes the checks before the one it fails: origin, token, route, known command,
  // available command. The DELETE to "nowhere" therefore gets 401 and not 404, so without the
  // token a caller doesn't learn which paths exist.
  const Case cases[] = {
      {true, "POST", token, next, 403, R"({"error":"Requests from web pages are refused."})"},
      {false, "POST", "", next, 401, R"({"error":"A valid token is required."})"},
      {false, "DELETE", "t0k!", {"nowhere"}, 401, R"({"error":"A valid token is required."})"},
      {false, "GET", token, next, 405, R"({"error":"Method not allowed."})"},
      {false, "GET", token, {"v2"}, 404, R"({"error":"Not found."})"},
      {false, "POST", token, {"v1", "commands", "app.settings"}, 404, R"({"error":"No command \"app.settings\"."})"},
      {false,
       "POST",
       token,
       {"v1", "commands", "view.queue"},
       409,
       R"({"error":"\"Queue\" is not available right now."})"},
      {false, "POST", token, next, 202, R"({"ok":true,"id":"playback.next"})"},
  };
  for (const auto& c : cases) {
    const auto answer = remoteAnswer(commands, c.origin, c.method, c.presented, c.segments, token);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.run.has_value(), c.status == 202);
  }
  const auto list = remoteAnswer(commands, false, "GET", token, {"v1", "commands"}, token);
  EXPECT_EQ(list.status, 200);
  // Both sides are parsed, so spacing in the body doesn't matter.
  EXPECT_EQ(base::json::parse(list.body), base::json::parse(R"({"commands": [
              {"id": "playback.next", "label": "Next track", "group": "Playback", "enabled": true},
              {"id": "view.queue", "label": "Queue", "group": "View", "enabled": false}]})"));

  // Commands that can't run now get an address too, as "Queue" does here. Lines are joined by
  // newlines with none at the end, so an empty list gives an empty string.
  EXPECT_EQ(commandUrls(commands, 47812, "abc"),
            "Next track\thttp://127.0.0.1:47812/v1/commands/playback.next/run?token=abc\n"
            "Queue\thttp://127.0.0.1:47812/v1/commands/view.queue/run?token=abc");
  EXPECT_EQ(commandUrls({}, 47812, "abc"), "");
}

}  // namespace
}  // namespace remote
