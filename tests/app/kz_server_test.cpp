// The KZ Server through the real application state, against the stand-in over HTTPS: connecting with a code,
// renewed tokens and learnt keys kept in the secret, signing out, and the turned-off items kept in step through the
// home server between two devices.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/kz_home.hpp"
#include "app/server_connections.hpp"
#include "backends/kzserver/kz_error.hpp"
#include "backends/kzserver/kz_server_backend.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "base/uri.hpp"
#include "support/app_state_fixture.hpp"
#include "support/kz_stand_in.hpp"
#include "support/memory_keychain.hpp"

namespace app {
namespace {

using support::await;
using support::KzStandIn;

// The tests compare this with what the state reports, character for character, so a change of the
// program's wording has to be made here too.
constexpr const char* kKeyChanged =
    "This isn't the KZ Server this app knows at that address: its key has changed. If the server was set up again, "
    "take it out here and add it again.";

/// One running copy of the program's sources: its preferences, secrets, application state, turned-off store and
/// home server.
struct Device {
  // Two devices of one test may share this store and the secrets: a second start over them reads
  // what the first one left, which is how the tests play a restart.
  std::shared_ptr<base::Preferences> preferences;
  std::shared_ptr<SecretStore> secrets;
  std::shared_ptr<AppState> state;
  std::shared_ptr<state::TurnedOff> turnedOff;
  std::shared_ptr<KzHome> home;
  // The listener behind this subscription holds a bare pointer to the state, so it has to be let
  // go before the state is.
  base::Subscription rebinding;

  // Works from the outside in: the home server first, since it was started on the state and the
  // turned-off store, then the listener, then the state itself. The pointers stay set, so a device
  // stopped by its test is disposed a second time by TearDown, and both dispose() calls have to
  // bear that.
  void stop() {
    if (home) home->dispose();
    rebinding = base::Subscription();
    if (state) state->dispose();
  }
};

class KzServerAppTest : public support::AppStateFixture {
 protected:
  // The keyring is made once for a whole suite, not for each test. KzTurnedOffTest inherits this
  // pair, so its suite makes and deletes a keyring of its own.
  static void SetUpTestSuite() { keyring_ = new support::PrivateKeyring; }
  static void TearDownTestSuite() {
    delete keyring_;
    keyring_ = nullptr;
  }

  void TearDown() override {
    for (auto& device : devices_) device->stop();
  }

  /// A device over the given preferences and secrets (this test's own when none), opened, with its home chosen.
  Device& start(std::shared_ptr<base::Preferences> preferences = nullptr,
                std::shared_ptr<SecretStore> secrets = nullptr) {
    auto device = std::make_unique<Device>();
    device->preferences = preferences ? preferences : preferences_;
    device->secrets = secrets ? secrets : secrets_;
    auto settings = base::make<state::AppSettings>();
    await(settings->load(device->preferences));
    device->state = base::make<AppState>(AppState::Services{.settings = settings,
                                                            .secrets = device->secrets,
                                                            .combined = core::CombinedBackend::make(),
                                                            .notices = base::make<state::Notices>(),
                                                            .dataFolder = (folder_ / "data").string()});
    device->turnedOff = base::make<state::TurnedOff>(device->preferences);
    // As the start does: the turned-off store follows the sources the library is composed of.
    device->rebinding = device->state->listen(
        [off = device->turnedOff, state = device->state.get()] { off->useBackend(*state->combined(), false); });
    // The home and the listener above are in place before init() opens the saved servers, so they
    // take part in that opening. Tests look at home->running() straight after start() returns,
    // without waiting.
    device->home = KzHome::start(device->state, device->turnedOff, device->preferences);
    await(device->state->init());
    devices_.push_back(std::move(device));
    return *devices_.back();
  }

  // Gives nullopt when the store has no such secret. The tests that dereference the result at once
  // rely on the secret having been saved before.
  std::optional<base::Json> secretOf(SecretStore& secrets, const std::string& key) {
    auto text = await(secrets.read(key));
    if (!text) return std::nullopt;
    return base::json::parse(*text);
  }

  /// Saves a KZ Server as an earlier run left it, with the secret given.
  void saveServer(const KzStandIn& server, const base::Json& secret) {
    await(preferences_->set("servers", fmt::format(R"([{{"id":"kzserver:127.0.0.1:{0}","kind":"kzserver",)"
                                                   R"("tag":"s","name":"","url":"127.0.0.1:{0}"}}])",
                                                   server.port())));
    // The tag s of the entry names its secret, server.s. Entry and secret both have to be there
    // before start(), which opens the servers from them.
    await(secrets_->set("server.s", base::json::dump(secret)));
  }

  // Held by pointer so that the reference start() returns stays good when a later start makes the
  // vector grow; some tests use two devices side by side.
  std::vector<std::unique_ptr<Device>> devices_;
};

// Keeps the loop running until the condition holds, and gives false after 20 seconds without it.
// The condition is asked many times over, so it should only look at things.
bool waitFor(const std::function<bool()>& done) { return base::runUntil(done, std::chrono::seconds(20)); }

// Builds the key under which the server keeps an item: source, kind and id, escaped and joined by
// "~". The kind has to be a name ItemKind knows, as the lookup is dereferenced unchecked.
std::string itemKeyOf(const std::string& sourceId, const std::string& kind, const std::string& id) {
  return KzTurnedOffSync::itemKey(
      state::OffChange{.id = id, .kind = *kz::enumNamed<kz::ItemKind>(kind), .source = sourceId});
}

// Follows one entry through its life: made with a setup code, refused as a duplicate, given a
// renewed token, renamed, and opened again by a second start over the same preferences and
// secrets.
TEST_F(KzServerAppTest, ASetupCodeMakesTheOwnerAndTheServerIsKeptWithItsKeyAndRenewedTokens) {
  KzStandIn server;
  server.state().setUp = false;
  const auto music = server.addLibrary("Music");
  server.addAlbum(music, "Night", server.addArtist(music, "Cy"));
  auto& device = start();
  auto& connections = device.state->connections();

  // An empty address fails while it is read, so the answer is an error text and no door is opened.
  EXPECT_EQ(connections.kzServerDoor("", std::nullopt).error, "That does not look like a server address.");
  auto door = connections.kzServerDoor(server.base(), std::nullopt);
  ASSERT_TRUE(door.door);
  const auto owner = await(door.door->setUp("abcd-efgh-jklm", "ann", "a long password"));
  // The spaces around the token check that it is trimmed: the secret compared below holds it
  // without them. The key the door met is handed on, so the entry is tied to the very server that
  // made the owner.
  await(connections.connectKzServer(server.base(), "  " + owner.token + "  ", nullptr, door.door->key()->key()));
  door.door->close();

  EXPECT_EQ(device.state->error(), std::nullopt);
  ASSERT_EQ(device.state->servers().size(), 1u);
  auto source = device.state->servers()[0];
  EXPECT_EQ(source->saved.kind, "kzserver");
  // The id comes from the address and port, the source id below from the server's key.
  EXPECT_EQ(source->saved.id, fmt::format("kzserver:127.0.0.1:{}", server.port()));
  EXPECT_EQ(source->saved.sourceId, "kzserver:" + server.key());
  EXPECT_EQ(source->saved.user, "ann");
  EXPECT_EQ(secretOf(*secrets_, "server.s"), (base::Json{{"key", server.key()}, {"token", owner.token}}));

  // The same server again, while it is connected, is refused.
  await(connections.connectKzServer(server.base(), owner.token));
  EXPECT_EQ(device.state->addError(), "Home Music is already in your collection.");

  // A token the server renews is what the secret holds from then on, its key kept.
  server.state().renewTo = "renewed-token-0001";
  ASSERT_EQ(await(device.state->library()->albums(std::nullopt)).size(), 1u);
  EXPECT_TRUE(waitFor([&] { return (*secretOf(*secrets_, "server.s"))["token"] == "renewed-token-0001"; }));
  EXPECT_EQ((*secretOf(*secrets_, "server.s"))["key"], server.key());

  EXPECT_EQ(await(connections.renameKzAccount(source, "Ann B")), std::nullopt);
  EXPECT_EQ(source->saved.user, "Ann B");

  // The next start opens it with the renewed token.
  device.stop();
  auto& again = start();
  ASSERT_EQ(again.state->servers().size(), 1u);
  EXPECT_TRUE(again.state->servers()[0]->backend());
  EXPECT_EQ(again.state->servers()[0]->saved.user, "Ann B");
}

TEST_F(KzServerAppTest, AKeyLearntOnOpeningIsKeptAndAnotherServerAtThatAddressGetsNoSecret) {
  auto server = std::make_unique<KzStandIn>();
  const auto token = server->addAccount("ann", "a long password", true);
  const auto port = server->port();
  const auto key = server->key();
  // The secret has a token but no key, as if saved before the key was known. Opening the server
  // has to add the key, which the comparison after the start checks.
  saveServer(*server, base::Json{{"token", token}});
  auto& first = start();
  ASSERT_TRUE(first.state->servers()[0]->backend());
  EXPECT_EQ(secretOf(*secrets_, "server.s"), (base::Json{{"key", key}, {"token", token}}));
  first.stop();

  // Another server answers there now, one that would take the token.
  server.reset();
  // Takes over the port but is given no certificate, so it comes up with a key of its own. Compare
  // the test of a server that goes away, which passes the old certificate on to remain the same
  // server.
  KzStandIn other(KzStandIn::Options{.port = port});
  other.state().accounts["ann"] = {"a long password", true};
  other.state().tokens[token] = "ann";
  auto& second = start();
  ASSERT_EQ(second.state->servers().size(), 1u);
  EXPECT_FALSE(second.state->servers()[0]->backend());
  EXPECT_EQ(second.state->servers()[0]->error(), kKeyChanged);
  // A changed key is an error of its own kind: the entry must not look signed out, which would
  // invite the user to sign in to the other server.
  EXPECT_FALSE(second.state->servers()[0]->signedOut);

  // A plain add at the offline entry's address keeps that entry and its key: nothing reaches the other server.
  await(second.state->connections().connectKzServer(fmt::format("127.0.0.1:{}", port), token));
  // The message may arrive as the state's error or as the error of adding; the first one that is
  // set is compared.
  EXPECT_EQ(second.state->error().value_or(second.state->addError().value_or("")), kKeyChanged);
  auto door = second.state->connections().kzServerDoor(fmt::format("127.0.0.1:{}", port), std::nullopt);
  ASSERT_TRUE(door.door);
  // The door is asked for without naming a key, yet the one kept for this address still holds, so
  // the password is refused before it is sent.
  EXPECT_THROW(await(door.door->signIn("ann", "a long password")), backends::kzserver::KzServerException);
  door.door->close();
  // The heart of the test: the start, the plain add and the sign-in together have sent no request,
  // so neither token nor password got out.
  EXPECT_TRUE(other.requests().empty());
  EXPECT_EQ((*secretOf(*secrets_, "server.s"))["key"], key);
}

TEST_F(KzServerAppTest, ASignedOutServerStaysListedSignedOutUntilItIsSignedInAgain) {
  KzStandIn server;
  const auto token = server.addAccount("ann", "a long password", true);
  // The key is right and the token unknown, so the server passes as the known one and it is the
  // token that is turned down.
  saveServer(server, base::Json{{"token", "not-a-token"}, {"key", server.key()}});
  auto& device = start();
  auto source = device.state->servers()[0];
  // A token the server no longer takes is a sign-out, not a failure to retry.
  EXPECT_EQ(source->error(), "Signed out.");
  EXPECT_TRUE(source->signedOut);

  // Passing the source signs in to that entry in place. Without it this would be a plain add; the
  // count below shows that no second entry appears.
  await(device.state->connections().connectKzServer(server.base(), token, source));
  ASSERT_TRUE(source->backend());
  EXPECT_FALSE(source->signedOut);
  EXPECT_EQ(device.state->servers().size(), 1u);

  // nullopt means it went well. The session ends on the server and the secret is deleted, while
  // the entry stays, so the next start finds a server without a token and lists it as signed out.
  EXPECT_EQ(await(device.state->connections().signOutKzServer(source)), std::nullopt);
  EXPECT_FALSE(server.state().tokens.contains(token));
  EXPECT_FALSE(source->backend());
  EXPECT_TRUE(source->signedOut);
  EXPECT_EQ(source->error(), "Signed out.");
  EXPECT_EQ(device.state->servers().size(), 1u);
  EXPECT_EQ(await(secrets_->read("server.s")), std::nullopt);

  device.stop();
  auto& again = start();
  ASSERT_EQ(again.state->servers().size(), 1u);
  EXPECT_EQ(again.state->servers()[0]->error(), "Signed out.");
  EXPECT_TRUE(again.state->servers()[0]->signedOut);
}

TEST_F(KzServerAppTest, ASignInAgainEndsTheOldSessionOnlyForAnotherTokenAndRemovingEndsTheLast) {
  KzStandIn server;
  const auto ann = server.addAccount("ann", "a long password", true);
  const auto bo = server.addAccount("bo", "another password");
  auto& device = start();
  auto& connections = device.state->connections();
  await(connections.connectKzServer(server.base(), ann, nullptr, server.key()));
  ASSERT_EQ(device.state->servers().size(), 1u);
  auto source = device.state->servers()[0];

  // The same token again: ending the "old" session here would end the one just put to use.
  await(connections.connectKzServer(server.base(), ann, source));
  ASSERT_TRUE(source->backend());
  EXPECT_TRUE(server.state().tokens.contains(ann));

  await(connections.connectKzServer(server.base(), bo, source));
  ASSERT_EQ(device.state->servers().size(), 1u);
  EXPECT_EQ(source->saved.user, "bo");
  // The old session is ended in the background once the new token has taken over, so the connect
  // call may return before the server has dropped it.
  EXPECT_TRUE(waitFor([&] { return !server.state().tokens.contains(ann); }));
  EXPECT_TRUE(server.state().tokens.contains(bo));

  await(connections.removeServer(source));
  EXPECT_TRUE(waitFor([&] { return !server.state().tokens.contains(bo); }));
}

TEST_F(KzServerAppTest, AServerThatGoesAwayIsUnreachableUntilItIsBack) {
  auto server = std::make_unique<KzStandIn>();
  const auto token = server->addAccount("ann", "a long password", true);
  const auto port = server->port();
  // Kept for the server that comes back: with another certificate it would have another key and be
  // refused instead of reconnected.
  const auto certificate = server->certificate();
  saveServer(*server, base::Json{{"token", token}, {"key", server->key()}});
  auto& device = start();
  auto source = device.state->servers()[0];
  ASSERT_TRUE(source->backend());
  // The dropped socket is what reports the loss, so it has to be open before the server goes;
  // otherwise the wait below could run out with nothing noticed.
  ASSERT_TRUE(waitFor([&] { return server->events().openCount() >= 1; }));

  // The dropped events socket tells the state, which finds nothing listening there.
  server.reset();
  ASSERT_TRUE(waitFor([&] { return !source->backend(); }));
  EXPECT_EQ(source->error(), "Can't reach 127.0.0.1");

  KzStandIn back(KzStandIn::Options{.certificate = certificate, .port = port});
  back.state().accounts["ann"] = {"a long password", true};
  back.state().tokens[token] = "ann";
  ASSERT_TRUE(waitFor([&] { return source->backend() != nullptr; }));
  EXPECT_EQ(source->error(), std::nullopt);
}

// ---- turned-off items ----

class KzTurnedOffTest : public KzServerAppTest {
 protected:
  void SetUp() override {
    KzServerAppTest::SetUp();
    // Has to be set before a device signs in, as the home is chosen among the servers that offer
    // this feature.
    server_.state().features.insert("state-turned-off");
    token_ = server_.addAccount("ann", "a long password", true);
    const auto music = server_.addLibrary("Music");
    album_ = server_.addAlbum(music, "Night", server_.addArtist(music, "Cy"));
  }

  /// A device signed in to the server with a token of its own.
  Device& device(bool first) {
    auto preferences = first ? preferences_ : base::Preferences::inMemory();
    // Both devices keep their token under server.s, so the second needs a keychain and a file of
    // its own; over a shared store each would overwrite the other's token.
    auto secrets =
        first ? secrets_ : base::make<SecretStore>(std::make_shared<support::MemoryKeychain>(), folder_ / "b.json");
    auto token = first ? token_ : server_.addAccount("ann", "a long password", true);
    await(preferences->set("servers", fmt::format(R"([{{"id":"kzserver:127.0.0.1:{0}","kind":"kzserver",)"
                                                  R"("tag":"s","name":"","url":"127.0.0.1:{0}"}}])",
                                                  server_.port())));
    await(secrets->set("server.s", base::json::dump(base::Json{{"token", token}, {"key", server_.key()}})));
    return start(preferences, secrets);
  }

  std::string sourceId() const { return "kzserver:" + server_.key(); }
  // On a device an item's id starts with the tag of its source, "s~" here. In the server's keys
  // the source id takes the place of the tag, since another device may use another tag.
  state::OffItem album() const { return {.kind = kz::ItemKind::album, .id = "s~" + album_, .name = "Night"}; }

  KzStandIn server_;
  std::string token_;
  std::string album_;
};

TEST_F(KzTurnedOffTest, TurnedOffOnOneDeviceIsOffOnTheOtherAndBackOn) {
  auto& one = device(true);
  auto& two = device(false);
  ASSERT_TRUE(one.home->running());
  ASSERT_TRUE(two.home->running());
  EXPECT_EQ(one.preferences->getText("kzserver.home"), sourceId());
  // Both devices' library watchers and syncs listen to the events.
  ASSERT_TRUE(waitFor([&] {
    // Two sockets for each of two devices make four. A change made before all are open could pass
    // the other device by, and a first pull still under way could blur what the change itself
    // causes.
    return server_.events().openCount() >= 4 && !one.home->running()->busy() && !two.home->running()->busy();
  }));

  one.turnedOff->set({album()}, true);
  const auto key = itemKeyOf(sourceId(), "album", album_);
  EXPECT_EQ(key, "kzserver%3A" + server_.key() + "~album~" + album_);
  ASSERT_TRUE(waitFor([&] { return two.turnedOff->isOff(kz::ItemKind::album, "s~" + album_); }));
  // The second device learnt of the change through the server, so the entry is there by now and
  // at() finds it.
  EXPECT_TRUE(server_.state().turnedOff.at(key).value.is_object());

  // Turned on again on the second: a delete, without a value, and the first follows.
  two.turnedOff->set({album()}, false);
  ASSERT_TRUE(waitFor([&] { return !one.turnedOff->isOff(kz::ItemKind::album, "s~" + album_); }));
  // The first device can follow only after the server has taken the delete, so the latest batch is
  // the one to look at.
  const auto& sent = server_.state().stateBatches.back();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["op"], "delete");
  EXPECT_FALSE(sent[0].contains("value"));
  EXPECT_EQ(sent[0]["family"], "turned-off");
  EXPECT_GT(sent[0]["at"].get<std::int64_t>(), 0);
}

TEST_F(KzTurnedOffTest, AnOwnChangeCausesNoPullAndAResetDoes) {
  auto& one = device(true);
  ASSERT_TRUE(waitFor([&] { return one.home->running() && !one.home->running()->busy(); }));
  ASSERT_TRUE(waitFor([&] { return server_.events().openCount() >= 2; }));
  // Read once the first pull is over, so that the counts below start from a quiet state.
  const int before = server_.state().stateReads;
  one.turnedOff->set({album()}, true);
  // The send is followed by one pull; the server's event of this device's own change by none.
  ASSERT_TRUE(waitFor([&] { return server_.state().stateReads == before + 1 && !one.home->running()->busy(); }));
  server_.sendEvent(base::Json{{"kind", "reset"}});
  ASSERT_TRUE(waitFor([&] { return server_.state().stateReads >= before + 2 && !one.home->running()->busy(); }));
  // With 1 read before, the send brings 2 and the reset 3. A pull caused by the device's own event
  // would add another, which the exact comparison catches where the wait's ">=" does not.
  EXPECT_EQ(server_.state().stateReads, before + 2);
}

TEST_F(KzTurnedOffTest, ALongQueueGoesInBatchesAndARefusedOperationAloneIsDropped) {
  std::vector<state::OffChange> changes;
  for (int i = 0; i < 1200; ++i)
    changes.push_back({.id = fmt::format("t{}", i),
                       .kind = kz::ItemKind::track,
                       .source = sourceId(),
                       .value = fmt::format(R"({{"k":"track","i":"t{}"}})", i)});
  // Neither a local folder's track nor an item too large to share goes.
  changes.push_back({.id = "x", .kind = kz::ItemKind::track, .source = "local", .value = R"({"i":"x"})"});
  // The value comes to 4008 characters: 4000 for the name and 8 for the JSON around it.
  changes.push_back({.id = "big",
                     .kind = kz::ItemKind::track,
                     .source = sourceId(),
                     .value = fmt::format(R"({{"n":"{}"}})", std::string(4000, 'n'))});
  // Queued before any device runs, as if left by an earlier run. The write to the preferences ends
  // later, so the test waits for the key before it starts the device.
  KzTurnedOffSync::queue(*preferences_, sourceId(), changes);
  ASSERT_TRUE(waitFor([&] { return preferences_->contains(KzTurnedOffSync::queueKeyOf(sourceId())); }));
  // The fourth of the second batch.
  server_.state().refusedStateKeys.insert(itemKeyOf(sourceId(), "track", "t503"));

  auto& one = device(true);
  ASSERT_TRUE(waitFor([&] { return one.home->running() && one.home->running()->queued() == 0; }));
  std::vector<std::size_t> sizes;
  for (const auto& batch : server_.state().stateBatches) sizes.push_back(batch.size());
  // t0 to t499 go first. The next 500, t500 to t999, are refused because of t503, which is
  // dropped; the 699 left go as 500, t500 to t1000 without t503, and 199, t1001 to t1199. That
  // leaves 1199 items on the server.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 500, 500, 199}));
  EXPECT_EQ(server_.state().turnedOff.size(), 1199u);
  EXPECT_FALSE(server_.state().turnedOff.contains(itemKeyOf(sourceId(), "track", "t503")));
  EXPECT_TRUE(server_.state().turnedOff.contains(itemKeyOf(sourceId(), "track", "t1199")));
  // The queue in memory is empty before its copy in the preferences is gone, so this needs a wait
  // of its own.
  ASSERT_TRUE(waitFor([&] { return !preferences_->contains(KzTurnedOffSync::queueKeyOf(sourceId())); }));
}

TEST_F(KzTurnedOffTest, WhileTheHomeIsSignedOutAChangeWaitsInItsQueue) {
  auto& one = device(true);
  ASSERT_TRUE(waitFor([&] { return one.home->running() && !one.home->running()->busy(); }));
  auto source = one.state->servers()[0];
  EXPECT_EQ(await(one.state->connections().signOutKzServer(source)), std::nullopt);
  // running() is null while no connected server can be home.
  EXPECT_FALSE(one.home->running());

  // The signed-out source's items are still kept under its source id.
  one.turnedOff->useSources({{"s", sourceId()}}, false);
  one.turnedOff->set({album()}, true);
  const auto queueKey = KzTurnedOffSync::queueKeyOf(sourceId());
  // The queue is kept in the preferences under the home's source id, so the change outlasts the
  // sign-out and is found again when that same server returns.
  ASSERT_TRUE(waitFor([&] { return one.preferences->contains(queueKey); }));
  EXPECT_TRUE(server_.state().turnedOff.empty());

  // Signing out ended the first token on the server, so the sign-in needs a new one.
  const auto token = server_.addAccount("ann", "a long password", true);
  await(one.state->connections().connectKzServer(server_.base(), token, source));
  ASSERT_TRUE(one.home->running());
  const auto key = itemKeyOf(sourceId(), "album", album_);
  ASSERT_TRUE(waitFor([&] { return server_.state().turnedOff.contains(key); }));
  ASSERT_TRUE(waitFor([&] { return !one.preferences->contains(queueKey); }));
}

TEST_F(KzTurnedOffTest, ServerItemsAreReadOnlyWhenWhole) {
  const auto id = "kzserver:a~b";
  // "~" in a source id travels escaped and reads back as it was.
  const auto key = itemKeyOf(id, "album", "al/1");
  // "~" also parts the three fields, so one inside a source id has to become %7E, or the key would
  // split in the wrong places.
  EXPECT_EQ(key, "kzserver%3Aa%7Eb~album~al%2F1");
  auto change = KzTurnedOffSync::changeOf(base::Json{{"key", key}, {"value", {{"i", "al/1"}}}});
  ASSERT_TRUE(change);
  EXPECT_EQ(change->source, id);
  EXPECT_EQ(change->id, "al/1");
  EXPECT_EQ(change->kind, kz::ItemKind::album);
  EXPECT_EQ(change->value, R"({"i":"al/1"})");
  // The removed mark wins over a value sent along with it: the change comes out without a value,
  // which stands for turned on again.
  const auto removed = KzTurnedOffSync::changeOf(base::Json{{"key", key}, {"removed", true}, {"value", {{"i", 1}}}});
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->value, std::nullopt);
  // Two fields instead of three, the kind "song", the source "opened", a broken percent escape, a
  // value that is text instead of an object, and no key at all: each gives nullopt instead of an
  // exception, so one odd item can't stop a pull.
  for (const auto& item : {base::Json{{"key", "kzserver%3Aa~album"}}, base::Json{{"key", "s~song~1"}},
                           base::Json{{"key", "opened~track~1"}}, base::Json{{"key", "s~track~%zz"}},
                           base::Json{{"key", "s~track~1"}, {"value", "off"}}, base::Json::object()})
    EXPECT_FALSE(KzTurnedOffSync::changeOf(item).has_value()) << item.dump();
}

TEST_F(KzTurnedOffTest, TheHomeIsTheServerTheUserOwnsAmongThoseThatKeepTheState) {
  KzStandIn member;
  // Both servers offer the feature, so what sets them apart is that the user owns one and is a
  // member of the other. The member's server is listed first, so taking the first in the list
  // would fail the test.
  member.state().features.insert("state-turned-off");
  const auto memberToken = member.addAccount("bo", "another password", false);
  await(preferences_->set("servers", fmt::format(R"([{{"id":"kzserver:127.0.0.1:{0}","kind":"kzserver","tag":"s",)"
                                                 R"("name":"","url":"127.0.0.1:{0}"}},)"
                                                 R"({{"id":"kzserver:127.0.0.1:{1}","kind":"kzserver","tag":"s2",)"
                                                 R"("name":"","url":"127.0.0.1:{1}"}}])",
                                                 member.port(), server_.port())));
  await(secrets_->set("server.s", base::json::dump(base::Json{{"token", memberToken}, {"key", member.key()}})));
  await(secrets_->set("server.s2", base::json::dump(base::Json{{"token", token_}, {"key", server_.key()}})));
  auto& one = start();
  ASSERT_EQ(one.state->servers().size(), 2u);
  ASSERT_TRUE(one.home->running());
  EXPECT_EQ(one.home->running()->home()->sourceId(), sourceId());
  EXPECT_EQ(one.preferences->getText("kzserver.home"), sourceId());
  ASSERT_TRUE(waitFor([&] { return !one.home->running()->busy(); }));

  // Without the owned one, the other is home.
  EXPECT_EQ(await(one.state->connections().signOutKzServer(one.state->servers()[1])), std::nullopt);
  // Checked without a wait: the home has moved to the other server by the time the sign-out
  // returns.
  ASSERT_TRUE(one.home->running());
  EXPECT_EQ(one.home->running()->home()->sourceId(), "kzserver:" + member.key());
}

}  // namespace
}  // namespace app
