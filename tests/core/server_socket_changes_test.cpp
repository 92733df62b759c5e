#include "core/server_socket_changes.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/loop.hpp"
#include "net/http_error.hpp"
#include "support/stand_in_socket_server.hpp"

using namespace std::chrono_literals;

namespace {

// Takes any message as a change; the tests that pass it never open a socket, so it only fills the
// parameter.
bool anything(const base::Json*) { return true; }

/// A connect that records when it was asked and never answers, or fails at once.
struct Attempts {
  // One entry per call of the connect, read from the clock the test moves, so the differences are
  // exact pauses.
  std::vector<base::TimePoint> at;
  // Keeps a copy of each unanswered completer, so a hanging attempt stays pending until the stream
  // gives up on it.
  std::vector<base::Completer<std::shared_ptr<net::WebSocket>>> pending;
  bool hang = false;

  core::SocketConnect connect() {
    // Captures this, so an Attempts must outlive the stream that holds its connect; the tests
    // declare it first for that.
    return [this](std::string, net::Headers) {
      at.push_back(base::now());
      base::Completer<std::shared_ptr<net::WebSocket>> answer;
      if (hang) {
        pending.push_back(answer);
      } else {
        // The task has already failed when the caller gets it, so no time passes within the
        // attempt and the gaps measure the pause alone.
        answer.fail(std::make_exception_ptr(std::runtime_error("refused")));
      }
      return answer.task();
    };
  }
};

}  // namespace

TEST(ServerSocketChanges, PausesDoubleFromTwoSeconds) {
  base::TestClock clock;
  Attempts attempts;
  auto stream = core::serverSocketChanges(anything, attempts.connect(), {}, "ws://x/socket");
  auto listening = stream->listen([] {});
  base::runUntil([&] { return attempts.at.size() == 1; });
  std::vector<long> waits;
  // The pause doubles up to 256 s; the next doubling would be 512 s, so it is held at 300 s from
  // there on.
  for (long expected : {2, 4, 8, 16, 32, 64, 128, 256, 300, 300}) {
    const auto before = attempts.at.size();
    // Stops one second short of the pause and runs what that released, so an attempt made too
    // early would be counted here.
    clock.advance(std::chrono::seconds(expected - 1));
    base::detail::runPosted();
    EXPECT_EQ(attempts.at.size(), before) << "too early after " << expected - 1 << " s";
    clock.advance(1s);
    ASSERT_TRUE(base::runUntil([&] { return attempts.at.size() == before + 1; }));
    // The first attempt is already in the list, so before is at least 1. In the first round this
    // is at[1] - at[0], which gives 2.
    waits.push_back(
        std::chrono::duration_cast<std::chrono::seconds>(attempts.at[before] - attempts.at[before - 1]).count());
  }
  EXPECT_EQ(waits, (std::vector<long>{2, 4, 8, 16, 32, 64, 128, 256, 300, 300}));
}

TEST(ServerSocketChanges, AConnectThatHangsFailsAfterTwentySecondsAndCancellingWhileWaitingEndsAtOnce) {
  base::TestClock clock;
  Attempts attempts;
  attempts.hang = true;
  int downs = 0;
  auto stream =
      core::serverSocketChanges(anything, attempts.connect(), {}, "ws://x/socket", {.onDown = [&] { ++downs; }});
  auto listening = stream->listen([] {});
  base::runUntil([&] { return attempts.at.size() == 1; });
  // An attempt has 20 s to answer: nothing is reported after 19 s, and the drop comes with the
  // next second.
  clock.advance(19s);
  base::detail::runPosted();
  EXPECT_EQ(downs, 0);
  clock.advance(1s);
  ASSERT_TRUE(base::runUntil([&] { return downs == 1; }));
  // A timeout counts as a failed attempt, so the usual first pause of 2 s follows it.
  clock.advance(2s);
  ASSERT_TRUE(base::runUntil([&] { return attempts.at.size() == 2; }));
  clock.advance(20s);
  ASSERT_TRUE(base::runUntil([&] { return downs == 2; }));
  // The stream is now in the pause after its second failure. An hour would be far more than that
  // pause, so no third attempt and no timer left show that the wait itself was cancelled.
  listening.reset();
  clock.advance(1h);
  base::detail::runPosted();
  EXPECT_EQ(attempts.at.size(), 2u);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(ServerSocketChanges, MessagesThatAreChangesSignalAndAReopenCountsAsOneWhenAsked) {
  base::TestClock clock;
  support::StandInSocketServer server;
  // Without the echo, the server returns nothing for a keep-alive, so seen holds just what the
  // test sends.
  server.setEcho(false);
  std::vector<std::string> seen;
  int changes = 0, downs = 0;
  auto isChange = [&](const base::Json* message) {
    // The message is null for a frame that is not JSON; it is noted as "none" and must be tested
    // before use.
    seen.push_back(message ? base::json::dump(*message) : "none");
    return message && message->is_object() && message->contains("change");
  };
  // Connects plainly, noting when the socket is open on this side too.
  auto opened = std::make_shared<int>(0);
  auto plain = core::plainSocketConnect(base::make<net::HttpClient>());
  auto connect = [&](std::string uri, net::Headers headers) {
    // This inner lambda captures nothing and takes all it needs as parameters. Parameters are
    // moved into the coroutine's frame, while captures would be gone with the temporary lambda
    // once the coroutine suspends.
    return [](core::SocketConnect plain, std::string uri, net::Headers headers,
              std::shared_ptr<int> opened) -> base::Task<std::shared_ptr<net::WebSocket>> {
      auto socket = co_await plain(std::move(uri), std::move(headers));
      ++*opened;
      co_return socket;
    }(plain, std::move(uri), std::move(headers), opened);
  };
  // The count rises just before the socket is handed back, so the posted work is run as well,
  // letting the stream take the socket before the test moves the clock.
  auto clientOpen = [&](int n) {
    if (!base::runUntil([&] { return *opened == n; })) return false;
    base::detail::runPosted();
    return true;
  };
  auto stream = core::serverSocketChanges(
      isChange, connect, net::Headers{{"X-Token", "secret"}}, server.url(),
      {.keepAlive = "{\"MessageType\":\"KeepAlive\"}", .onDown = [&] { ++downs; }, .reopenIsChange = true});
  auto listening = stream->listen([&] { ++changes; });
  ASSERT_TRUE(clientOpen(1));
  EXPECT_EQ(server.handshakes()[0].get("X-Token").value_or(""), "secret");
  EXPECT_EQ(changes, 0) << "the first connection is no change";
  server.sendToAll("{\"change\":1}");
  server.sendToAll("not json");
  server.sendBinaryToAll("\x01\x02");
  server.sendToAll("{\"other\":1}");
  // The text that is no JSON and the binary frame both arrive as null, so four frames give four
  // entries but a single change.
  ASSERT_TRUE(base::runUntil([&] { return seen.size() == 4; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"{\"change\":1}", "none", "none", "{\"other\":1}"}));
  EXPECT_EQ(changes, 1);

  clock.advance(20s);
  ASSERT_TRUE(base::runUntil([&] { return !server.received().empty(); }));
  EXPECT_EQ(server.received()[0], "{\"MessageType\":\"KeepAlive\"}");

  server.closeAll();
  ASSERT_TRUE(base::runUntil([&] { return downs == 1; }));
  clock.advance(2s);
  // Nothing was sent since the drop, so the step from 1 to 2 comes from the reopening itself.
  ASSERT_TRUE(base::runUntil([&] { return changes == 2; }));
  EXPECT_EQ(server.acceptedCount(), 2);

  // A quick drop again waits 4 s; a connection that lasted two minutes starts again from 2 s.
  server.closeAll();
  ASSERT_TRUE(base::runUntil([&] { return downs == 2; }));
  clock.advance(3s);
  base::detail::runPosted();
  EXPECT_EQ(server.acceptedCount(), 2);
  clock.advance(1s);
  ASSERT_TRUE(clientOpen(3));
  // The server echoes each keep-alive, which also answers for the pings while time jumps.
  server.setEcho(true);
  // Six steps of 20 s make the two minutes. Waiting for each echo keeps the clock from running
  // ahead of the socket, and an echoed keep-alive has no "change" member, so it does not signal.
  for (int i = 0; i < 6; ++i) {
    const auto before = seen.size();
    clock.advance(20s);
    ASSERT_TRUE(base::runUntil([&] { return seen.size() == before + 1; }));
  }
  server.closeAll();
  ASSERT_TRUE(base::runUntil([&] { return downs == 3; }));
  // Had the lasting connection not reset the pause, 2 s would be too short after two earlier
  // drops.
  clock.advance(2s);
  ASSERT_TRUE(clientOpen(4));

  listening.reset();
  ASSERT_TRUE(base::runUntil([&] { return server.openCount() == 0; }));
  EXPECT_EQ(downs, 3) << "closing by the listener is no drop";
}

TEST(ServerSocketChanges, ANoticeSentTheMomentTheSocketOpensIsNotLost) {
  support::StandInSocketServer server;
  server.setEcho(false);
  server.setGreeting("{\"change\":0}");
  int changes = 0;
  // The connect takes a while to hand the socket over, as one that asks its own client would.
  auto plain = core::plainSocketConnect(base::make<net::HttpClient>());
  auto slow = [plain](std::string uri, net::Headers headers) {
    return [](core::SocketConnect plain, std::string uri,
              net::Headers headers) -> base::Task<std::shared_ptr<net::WebSocket>> {
      auto socket = co_await plain(std::move(uri), std::move(headers));
      // Three turns of the loop pass between the socket opening and the stream getting it. A
      // greeting that arrives in that gap has to be held until someone reads, or the count below
      // never reaches 1.
      for (int i = 0; i < 3; ++i) co_await base::yieldToLoop();
      co_return socket;
    }(plain, std::move(uri), std::move(headers));
  };
  auto stream = core::serverSocketChanges(
      [](const base::Json* message) { return message && message->contains("change"); }, slow, {}, server.url());
  auto listening = stream->listen([&] { ++changes; });
  ASSERT_TRUE(base::runUntil([&] { return changes == 1; }));
}
