// The remote control against real clients on real sockets: curl for the API, raw connections for slow senders.
#include "remote/remote_control.hpp"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "app/secret_store.hpp"
#include "base/completer.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "commands/command_runner.hpp"
#include "net/threaded_server.hpp"
#include "remote/remote_server.hpp"
#include "state/app_settings.hpp"
#include "support/memory_keychain.hpp"
#include "support/program_run.hpp"

namespace remote {
namespace {

using namespace std::chrono_literals;

struct Curl {
  int status = 0;
  std::string body;
  std::string headers;
};

/// Runs curl with the arguments while the loop keeps serving; status 0 when it could not connect.
Curl curl(std::vector<std::string> args, const char* input = nullptr) {
  // The headers go to the error output and the status is written after the body on a line of its
  // own, so the three parts can be told apart afterwards.
  std::vector<std::string> argv = {"curl", "-s", "-D", "/dev/stderr", "-w", "\n%{http_code}", "--max-time", "20"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto run = support::runWhileServing(argv, input);
  Curl result;
  if (!run.finished) return result;
  // The body may hold newlines itself, so the cut is at the last one: "{}\n202" gives the body
  // "{}" and the status 202. Without a connection curl writes 000, which reads as 0.
  const auto cut = run.out.rfind('\n');
  result.body = run.out.substr(0, cut);
  result.status = std::stoi(run.out.substr(cut + 1));
  result.headers = run.err;
  return result;
}

/// A port nothing listens on just now.
int freePort() {
  // The probe holds the port only until the return, so the number is free but not reserved, and
  // another program could still take it before the caller does.
  net::ThreadedServer probe({}, {});
  return probe.port();
}

/// This computer's IPv4 addresses other than loopback.
std::vector<std::string> outsideAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (auto* at = list; at != nullptr; at = at->ifa_next) {
    // getifaddrs also lists interfaces without an address, so the null check has to come before
    // the family is read.
    if (at->ifa_addr == nullptr || at->ifa_addr->sa_family != AF_INET) continue;
    GSocketAddress* address = g_socket_address_new_from_native(at->ifa_addr, sizeof(sockaddr_in));
    // The inner address belongs to the socket address and is not released on its own. It must not
    // be used after the unref below.
    GInetAddress* inet = g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(address));
    if (!g_inet_address_get_is_loopback(inet)) {
      gchar* text = g_inet_address_to_string(inet);
      out.emplace_back(text);
      g_free(text);
    }
    g_object_unref(address);
  }
  freeifaddrs(list);
  return out;
}

class RemoteControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::runSync(settings->load(base::Preferences::inMemory()));
    base::OrderedMap<std::string, commands::CommandAction> actions;
    actions.insert_or_assign("playback.next", commands::CommandAction{.run = [this] { ++skipped; }});
    actions.insert_or_assign(
        "view.queue", commands::CommandAction{.run = [this] { ++queued; }, .available = [this] { return queueOpen; }});
    runner->bind(actions);
    // The task is already complete when returned, so a command that waits for the window to come
    // forward goes straight on, and the counter shows that it asked.
    runner->raise = [this] {
      ++raised;
      base::Completer<> done;
      done.complete();
      return done.task();
    };
    remote->start();
  }
  // One test disposes the remote itself, so a second dispose here must do no harm.
  void TearDown() override { remote->dispose(); }

  void turnOn(int at) {
    // The port is set before the switch, so the server starts on the wanted port straight away
    // instead of starting elsewhere and moving.
    base::runSync(settings->setRemotePort(at));
    base::runSync(settings->setRemoteOn(true));
    base::runSync(remote->settled());
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  // Works only once the remote has been turned on and has stored a token; before that, `at`
  // throws.
  std::string token() const { return keychain->secrets.at("remote.token"); }

  std::shared_ptr<state::AppSettings> settings = base::make<state::AppSettings>();
  std::shared_ptr<commands::CommandRunner> runner = std::make_shared<commands::CommandRunner>();
  std::shared_ptr<support::MemoryKeychain> keychain = std::make_shared<support::MemoryKeychain>();
  std::shared_ptr<app::SecretStore> secrets =
      base::make<app::SecretStore>(keychain, std::filesystem::temp_directory_path() / "remote-secrets.json");
  // Built from the three members above, which must stay declared before it because members are
  // initialised in that order.
  std::shared_ptr<RemoteControl> remote = base::make<RemoteControl>(settings, runner, secrets);
  int port = freePort();
  int skipped = 0;
  int queued = 0;
  int raised = 0;
  bool queueOpen = false;
};

TEST_F(RemoteControlTest, RunsCommandsOnlyForRequestsWithTheToken) {
  EXPECT_EQ(remote->status(), RemoteStatus{RemoteOff{}});
  EXPECT_EQ(remote->urls(), std::nullopt);
  turnOn(port);
  ASSERT_EQ(remote->status(), RemoteStatus{RemoteListening{port}});
  const auto t = token();
  ASSERT_EQ(t.size(), 48u);
  const std::string run = url("/v1/commands/playback.next/run");

  const auto ran = curl({"-X", "POST", "-H", "X-Kestrune-Token: " + t, url("/v1/commands/playback.next")});
  EXPECT_EQ(ran.status, 202);
  EXPECT_EQ(base::json::parse(ran.body), base::json::parse(R"({"ok": true, "id": "playback.next"})"));
  EXPECT_NE(ran.headers.find("Cache-Control: no-store"), std::string::npos) << ran.headers;
  EXPECT_NE(ran.headers.find("application/json"), std::string::npos) << ran.headers;
  // 202 says that the command was accepted, not that it has run, so the counter is awaited rather
  // than read straight after the answer.
  EXPECT_TRUE(base::runUntil([&] { return skipped == 1; }));
  EXPECT_EQ(curl({run + "?token=" + t}).status, 202);
  EXPECT_EQ(curl({"-H", "Authorization: bearer   " + t, run}).status, 202);
  EXPECT_TRUE(base::runUntil([&] { return skipped == 3; }));
  EXPECT_EQ(raised, 0) << "skipping a track leaves the window where it is";

  // Refused: no token, a wrong or longer one, a web page even with the token, a run with a GET on the id alone.
  EXPECT_EQ(curl({"-X", "POST", run}).status, 401);
  EXPECT_EQ(curl({run + "?token=" + t + "0"}).status, 401);
  // The header is looked at before the query, so a wrong token there is refused even though the
  // right one follows in the address.
  EXPECT_EQ(curl({"-H", "X-Kestrune-Token: wrong", run + "?token=" + t}).status, 401);
  const auto page = curl({"-H", "Origin: http://example.org", run + "?token=" + t});
  EXPECT_EQ(page.status, 403);
  EXPECT_EQ(base::json::parse(page.body)["error"], "Requests from web pages are refused.");
  EXPECT_EQ(curl({url("/v1/commands/playback.next?token=" + t)}).status, 405);
  EXPECT_EQ(curl({url("/elsewhere?token=" + t)}).status, 404);

  // Listed while bound; a command that cannot run now is listed as disabled and answers 409, one that no screen
  // has bound is left out and answers 404.
  const auto list = curl({url("/v1/commands?token=" + t)});
  EXPECT_EQ(base::json::parse(list.body), base::json::parse(R"({"commands": [
      {"id": "playback.next", "label": "Next track", "group": "Playback", "enabled": true},
      {"id": "view.queue", "label": "Queue", "group": "View", "enabled": false}]})"));
  EXPECT_EQ(curl({url("/v1/commands/view.queue/run?token=" + t)}).status, 409);
  EXPECT_EQ(curl({url("/v1/commands/app.settings/run?token=" + t)}).status, 404);
  queueOpen = true;
  EXPECT_EQ(curl({url("/v1/commands/view.queue/run?token=" + t)}).status, 202);
  EXPECT_TRUE(base::runUntil([&] { return queued == 1; }));
  EXPECT_EQ(raised, 1) << "the queue brings the window forward first";
  // Still the three runs from the start: none of the refused requests reached the command.
  EXPECT_EQ(skipped, 3);

  EXPECT_EQ(remote->urls(), "Next track\t" + url("/v1/commands/playback.next/run?token=" + t) + "\nQueue\t" +
                                url("/v1/commands/view.queue/run?token=" + t));
  runner->unbind({"playback.next", "view.queue"});
  EXPECT_EQ(curl({run + "?token=" + t}).status, 404);
}

TEST_F(RemoteControlTest, ANewTokenEndsTheOldOneAtOnceAndIsKept) {
  turnOn(port);
  const auto old = token();
  const std::string run = url("/v1/commands/playback.next/run?token=");
  EXPECT_EQ(curl({run + old}).status, 202);
  base::runSync(remote->renewToken());
  const auto renewed = token();
  EXPECT_NE(renewed, old);
  EXPECT_EQ(curl({run + old}).status, 401);
  EXPECT_EQ(curl({run + renewed}).status, 202);
  EXPECT_EQ(remote->status(), RemoteStatus{RemoteListening{port}}) << "the server goes on";

  // The next run of the program takes the kept token.
  remote->dispose();
  // Shares the settings and secrets of the first, which had to be disposed before this to let go
  // of the port.
  auto next = base::make<RemoteControl>(settings, runner, secrets);
  next->start();
  base::runSync(next->settled());
  EXPECT_EQ(curl({run + renewed}).status, 202);
  next->dispose();
}

TEST_F(RemoteControlTest, FollowsTheSwitchAndThePort) {
  turnOn(port);
  const auto t = token();
  const auto moved = freePort();
  base::runSync(settings->setRemotePort(moved));
  base::runSync(remote->settled());
  EXPECT_EQ(remote->status(), RemoteStatus{RemoteListening{moved}});
  // A port let go may be taken at once by another program on this computer: what matters is that ours is gone.
  EXPECT_NE(curl({url("/v1/commands?token=" + t)}).status, 200) << "the old port still answers";
  port = moved;
  EXPECT_EQ(curl({url("/v1/commands?token=" + t)}).status, 200);

  // Quick changes end in the state of the last one.
  base::spawn(settings->setRemoteOn(false));
  base::spawn(settings->setRemoteOn(true));
  base::runSync(settings->setRemoteOn(false));
  base::runSync(remote->settled());
  EXPECT_EQ(remote->status(), RemoteStatus{RemoteOff{}});
  EXPECT_NE(curl({url("/v1/commands?token=" + t)}).status, 200);
  EXPECT_EQ(remote->urls(), std::nullopt);

  // A port in use fails; picking it again does not retry, switching off and on does.
  net::ThreadedServer taken({.port = freePort()}, {});
  base::runSync(settings->setRemotePort(taken.port()));
  base::runSync(settings->setRemoteOn(true));
  base::runSync(remote->settled());
  EXPECT_EQ(remote->status(), RemoteStatus{RemoteFailed{taken.port()}});
  EXPECT_EQ(remote->urls(), std::nullopt);
  taken.stop();
  // The remote isn't given time to settle between off and on, and still the pair must count as a
  // fresh start and try the port again.
  base::runSync(settings->setRemoteOn(false));
  base::runSync(settings->setRemoteOn(true));
  base::runSync(remote->settled());
  EXPECT_EQ(remote->status(), RemoteStatus{RemoteListening{taken.port()}});
}

TEST_F(RemoteControlTest, ListensOnLoopbackOnly) {
  turnOn(port);
  const auto t = token();
  EXPECT_EQ(curl({url("/v1/commands?token=" + t)}).status, 200);
  // Status 0 means that no connection was made, so the IPv6 loopback address isn't served either.
  EXPECT_EQ(curl({"http://[::1]:" + std::to_string(port) + "/v1/commands?token=" + t}).status, 0);
  // On a computer with no other IPv4 address this loop checks nothing.
  for (const auto& address : outsideAddresses())
    EXPECT_EQ(curl({"http://" + address + ":" + std::to_string(port) + "/v1/commands?token=" + t}).status, 0)
        << address;
}

TEST(RemoteServerTest, ClosingDropsTheCallsSoThatNoAnswerMadeLaterReachesThem) {
  // What the calls hold: an answer posted to the UI thread just before the close must find none of it.
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = held;
  const int at = freePort();
  // Each request raises the count before comparing, so the first one expects "t1" and a second
  // would expect "t2". The last request below carries "t2" and would be accepted if the server
  // still answered.
  RemoteServer server(at, {.token = [held] { return "t" + std::to_string(++*held); },
                           .commands = [] { return std::vector<RemoteCommand>{}; },
                           .run = [](std::string) {}});
  // From here on the server's copy is the only owner, so the weak pointer expires exactly when the
  // calls are dropped.
  held.reset();
  EXPECT_EQ(curl({"http://127.0.0.1:" + std::to_string(at) + "/v1/commands?token=t1"}).status, 200);
  server.close();
  EXPECT_TRUE(watch.expired()) << "the calls outlived the close";
  EXPECT_EQ(curl({"http://127.0.0.1:" + std::to_string(at) + "/v1/commands?token=t2"}).status, 0);
}

TEST_F(RemoteControlTest, HugeAndEndlessBodiesAreCutWithoutBeingKept) {
  turnOn(port);
  const std::string run = url("/v1/commands/playback.next/run?token=") + token();
  // Reading /dev/zero without a stated length, curl sends a body with no end, so the server has to
  // stop by counting what arrives. The token is valid, which leaves the size as the only reason to
  // refuse.
  const auto endless = curl({"-T", "-", "-X", "POST", run}, "/dev/zero");
  EXPECT_EQ(endless.status, 413) << endless.headers;
  EXPECT_NE(endless.headers.find("Cache-Control: no-store"), std::string::npos) << endless.headers;
  // Here the stated length of 100 GB is enough to refuse the request before any of the body is
  // read.
  const auto claimed = curl({"-T", "-", "-X", "POST", "-H", "Content-Length: 100000000000", run}, "/dev/zero");
  EXPECT_EQ(claimed.status, 413) << claimed.headers;
  EXPECT_EQ(claimed.headers.find("100 Continue"), std::string::npos) << "a body that will be refused is not asked for";
  EXPECT_EQ(skipped, 0);
}

TEST_F(RemoteControlTest, ALockedSecretServiceKeepsTheRemoteOffRatherThanReplaceTheToken) {
  // Set before turning on, since that is when the token is looked up. The failure carries noToken,
  // which tells it apart from a port in use, and the keychain must stay empty: a new token written
  // here could replace one that is merely out of reach.
  keychain->locked = true;
  turnOn(port);
  EXPECT_EQ(remote->status(), (RemoteStatus{RemoteFailed{.port = port, .noToken = true}}));
  EXPECT_TRUE(keychain->secrets.empty());
}

}  // namespace
}  // namespace remote
