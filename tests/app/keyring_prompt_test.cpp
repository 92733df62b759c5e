// The secret service of a desktop that has no keyring yet: storing a secret there makes the service ask the user
// for a new keyring's password. A start that needs no secret must not ask, and no run asks twice.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/local_folders.hpp"
#include "app/secret_store.hpp"
#include "backends/local/local_backend.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "support/app_state_fixture.hpp"
#include "support/audio_fixtures.hpp"
#include "support/bus_monitor.hpp"
#include "support/keyring.hpp"

namespace app {
namespace {

using support::await;

TEST(KeyringPromptTest, AStartWithFoldersOnlyAsksNothingAndARunAsksAtMostOnce) {
  // No keyring kept from an earlier test: the service starts with no collection to store into.
  std::filesystem::remove_all(std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "keyrings");
  support::PrivateKeyring keyring(support::KeyringStart::withoutDefault);
  support::BusMonitor monitor({"type='method_call',interface='org.freedesktop.Secret.Service'",
                               "type='method_call',interface='org.freedesktop.Secret.Prompt'"});
  const auto folder = fixtures::testFolder();
  const auto music = folder / "music";
  std::filesystem::create_directories(music);
  fixtures::makeAudio(music, "one", {.metadata = {{"title", "One"}, {"album", "First"}}});
  auto preferences = base::Preferences::inMemory();
  // Asked again at every use after a refusal, so that the test need not wait a minute.
  auto secrets =
      base::make<SecretStore>(systemKeychain(), folder / "secrets.json", kKeychainPatience, base::Duration::zero());
  auto startWith = [&] {
    auto settings = base::make<state::AppSettings>();
    await(settings->load(preferences));
    return base::make<AppState>(AppState::Services{.settings = settings,
                                                   .secrets = secrets,
                                                   .combined = core::CombinedBackend::make(),
                                                   .notices = base::make<state::Notices>(),
                                                   .dataFolder = (folder / "data").string()});
  };
  // Each state's folder scans run on threads of their own: the test ends after they do.
  std::vector<std::shared_ptr<backends::local::LocalBackend>> folders;
  auto keep = [&](const std::shared_ptr<AppState>& state) {
    folders.push_back(std::dynamic_pointer_cast<backends::local::LocalBackend>(state->local()));
  };
  auto first = startWith();
  await(first->init());
  await(first->folders().addFolder(music.string()));
  keep(first);
  first->dispose();
  auto next = startWith();
  await(next->init());
  keep(next);
  ASSERT_EQ(next->stage(), AppStage::ready);
  // The secrets were looked for (the service was reached), and nothing was stored.
  EXPECT_GT(monitor.calls("SearchItems"), 0);
  EXPECT_EQ(monitor.calls("CreateCollection"), 0);
  EXPECT_EQ(monitor.calls("Prompt"), 0);
  next->dispose();

  // A secret that must be kept asks once; the user leaves it unanswered (here nothing can answer it).
  await(secrets->set("plex.clientId", std::string("made-at-sign-in")));
  ASSERT_TRUE(base::runUntil([&] { return monitor.calls("Prompt") == 1 || secrets->refused(); }));
  const int asked = monitor.calls("Prompt");
  EXPECT_EQ(asked, 1);
  // Asked again later, the service puts up no second prompt: the secret stays in the private file.
  await(secrets->set("remote.token", std::string("r")));
  EXPECT_EQ(await(secrets->read("remote.token")), "r");
  EXPECT_EQ(monitor.calls("Prompt"), asked);
  EXPECT_LE(monitor.calls("CreateCollection"), 1);
  EXPECT_TRUE(base::runUntil([&] {
    return std::none_of(folders.begin(), folders.end(), [](const auto& local) { return local && local->scanning(); });
  }));
}

}  // namespace
}  // namespace app
