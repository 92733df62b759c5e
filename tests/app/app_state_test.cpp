// The application state over real sources: a local folder library in SQLite, a real Subsonic server, the Jellyfin
// stand-in, settings in a real preferences store and secrets in a real gnome-keyring on a private bus.
#include "app/app_state.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/loop.hpp"
#include "support/audio_fixtures.hpp"
#include "support/jellyfin_stand_in.hpp"
#include "support/keyring.hpp"
#include "support/supysonic_server.hpp"

namespace app {
namespace {

// The private session bus of this test program is set up by the secret store's tests.

constexpr const char* kUser = "alice";
constexpr const char* kPassword = "s3cret-pass";

/// A secret service that refuses every call, as a locked keyring does.
class RefusingKeychain : public Keychain {
 public:
  base::Task<std::optional<std::string>> read(std::string) override { throw KeychainRefused("locked"); }
  base::Task<> write(std::string, std::string) override { throw KeychainRefused("locked"); }
  base::Task<> remove(std::string) override { throw KeychainRefused("locked"); }
};

template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), std::chrono::seconds(30));
}

class AppStateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keyring_ = new support::PrivateKeyring;
    subsonic_ = new support::SupysonicServer(std::filesystem::path(getenv("HOME")) / "supysonic", kUser, kPassword,
                                             {{"Blue Hours", "Ada Lane", "Morning", 1}});
  }
  static void TearDownTestSuite() {
    delete subsonic_;
    delete keyring_;
  }

  void SetUp() override {
    folder_ = fixtures::testFolder();
    preferences_ = base::Preferences::inMemory();
    secrets_ = base::make<SecretStore>(systemKeychain(), folder_ / "secrets.json");
  }

  std::shared_ptr<AppState> makeState(std::shared_ptr<SecretStore> secrets = nullptr) {
    auto settings = base::make<state::AppSettings>();
    await(settings->load(preferences_));
    settings_ = settings;
    return base::make<AppState>(AppState::Services{.settings = settings,
                                                   .secrets = secrets ? secrets : secrets_,
                                                   .combined = core::CombinedBackend::make(),
                                                   .notices = base::make<state::Notices>(),
                                                   .dataFolder = (folder_ / "data").string(),
                                                   .onSourceKinds = [this](std::string kinds) { kinds_ = kinds; }});
  }

  base::Json stored(const std::string& key) {
    const auto text = preferences_->getText(key);
    if (text) return base::json::parse(*text);
    auto number = preferences_->getInt(key);
    return number ? base::Json(*number) : base::Json();
  }

  static support::PrivateKeyring* keyring_;
  static support::SupysonicServer* subsonic_;
  std::filesystem::path folder_;
  std::shared_ptr<base::Preferences> preferences_;
  std::shared_ptr<SecretStore> secrets_;
  std::shared_ptr<state::AppSettings> settings_;
  std::string kinds_;
};

support::PrivateKeyring* AppStateTest::keyring_ = nullptr;
support::SupysonicServer* AppStateTest::subsonic_ = nullptr;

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
  fixtures::makeAudio(music, "one", {.metadata = {{"title", "One"}, {"album", "First"}}});
  await(state->addFolder(music.string()));
  EXPECT_EQ(state->error(), std::nullopt);
  EXPECT_EQ(state->stage(), AppStage::ready);
  ASSERT_NE(state->library(), nullptr);
  ASSERT_EQ(state->library()->libraries().size(), 1u);
}

TEST_F(AppStateTest, ASubsonicServerIsSavedWithItsSecretAndReopenedAtTheNextStart) {
  auto state = makeState();
  await(state->init());
  await(state->connectSubsonic(subsonic_->url(), kUser, "wrong"));
  EXPECT_EQ(state->stage(), AppStage::chooseSource);
  ASSERT_TRUE(state->error());
  EXPECT_TRUE(state->servers().empty());

  await(state->connectSubsonic(subsonic_->url(), kUser, kPassword));
  EXPECT_EQ(state->error(), std::nullopt);
  EXPECT_EQ(state->stage(), AppStage::ready);
  ASSERT_EQ(state->servers().size(), 1u);
  const auto saved = state->servers()[0]->saved;
  EXPECT_EQ(saved.tag, "s");
  EXPECT_EQ(saved.kind, "subsonic");
  EXPECT_TRUE(saved.serverId);
  EXPECT_EQ(kinds_, "subsonic");
  EXPECT_EQ(base::json::parse(*await(secrets_->read("server.s")))["password"], kPassword);

  // The same server again, while it is connected, is refused and saves nothing.
  await(state->connectSubsonic(subsonic_->url(), kUser, kPassword));
  EXPECT_EQ(state->addError(), state->servers()[0]->name() + " is already in your collection.");
  EXPECT_EQ(state->servers().size(), 1u);

  state->dispose();
  auto again = makeState();
  await(again->init());
  EXPECT_EQ(again->stage(), AppStage::ready);
  ASSERT_EQ(again->servers().size(), 1u);
  EXPECT_TRUE(again->servers()[0]->backend());
  EXPECT_EQ(again->servers()[0]->saved.serverId, saved.serverId);
  EXPECT_EQ(again->filterKey(), *again->servers()[0]->saved.sourceId);
}

TEST_F(AppStateTest, AJellyfinServerSignsInIsRemovedWithItsSessionAndGetsItsTagBack) {
  support::JellyfinStandIn server;
  server.addUser("bea", "pw");
  const auto library = server.addLibrary("Music");
  server.addAlbum(library, "Night", server.addArtist(library, "Cy"));
  auto state = makeState();
  await(state->init());

  await(state->connectJellyfin(server.url(), "bea", "nope"));
  EXPECT_EQ(state->error(), "Wrong username or password.");

  await(state->connectJellyfin(server.url(), "bea", "pw"));
  ASSERT_EQ(state->servers().size(), 1u);
  auto source = state->servers()[0];
  EXPECT_EQ(source->saved.id, "jellyfin:srv1");
  EXPECT_EQ(source->saved.user, "bea");
  EXPECT_EQ(server.tokens().size(), 1u);

  await(state->renameServer(source, "  "));
  EXPECT_EQ(source->saved.label, std::nullopt);
  await(state->renameServer(source, "Attic"));
  EXPECT_EQ(source->name(), "Attic");
  EXPECT_EQ(stored("servers")[0]["label"], "Attic");

  await(state->removeServer(source));
  EXPECT_TRUE(state->servers().empty());
  EXPECT_EQ(state->stage(), AppStage::chooseSource);
  EXPECT_EQ(state->serverGeneration(), 1);
  EXPECT_TRUE(base::runUntil([&] { return server.tokens().empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(await(secrets_->read("server.s")), std::nullopt);

  await(state->connectSubsonic(subsonic_->url(), kUser, kPassword));
  EXPECT_EQ(state->servers()[0]->saved.tag, "s2");
  await(state->connectJellyfin(server.url(), "bea", "pw"));
  ASSERT_EQ(state->servers().size(), 2u);
  EXPECT_EQ(state->servers()[1]->saved.tag, "s");
  EXPECT_EQ(stored("servers.added"), 2);
}

TEST_F(AppStateTest, OldSettingsMoveIntoTheServerListOnlyWhenTheSecretServiceAnswers) {
  const auto url = subsonic_->url();
  await(preferences_->set("source.mode", std::string("subsonic")));

  // Without a secret service every old secret is unavailable: nothing is moved, saved or deleted.
  auto locked = base::make<SecretStore>(std::make_shared<RefusingKeychain>(), folder_ / "locked.json");
  auto early = makeState(locked);
  await(early->init());
  EXPECT_FALSE(preferences_->contains("servers"));
  EXPECT_EQ(preferences_->getText("source.mode"), "subsonic");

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
  EXPECT_EQ(state->servers()[0]->saved.id, subsonicServerId(address));
  EXPECT_EQ(state->stage(), AppStage::ready);
  EXPECT_EQ(await(secrets_->read("subsonic.pass")), std::nullopt);
  EXPECT_EQ(preferences_->getText("source.mode"), "");
}

}  // namespace
}  // namespace app
