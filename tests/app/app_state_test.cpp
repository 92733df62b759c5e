// The application state over real sources: a local folder library in SQLite, a real Subsonic server, the Jellyfin
// stand-in, settings in a real preferences store and secrets in a real gnome-keyring on a private bus.
#include "app/app_state.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/local_folders.hpp"
#include "app/plex_account.hpp"
#include "app/plex_secrets.hpp"
#include "app/server_connections.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "core/kept_tags/kept_tag_store.hpp"
#include "support/app_state_fixture.hpp"
#include "support/audio_fixtures.hpp"
#include "support/jellyfin_stand_in.hpp"
#include "support/keyring.hpp"
#include "support/kz_stand_in.hpp"
#include "support/plex_stand_in.hpp"
#include "support/supysonic_server.hpp"

namespace app {
namespace {

// The private session bus of this test program is set up by the secret store's tests.

/// A secret service that refuses every call, as a locked keyring does.
class RefusingKeychain : public Keychain {
 public:
  // These overrides contain no coroutine keyword, so the exception leaves at the call itself,
  // before a task exists to be awaited. The type matters too: with KeychainRefused a start still
  // completes, as the tests on a locked keyring show, while the plain runtime_error of
  // BrokenKeychain ends it with an error.
  base::Task<std::optional<std::string>> read(std::string) override { throw KeychainRefused("locked"); }
  base::Task<> write(std::string, std::string) override { throw KeychainRefused("locked"); }
  base::Task<> remove(std::string) override { throw KeychainRefused("locked"); }
};

/// A secret service that fails every read with an error it does not explain, so the start breaks early.
class BrokenKeychain : public Keychain {
 public:
  base::Task<std::optional<std::string>> read(std::string) override { throw std::runtime_error("broken"); }
  base::Task<> write(std::string, std::string) override { throw std::runtime_error("broken"); }
  base::Task<> remove(std::string) override { throw std::runtime_error("broken"); }
};

using support::await;

// Runs each test against the fixture's preferences, secret store and folder, which outlive any one
// state. That is what makes a second makeState() within a test a restart of the program: only what
// the first state saved is there for the next one.
class AppStateTest : public support::AppStateFixture {
 protected:
  // Settings are loaded from the shared preferences before the state is built, and a null
  // `secrets` falls back to the fixture's store. Services are handed over here, so plexHosts_ has
  // to be set before the call. notes_, opened_ and kinds_ are not cleared, so after a restart they
  // still hold what the earlier state reported.
  std::shared_ptr<AppState> makeState(std::shared_ptr<SecretStore> secrets = nullptr) {
    auto settings = base::make<state::AppSettings>();
    await(settings->load(preferences_));
    settings_ = settings;
    // Two live states would work on the same preferences and secrets, so the earlier one goes
    // first. Several tests have already called dispose() on it themselves, as does TearDown at the
    // end, so dispose() has to tolerate a second call.
    if (made_) made_->dispose();
    notices_ = base::make<state::Notices>();
    said_ = notices_->stream().listen([this](const std::string& text) { notes_.push_back(text); });
    made_ =
        base::make<AppState>(AppState::Services{.settings = settings,
                                                .secrets = secrets ? secrets : secrets_,
                                                .combined = core::CombinedBackend::make(),
                                                .notices = notices_,
                                                .dataFolder = (folder_ / "data").string(),
                                                .onSourceKinds = [this](std::string kinds) { kinds_ = kinds; },
                                                .openInBrowser = [this](std::string uri) { opened_.push_back(uri); },
                                                .plexHosts = plexHosts_});
    return made_;
  }

  // The callbacks given to the state capture this fixture, so it is disposed while the members
  // they write to still exist. Servers declared inside a test body are already destroyed by now,
  // so disposal cannot count on an answer from them.
  void TearDown() override {
    if (made_) made_->dispose();
  }

  // Text is tried first and parsed as JSON, then a whole number, and a key with neither gives a
  // default Json. So "servers" comes back as an array, while "servers.added", kept as an integer,
  // comes back as a number such as 2.
  base::Json stored(const std::string& key) {
    const auto text = preferences_->getText(key);
    if (text) return base::json::parse(*text);
    auto number = preferences_->getInt(key);
    return number ? base::Json(*number) : base::Json();
  }

  std::shared_ptr<state::AppSettings> settings_;
  // Holds only the latest report, since each call of onSourceKinds overwrites it.
  std::string kinds_;
  backends::plex::PlexHosts plexHosts_;
  std::vector<std::string> opened_;
  std::shared_ptr<state::Notices> notices_;
  base::Subscription said_;
  std::vector<std::string> notes_;
  /// The state made last, disposed when the next is made and at the end, so that nothing outlives the test.
  std::shared_ptr<AppState> made_;
};

// An empty start is not a failure: it ends in chooseSource with no error and no library, and
// already reports "local" as its source kind. Adding the first folder then takes the state to
// ready.
TEST_F(AppStateTest, WithNothingSavedTheStartOffersTheSourcesAndAFolderMakesALibrary) {
  auto state = makeState();
  await(state->init());
  EXPECT_EQ(state->stage(), AppStage::chooseSource);
  EXPECT_EQ(state->error(), std::nullopt);
  EXPECT_EQ(state->library(), nullptr);
  EXPECT_EQ(kinds_, "local");
  EXPECT_EQ(state->filterKey(), "folders");

  const auto music = folder_ / "music";
  std::filesystem::create_directories(music);
  // The file is in place before the folder is added, because the checks below follow addFolder
  // directly, without running the loop any further.
  fixtures::makeAudio(music, "one", {.metadata = {{"title", "One"}, {"album", "First"}}});
  await(state->folders().addFolder(music.string()));
  EXPECT_EQ(state->error(), std::nullopt);
  EXPECT_EQ(state->stage(), AppStage::ready);
  ASSERT_NE(state->library(), nullptr);
  ASSERT_EQ(state->library()->libraries().size(), 1u);
}

// Follows one server through refusal, saving and reopening. While nothing is open a failed
// connection is reported in error(); once a library is open the same kind of failure goes to
// addError() instead, and the servers already there stay as they are.
TEST_F(AppStateTest, ASubsonicServerIsSavedWithItsSecretAndReopenedAtTheNextStart) {
  auto state = makeState();
  await(state->init());
  await(state->connections().connectSubsonic(subsonic_->url(), kUser, "wrong"));
  EXPECT_EQ(state->stage(), AppStage::chooseSource);
  EXPECT_EQ(state->error(), "Wrong username or password.");
  EXPECT_TRUE(state->servers().empty());

  await(state->connections().connectSubsonic(subsonic_->url(), kUser, kPassword));
  EXPECT_EQ(state->error(), std::nullopt);
  EXPECT_EQ(state->stage(), AppStage::ready);
  ASSERT_EQ(state->servers().size(), 1u);
  // A copy, not a reference: it is compared with the reopened server after the state it came from
  // has been disposed.
  const auto saved = state->servers()[0]->saved;
  EXPECT_EQ(saved.tag, "s");
  EXPECT_EQ(saved.kind, "subsonic");
  EXPECT_TRUE(saved.serverId);
  EXPECT_EQ(kinds_, "subsonic");
  // Its files are never read for their own tags: the server reads no ranges of them.
  EXPECT_FALSE(state->readsFileTags(*state->servers()[0]));
  // The secret's name is "server." followed by the tag, so tag "s" gives "server.s". The password
  // is looked for here, in the secret store, and not in the saved server list.
  EXPECT_EQ(base::json::parse(*await(secrets_->read("server.s")))["password"], kPassword);

  // The server itself, without the gate, takes no token sign-in.
  await(state->connections().connectSubsonic(subsonic_->directUrl(), kUser, kPassword));
  EXPECT_EQ(state->addError(),
            "This server doesn't accept token sign-in, and Kestrune signs in with a token so that your password is "
            "never sent. Turn on token sign-in on the server, or use another server.");
  EXPECT_EQ(state->servers().size(), 1u);

  // The same server again, while it is connected, is refused and saves nothing.
  await(state->connections().connectSubsonic(subsonic_->url(), kUser, kPassword));
  EXPECT_EQ(state->addError(), state->servers()[0]->name() + " is already in your collection.");
  EXPECT_EQ(state->servers().size(), 1u);

  // From here on this is a restart: the new state has only the saved list and the secret to work
  // from, and has to reach ready without another sign-in. With this one server as its source,
  // filterKey() is the server's sourceId, where the empty start gave "folders".
  state->dispose();
  auto again = makeState();
  await(again->init());
  EXPECT_EQ(again->stage(), AppStage::ready);
  ASSERT_EQ(again->servers().size(), 1u);
  EXPECT_TRUE(again->servers()[0]->backend());
  EXPECT_EQ(again->servers()[0]->saved.serverId, saved.serverId);
  EXPECT_EQ(again->filterKey(), *again->servers()[0]->saved.sourceId);
}

// Tags are bound to a server's identity, not to its place in the list. Jellyfin gets "s" and is
// removed; Subsonic then gets "s2", not the freed "s"; Jellyfin comes back and gets "s" again.
// "servers.added" ends at 2 because the return is not counted as a new server.
TEST_F(AppStateTest, AJellyfinServerSignsInIsRemovedWithItsSessionAndGetsItsTagBack) {
  support::JellyfinStandIn server;
  server.addUser("bea", "pw");
  const auto library = server.addLibrary("Music");
  server.addAlbum(library, "Night", server.addArtist(library, "Cy"));
  auto state = makeState();
  await(state->init());

  await(state->connections().connectJellyfin(server.url(), "bea", "nope"));
  EXPECT_EQ(state->error(), "Wrong username or password.");

  await(state->connections().connectJellyfin(server.url(), "bea", "pw"));
  ASSERT_EQ(state->servers().size(), 1u);
  auto source = state->servers()[0];
  EXPECT_EQ(source->saved.id, "jellyfin:srv1");
  EXPECT_EQ(source->saved.user, "bea");
  // Exactly one token: the refused sign-in before it left no session behind.
  EXPECT_EQ(server.tokens().size(), 1u);
  // A server on this computer has its files read for their own tags until the person turns that off.
  EXPECT_TRUE(state->readsFileTags(*source));
  await(state->setReadsFileTags(source, false));
  EXPECT_FALSE(state->readsFileTags(*source));

  // A name of blanks only clears the label instead of being stored, so name() has no label to use
  // until "Attic" is set.
  await(state->connections().renameServer(source, "  "));
  EXPECT_EQ(source->saved.label, std::nullopt);
  await(state->connections().renameServer(source, "Attic"));
  EXPECT_EQ(source->name(), "Attic");
  EXPECT_EQ(stored("servers")[0]["label"], "Attic");

  await(state->connections().removeServer(source));
  EXPECT_TRUE(state->servers().empty());
  EXPECT_EQ(state->stage(), AppStage::chooseSource);
  EXPECT_EQ(state->serverGeneration(), 1);
  // The sign-out on the server may finish after removeServer's task has ended, so the loop is run
  // until the token is gone, for 10 s at most. The local secret is read straight afterwards and
  // must already be deleted.
  EXPECT_TRUE(base::runUntil([&] { return server.tokens().empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(await(secrets_->read("server.s")), std::nullopt);

  await(state->connections().connectSubsonic(subsonic_->url(), kUser, kPassword));
  EXPECT_EQ(state->servers()[0]->saved.tag, "s2");
  await(state->connections().connectJellyfin(server.url(), "bea", "pw"));
  ASSERT_EQ(state->servers().size(), 2u);
  EXPECT_EQ(state->servers()[1]->saved.tag, "s");
  EXPECT_EQ(stored("servers.added"), 2);
}

// The saved entry is written by hand, with neither a sourceId nor a name, so both have to be
// filled in when the server is opened: the sourceId from its key, the name from the server itself.
// The id keeps the address form, with host and port.
TEST_F(AppStateTest, ASavedKzServerOpensIntoTheLibraryOnlyWithItsKey) {
  support::KzStandIn server;
  const auto token = server.addAccount("ann", "a long password", true);
  const auto music = server.addLibrary("Music");
  server.addAlbum(music, "Night", server.addArtist(music, "Cy"));
  // As typed, without a scheme: the server is reached over https on the port given.
  await(preferences_->set("servers", fmt::format(R"([{{"id":"kzserver:127.0.0.1:{0}","kind":"kzserver","tag":"s",)"
                                                 R"("name":"","url":"127.0.0.1:{0}"}}])",
                                                 server.port())));
  // The tag "s" in the entry above ties it to this secret. The doubled braces are fmt's escape for
  // literal ones; the token and the key fill the two single pairs.
  await(secrets_->set("server.s", fmt::format(R"({{"token":"{}","key":"{}"}})", token, server.key())));
  auto state = makeState();
  await(state->init());
  ASSERT_EQ(state->servers().size(), 1u);
  EXPECT_EQ(state->servers()[0]->error(), std::nullopt);
  EXPECT_EQ(state->servers()[0]->saved.sourceId, "kzserver:" + server.key());
  EXPECT_EQ(state->servers()[0]->name(), "Home Music");
  ASSERT_TRUE(state->library());
  const auto albums = await(state->library()->albums(std::nullopt));
  ASSERT_EQ(albums.size(), 1u);
  EXPECT_EQ(albums[0]->title, "Night");

  // Only the key changes and the token remains the valid one, so the error below comes from the
  // key comparison and not from a refused sign-in. The server stays in the list with its error
  // instead of being dropped.
  await(secrets_->set("server.s", fmt::format(R"({{"token":"{}","key":"{}"}})", token, std::string(64, 'e'))));
  auto again = makeState();
  await(again->init());
  ASSERT_EQ(again->servers().size(), 1u);
  EXPECT_EQ(again->servers()[0]->error(),
            "This isn't the KZ Server this app knows at that address: its key has changed. If the server was set up "
            "again, take it out here and add it again.");
}

// The same old setting is met twice, first with a store that refuses and then with one that
// answers. The first start must leave everything untouched, or the second would find nothing to
// move.
TEST_F(AppStateTest, OldSettingsMoveIntoTheServerListOnlyWhenTheSecretServiceAnswers) {
  const auto url = subsonic_->url();
  await(preferences_->set("source.mode", std::string("subsonic")));

  // While the secret service refuses (a locked keyring) every old secret is unavailable: nothing is moved, saved or
  // deleted.
  auto locked = base::make<SecretStore>(std::make_shared<RefusingKeychain>(), folder_ / "locked.json");
  auto early = makeState(locked);
  await(early->init());
  EXPECT_FALSE(preferences_->contains("servers"));
  EXPECT_EQ(preferences_->getText("source.mode"), "subsonic");

  // These go into the fixture's store, not into `locked`, which the running state uses. The next
  // makeState() takes the fixture's store by default and so finds them.
  await(secrets_->set("subsonic.url", url));
  await(secrets_->set("subsonic.user", std::string(kUser)));
  await(secrets_->set("subsonic.pass", std::string(kPassword)));
  auto state = makeState();
  await(state->init());
  ASSERT_EQ(state->servers().size(), 1u);
  const auto address = *base::Uri::parse(url);
  // The user name follows the port directly.
  EXPECT_EQ(stored("servers")[0]["sourceId"],
            "subsonic:" + address.host + ":" + std::to_string(address.effectivePort()) + kUser);
  // The id names the server alone, while the sourceId checked above also carries the user. For
  // host h, port 4040 and user ann they are "subsonic:h:4040" and "subsonic:h:4040ann".
  EXPECT_EQ(state->servers()[0]->saved.id, "subsonic:" + address.host + ":" + std::to_string(address.effectivePort()));
  EXPECT_EQ(state->stage(), AppStage::ready);
  // Moving ends with the old places emptied: the password is deleted from the secrets, while
  // "source.mode" is set to an empty text and so still exists as a key.
  EXPECT_EQ(await(secrets_->read("subsonic.pass")), std::nullopt);
  EXPECT_EQ(preferences_->getText("source.mode"), "");
}

// A refused write must look like a success to the caller, with the value held by the PlexSecrets
// object for later reads. The store itself must still report no value, which the lookups at the
// end check.
TEST_F(AppStateTest, IdsMadeWhileTheSecretServiceRefusesServeThisRunAndAreNeverWritten) {
  auto locked = base::make<SecretStore>(std::make_shared<RefusingKeychain>(), folder_ / "locked.json");
  auto plex = base::make<PlexSecrets>(locked);
  EXPECT_EQ(await(plex->read("plex.clientId")), std::nullopt);
  await(plex->write("plex.clientId", "stand-in"));
  EXPECT_EQ(await(plex->read("plex.clientId")), "stand-in");

  support::JellyfinStandIn server;
  server.addUser("bea", "pw");
  const auto library = server.addLibrary("Music");
  server.addAlbum(library, "Night", server.addArtist(library, "Cy"));
  auto state = makeState(locked);
  await(state->init());
  await(state->connections().connectJellyfin(server.url(), "bea", "pw"));
  ASSERT_EQ(state->servers().size(), 1u);

  // Neither stand-in reaches the file, from which it would move over the real id once the keyring answers.
  EXPECT_EQ(await(locked->lookup("plex.clientId")).value, std::nullopt);
  EXPECT_EQ(await(locked->lookup("jellyfin.deviceId")).value, std::nullopt);
}

TEST_F(AppStateTest, KeptTagChangesAndShareSignInsReachTheState) {
  auto state = makeState();
  await(state->init());
  auto tags = await(core::keptTagsInMemory());
  state->useStores(tags, nullptr);
  // Taken after useStores(), so a rise caused by handing over the stores cannot be mistaken for
  // the one caused by the tag change. The change is made for "subsonic:den" although no such
  // server is connected, and the revision must rise all the same.
  const int before = state->revision();
  kz::MetadataChanges changes;
  changes.insert_or_assign(kz::MetadataField::title, std::string("Kept"));
  ASSERT_TRUE(await(tags->updateInSlices("subsonic:den", kz::ItemKind::track, {}, {}, {"t1"}, changes)));
  // The screens read the edited tracks again.
  EXPECT_GT(state->revision(), before);

  // A folder on a network share signs in with what is kept for the share; a kept sign-in that cannot be read fails.
  await(secrets_->set("share.\\\\nas\\music", std::string(R"({"user":"ann","password":"pw"})")));
  // Not throwing proves little by itself, as a path without a share passes as well. It is the
  // unreadable value set next, and the failure it causes, that shows the kept entry is really
  // looked up.
  EXPECT_NO_THROW(await(state->folders().signInToShare("\\\\NAS\\Music\\Albums")));
  await(secrets_->set("share.\\\\nas\\music", std::string("not a sign-in")));
  try {
    await(state->folders().signInToShare("//nas/music/x"));
    ADD_FAILURE() << "a sign-in that cannot be read was taken";
  } catch (const std::runtime_error& failure) {
    // Shown as it is on the folder's line, like the scan's own "Can't reach …".
    const std::string text = failure.what();
    EXPECT_TRUE(text.starts_with("The sign-in kept for ") && text.ends_with(" can't be read")) << text;
  }
  EXPECT_NO_THROW(await(state->folders().signInToShare("/srv/music")));
}

// A start can fail before any server has been opened, and a later save writes the whole list. The
// saved rows must therefore be in memory even then; otherwise the rename below would replace the
// list with an empty one.
TEST_F(AppStateTest, AStartThatBreaksBeforeTheServersAreReadKeepsTheSavedList) {
  const std::string saved = R"([{"id":"subsonic:nowhere.invalid:4040/","kind":"subsonic","tag":"s","name":"Den",)"
                            R"("url":"http://nowhere.invalid:4040","user":"ann"}])";
  await(preferences_->set("servers", saved));
  auto broken = base::make<SecretStore>(std::make_shared<BrokenKeychain>(), folder_ / "broken.json");
  auto state = makeState(broken);
  await(state->init());
  ASSERT_TRUE(state->error());
  EXPECT_TRUE(state->error()->starts_with("Could not open your music")) << *state->error();
  ASSERT_EQ(state->servers().size(), 1u);
  EXPECT_EQ(stored("servers"), base::json::parse(saved));

  await(state->connections().renameServer(state->servers()[0], "Attic"));
  ASSERT_EQ(stored("servers").size(), 1u);
  EXPECT_EQ(stored("servers")[0]["id"], "subsonic:nowhere.invalid:4040/");
  EXPECT_EQ(stored("servers")[0]["label"], "Attic");
}

/// One Plex media server of the account, answering at the stand-in's own address.
std::string plexResource(const support::PlexStandIn& server, const std::string& name, const std::string& machine) {
  return fmt::format(R"({{"name":"{}","clientIdentifier":"{}","accessToken":"account-token-1","owned":true,
    "provides":"server","connections":[{{"uri":"{}","local":true,"relay":false}}]}})",
                     name, machine, server.mediaUrl());
}

// Adds a Plex account and a manual clock to the state tests. A sign-in here goes in steps:
// pinShown() starts it, the test approves or expires the PIN, and advancing clock_ by kPinPoll
// lets the next check see the outcome.
class PlexSignInTest : public AppStateTest {
 protected:
  // The secrets need the keyring; Subsonic plays no part here.
  static void SetUpTestSuite() { keyring_ = new support::PrivateKeyring; }

  void SetUp() override {
    AppStateTest::SetUp();
    plex_.addSection("Music");
    plexHosts_ = {.account = plex_.base(), .signInPage = plex_.url("/auth")};
    // The keyring lives for the whole suite: each test starts signed out.
    await(secrets_->remove("plex.token"));
    await(secrets_->remove("plex.account"));
  }

  /// Starts a sign-in and waits until the browser was sent to the sign-in page; gives the PIN's id.
  std::int64_t pinShown(const std::shared_ptr<AppState>& state) {
    // Without this a second sign-in in the same test would find the first one's address, and the
    // wait below would end at once.
    opened_.clear();
    // Spawned, not awaited, because the PIN still has to be approved or expired by the test. The
    // stage must already be awaitingPin when spawn returns, before the loop has run.
    base::spawn(state->plex().startSignIn());
    EXPECT_EQ(state->stage(), AppStage::awaitingPin);
    EXPECT_TRUE(base::runUntil([&] { return !opened_.empty(); }));
    EXPECT_TRUE(state->plex().polling());
    EXPECT_EQ(state->plex().authUrl(), opened_.front());
    return state->plex().pin() ? state->plex().pin()->id : 0;
  }

  // Counts only GET requests below "/api/v2/pins/". The slash at the end matters: a request to the
  // collection itself, as when a PIN is asked for, is not a check of one.
  std::size_t pinChecks() {
    const auto& seen = plex_.server().requests();
    return static_cast<std::size_t>(std::count_if(seen.begin(), seen.end(), [](const net::ServerRequest& request) {
      return request.method == "GET" && request.path.starts_with("/api/v2/pins/");
    }));
  }

  // Not passed to the state; its existence is enough to put timers under the test's control. As
  // members of this class, the clock and plex_ are still alive when TearDown disposes the state.
  base::TestClock clock_;
  support::PlexStandIn plex_;
};

TEST_F(PlexSignInTest, AnApprovedPinAddsTheAccountsOnlyServerAndSigningOutRemovesIt) {
  plex_.state().resourcesJson = "[" + plexResource(plex_, "Den", "machine-1") + "]";
  auto state = makeState();
  await(state->init());
  EXPECT_FALSE(state->plex().hasPlexToken());

  const auto pin = pinShown(state);
  EXPECT_NE(state->plex().authUrl()->find("code" + std::to_string(pin)), std::string::npos);
  // The first check comes one kPinPoll after the PIN is shown, not at once. Approving before the
  // clock moves therefore makes the very first check succeed.
  EXPECT_EQ(pinChecks(), 0u);
  plex_.approve(pin);
  clock_.advance(kPinPoll);
  ASSERT_TRUE(base::runUntil([&] { return state->stage() == AppStage::ready; }));
  EXPECT_FALSE(state->plex().polling());
  EXPECT_EQ(state->plex().pin(), std::nullopt);
  EXPECT_TRUE(state->plex().hasPlexToken());
  EXPECT_EQ(await(secrets_->read("plex.token")), "account-token-1");
  ASSERT_EQ(state->servers().size(), 1u);
  const auto source = state->servers()[0];
  EXPECT_EQ(source->saved.id, "plex:machine-1");
  EXPECT_EQ(source->saved.kind, "plex");
  EXPECT_TRUE(state->plex().hasPlexServer(state->plex().plexServers()[0]));
  // A Plex server has no secret of its own under its tag; the account's token, read above, serves
  // for it. That is also why the restart below needs the account to find the server again.
  EXPECT_EQ(await(secrets_->read("server.s")), std::nullopt);
  EXPECT_TRUE(base::runUntil([&] { return state->plex().plexAccount() == "listener"; }));

  // The next start finds the server again through the account's list.
  state->dispose();
  auto again = makeState();
  await(again->init());
  EXPECT_EQ(again->stage(), AppStage::ready);
  ASSERT_EQ(again->servers().size(), 1u);
  EXPECT_TRUE(again->servers()[0]->backend());

  await(again->plex().signOut());
  EXPECT_TRUE(again->servers().empty());
  EXPECT_FALSE(again->plex().hasPlexToken());
  EXPECT_TRUE(again->plex().plexServers().empty());
  EXPECT_EQ(again->stage(), AppStage::chooseSource);
  // The stored token may outlast signOut()'s task for a moment, so it is read again until it is
  // gone, although hasPlexToken() is already false.
  EXPECT_TRUE(base::runUntil([&] { return !await(secrets_->read("plex.token")); }));
}

// One server in the account is added directly, two lead to the picker. It stays in pickServer
// while a listed server is still missing from the collection.
TEST_F(PlexSignInTest, AnAccountWithTwoServersShowsThePickerUntilEveryChosenOneIsAdded) {
  support::PlexStandIn attic;
  attic.state().machineId = "machine-2";
  attic.addSection("Records");
  plex_.state().resourcesJson =
      "[" + plexResource(plex_, "Den", "machine-1") + "," + plexResource(attic, "Attic", "machine-2") + "]";
  auto state = makeState();
  await(state->init());
  // The argument is evaluated first, so the sign-in has been started and its PIN shown before the
  // approval is made.
  plex_.approve(pinShown(state));
  clock_.advance(kPinPoll);
  ASSERT_TRUE(base::runUntil([&] { return state->stage() == AppStage::pickServer; }));
  ASSERT_EQ(state->plex().plexServers().size(), 2u);
  EXPECT_TRUE(state->servers().empty());

  await(state->plex().addPlexServer(state->plex().plexServers()[1]));
  EXPECT_EQ(state->addError(), std::nullopt);
  EXPECT_EQ(state->stage(), AppStage::pickServer);
  // The list includes the server added just before, which must be skipped: the result is two
  // servers, not three. The order is that of adding, so "machine-2" comes first and "machine-1"
  // gets the tag "s2".
  await(state->plex().addPlexServers(state->plex().plexServers()));
  EXPECT_EQ(state->stage(), AppStage::ready);
  ASSERT_EQ(state->servers().size(), 2u);
  EXPECT_EQ(state->servers()[0]->saved.id, "plex:machine-2");
  EXPECT_EQ(state->servers()[1]->saved.tag, "s2");

  // A server that does not answer is named in the add error, and the picker stays.
  plex_.state().resourcesJson = "[" + plexResource(plex_, "Den", "machine-1") +
                                R"(,{"name":"Shed","clientIdentifier":"machine-3","provides":"server",
                                    "connections":[{"uri":"http://127.0.0.1:9","local":true,"relay":false}]}])";
  await(state->plex().refreshPlexServers());
  ASSERT_EQ(state->plex().plexServers().size(), 2u);
  // Kept as a running task because the test clock moves only when advanced. Awaiting it at once
  // could leave it waiting on a timer that nobody moves; the 6 s let such a wait run out first.
  auto adding = state->plex().addPlexServer(state->plex().plexServers()[1]);
  clock_.advance(std::chrono::seconds(6));
  await(std::move(adding));
  EXPECT_EQ(state->addError(), "Can't reach Shed");
  EXPECT_EQ(state->plex().plexSource(state->plex().plexServers()[1]), nullptr);
}

TEST_F(PlexSignInTest, AnExpiredPinAndAPinNeverApprovedEndTheSignIn) {
  auto state = makeState();
  await(state->init());
  plex_.expire(pinShown(state));
  clock_.advance(kPinPoll);
  ASSERT_TRUE(base::runUntil([&] { return state->stage() == AppStage::chooseSource; }));
  ASSERT_TRUE(state->error());
  EXPECT_NE(state->error()->find("expired"), std::string::npos) << *state->error();
  EXPECT_FALSE(state->plex().polling());

  pinShown(state);
  EXPECT_EQ(state->error(), std::nullopt);
  // The one check after the whole wait finds nothing, and the deadline has passed.
  clock_.advance(kPinWait);
  ASSERT_TRUE(base::runUntil([&] { return state->stage() == AppStage::chooseSource; }));
  EXPECT_EQ(state->error(), "Sign-in timed out");

  // Cancelling stops the checks: an approval after it signs nobody in.
  const auto cancelled = pinShown(state);
  state->plex().cancelSignIn();
  EXPECT_EQ(state->stage(), AppStage::chooseSource);
  plex_.approve(cancelled);
  // Counted after the cancel, so earlier checks do not matter. Two poll intervals then pass, time
  // enough for a check if the polling were still running, and the count must not change.
  const auto before = pinChecks();
  clock_.advance(kPinPoll * 2);
  EXPECT_EQ(pinChecks(), before);
  EXPECT_FALSE(state->plex().hasPlexToken());
}

// The counterpart to the failures without a library: the stage returns to ready instead of
// chooseSource, error() stays empty and the reason is in addError(). Both an unreachable account
// service and an expired PIN have to end this way.
TEST_F(PlexSignInTest, WithALibraryOpenASignInThatFailsEndsInTheAddError) {
  const auto music = folder_ / "music";
  std::filesystem::create_directories(music);
  fixtures::makeAudio(music, "one", {.metadata = {{"title", "One"}, {"album", "First"}}});
  // Nothing answers on the discard port: the PIN cannot even be asked for.
  plexHosts_ = {.account = "http://127.0.0.1:9/", .signInPage = plex_.url("/auth")};
  auto offline = makeState();
  await(offline->init());
  await(offline->folders().addFolder(music.string()));
  ASSERT_EQ(offline->stage(), AppStage::ready);
  await(offline->plex().startSignIn());
  EXPECT_EQ(offline->stage(), AppStage::ready);
  ASSERT_TRUE(offline->addError());
  EXPECT_EQ(offline->error(), std::nullopt);
  // The sign-in screen is gone and the settings window was closed for it: the library says why.
  ASSERT_TRUE(base::runUntil([&] { return !notes_.empty(); }));
  EXPECT_EQ(notes_.back(), "Could not sign in to Plex: " + *offline->addError());

  // A PIN that expires while the library is open ends the same way.
  plexHosts_ = {.account = plex_.base(), .signInPage = plex_.url("/auth")};
  // The folder was saved by the earlier state, so this one is ready straight after init() without
  // adding it again.
  auto state = makeState();
  await(state->init());
  ASSERT_EQ(state->stage(), AppStage::ready);
  plex_.expire(pinShown(state));
  clock_.advance(kPinPoll);
  ASSERT_TRUE(base::runUntil([&] { return state->stage() == AppStage::ready; }));
  ASSERT_TRUE(state->addError());
  EXPECT_NE(state->addError()->find("expired"), std::string::npos) << *state->addError();
  EXPECT_EQ(state->error(), std::nullopt);
}

// The app passes no user name here, so the saved "cai" can come only from the approval on the
// server. approved() gives the standing at the time of the call, false before the approval and
// true after it, and the connection is finished only then.
TEST_F(AppStateTest, JellyfinQuickConnectAddsTheApprovingAccountAndSaysWhyItCannotStart) {
  support::JellyfinStandIn server;
  const auto user = server.addUser("cai", "pw");
  server.addLibrary("Music");
  auto state = makeState();
  await(state->init());

  auto started = await(state->connections().startJellyfinQuickConnect(server.url()));
  ASSERT_TRUE(started.quickConnect) << started.error.value_or("");
  EXPECT_FALSE(started.quickConnect->code().empty());
  EXPECT_FALSE(await(started.quickConnect->approved()));
  server.approveQuickConnect(user);
  EXPECT_TRUE(await(started.quickConnect->approved()));
  await(state->connections().finishJellyfinQuickConnect(started.quickConnect));
  EXPECT_EQ(state->error(), std::nullopt);
  EXPECT_EQ(state->stage(), AppStage::ready);
  ASSERT_EQ(state->servers().size(), 1u);
  EXPECT_EQ(state->servers()[0]->saved.user, "cai");
  EXPECT_EQ(state->servers()[0]->saved.id, "jellyfin:srv1");

  // Once saved, the same server is refused before Quick Connect starts.
  EXPECT_EQ(await(state->connections().startJellyfinQuickConnect(server.url())).error,
            state->servers()[0]->name() + " is already in your collection.");

  support::JellyfinStandIn off({.serverId = "srv2"});
  off.setQuickConnect(false);
  EXPECT_EQ(await(state->connections().startJellyfinQuickConnect(off.url())).error,
            "Quick Connect is off on this server. An administrator turns it on in Jellyfin's dashboard; or sign in "
            "with your password.");
  support::JellyfinStandIn emby({.emby = true, .serverId = "srv3"});
  EXPECT_EQ(await(state->connections().startJellyfinQuickConnect(emby.url())).error,
            "Emby has no Quick Connect. Sign in with your username and password.");
}

// The cap limits how long the start waits, not the attempt to connect. At kReopenCap less 1 ms the
// start is still loading; 1 ms later it ends in chooseSource, while the held request stays open
// and can still bring the server in.
TEST_F(AppStateTest, ASlowServerIsLeftBehindAfterTheCapAndJoinsWhenItAnswers) {
  support::JellyfinStandIn server;
  server.addUser("bea", "pw");
  server.addLibrary("Music");
  {
    auto first = makeState();
    await(first->init());
    await(first->connections().connectJellyfin(server.url(), "bea", "pw"));
    ASSERT_EQ(first->servers().size(), 1u);
    first->dispose();
  }
  // Made only after the first state has saved the server, so that part runs on real time and only
  // the slow start is governed by the test.
  base::TestClock clock;
  server.fail("", {.hold = true});
  auto state = makeState();
  auto starting = state->init();
  // Waiting for `retrying` makes sure the reopening is under way before the clock moves; otherwise
  // the cap could be measured from a later moment.
  ASSERT_TRUE(base::runUntil([&] { return !state->servers().empty() && state->servers()[0]->retrying; }));
  clock.advance(kReopenCap - std::chrono::milliseconds(1));
  EXPECT_FALSE(starting.ready());
  EXPECT_EQ(state->stage(), AppStage::loading);
  clock.advance(std::chrono::milliseconds(1));
  await(std::move(starting));
  EXPECT_EQ(state->stage(), AppStage::chooseSource);
  EXPECT_TRUE(state->servers()[0]->retrying);

  // A count above zero shows that a request was really being held, so the server joins through the
  // attempt begun before the cap.
  EXPECT_GT(server.releaseHeld(), 0u);
  ASSERT_TRUE(base::runUntil([&] { return state->stage() == AppStage::ready; }));
  EXPECT_EQ(state->error(), std::nullopt);
  EXPECT_TRUE(state->servers()[0]->backend());
}

TEST_F(AppStateTest, AServerThatStopsAnsweringGoesOfflineOnceAndIsLookedForUntilItIsBack) {
  support::JellyfinStandIn server;
  server.addUser("bea", "pw");
  const auto library = server.addLibrary("Music");
  server.addAlbum(library, "Night", server.addArtist(library, "Cy"));
  base::TestClock clock;
  auto state = makeState();
  await(state->init());
  await(state->connections().connectJellyfin(server.url(), "bea", "pw"));
  auto source = state->servers()[0];
  const auto host = base::Uri::parse(server.url())->host;

  server.stop();
  // Two failing reads of the same source: one probe, one notice.
  base::spawn(state->library()->albums({}));
  base::spawn(state->library()->albums({}));
  ASSERT_TRUE(base::runUntil([&] { return !source->backend(); }));
  EXPECT_EQ(source->error(), "Can't reach " + host);
  ASSERT_TRUE(base::runUntil([&] { return !notes_.empty(); }));
  // Comparing the whole list proves there was just one notice for the two failed reads. The notice
  // has a typographic apostrophe and the source's name, while error() has a plain one and the
  // host.
  EXPECT_EQ(notes_, std::vector<std::string>{"Can\u2019t reach " + source->name() + "."});
  EXPECT_EQ(state->stage(), AppStage::chooseSource);

  // Looked for 3 s later, when it answers again.
  server.start();
  // 2999 ms is one short of the interval, so nothing may have happened yet; the next millisecond
  // completes the 3 s and starts the attempt.
  clock.advance(std::chrono::milliseconds(2999));
  EXPECT_FALSE(source->backend());
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(base::runUntil([&] { return source->backend() && state->stage() == AppStage::ready; }));
  ASSERT_TRUE(base::runUntil([&] { return notes_.size() == 2; }));
  EXPECT_EQ(notes_.back(), source->name() + " is back.");

  // Removed while it is looked for: the loop ends at its next firing.
  server.stop();
  base::spawn(state->library()->albums({}));
  ASSERT_TRUE(base::runUntil([&] { return !source->backend(); }));
  await(state->connections().removeServer(source));
  server.start();
  // Cleared after the restart and before the clock moves, so a request seen at the end could only
  // come from a search still going on. The 60 s cover many 3 s intervals, and the server is up to
  // record one.
  server.clearRequests();
  clock.advance(std::chrono::seconds(60));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace app
