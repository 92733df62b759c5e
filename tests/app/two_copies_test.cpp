// Two running copies of the program on one profile, as a second start while the window shows makes them: each
// adds a server with a password and renames the other's, at the same time. Neither may erase what the other
// saved, in the preferences or in the secrets file (the session has no secret service, so secrets go there).
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "app/secret_store.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "state/app_settings.hpp"
#include "support/audio_fixtures.hpp"
#include "support/child_process.hpp"
#include "support/supysonic_server.hpp"

namespace app {
namespace {

constexpr const char* kUser = "carol";
constexpr const char* kPassword = "both-copies";

/// One driver process, its exit status kept once it ends.
struct Copy {
  GPid pid = 0;
  int status = -1;
  bool ended = false;
  std::filesystem::path log;
};

void start(Copy& copy, const std::vector<std::string>& arguments) {
  std::vector<const char*> argv = {KESTRUNE_COPY_DRIVER};
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  const int out = ::open(copy.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  GError* error = nullptr;
  const bool spawned = g_spawn_async_with_pipes_and_fds(
      nullptr, argv.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD), support::endWithTest,
      support::thisProcess(), -1, out, out, nullptr, nullptr, 0, &copy.pid, nullptr, nullptr, nullptr, &error);
  ::close(out);
  ASSERT_TRUE(spawned) << (error ? error->message : "");
  g_child_watch_add(
      copy.pid,
      [](GPid pid, gint status, gpointer data) {
        auto* ended = static_cast<Copy*>(data);
        ended->status = status;
        ended->ended = true;
        g_spawn_close_pid(pid);
      },
      &copy);
}

TEST(TwoCopiesTest, CopiesOnOneProfileKeepEachOthersServersSecretsAndRenames) {
  support::SupysonicServer subsonic(fixtures::testFolder() / "supysonic", kUser, kPassword,
                                    {{"Side By Side", "Two Hands", "Left", 1}});
  const auto profile = fixtures::testFolder() / "profile";
  std::filesystem::remove_all(profile);  // a repeated run starts clean
  std::filesystem::create_directories(profile);
  // One server, reached by two addresses: two saved servers, one for each copy.
  const std::string a = subsonic.url();
  std::string b = a;
  b.replace(b.find("127.0.0.1"), 9, "localhost");

  Copy first{.log = profile.parent_path() / "a.log"};
  Copy second{.log = profile.parent_path() / "b.log"};
  start(first, {profile.string(), "a", a, b, kUser, kPassword});
  start(second, {profile.string(), "b", b, a, kUser, kPassword});
  // The Subsonic server's gate answers on this loop while the copies run.
  ASSERT_TRUE(base::runUntil([&] { return first.ended && second.ended; }, std::chrono::seconds(150)));
  for (const Copy* copy : {&first, &second}) {
    EXPECT_TRUE(WIFEXITED(copy->status) && WEXITSTATUS(copy->status) == 0) << copy->log.filename() << ":\n"
                                                                           << base::readFile(copy->log);
  }

  // After a restart both servers are there with their new names, each with its own tag and secret.
  auto settings = base::make<state::AppSettings>();
  base::runSync(settings->load(base::runSync(base::Preferences::open(profile / "preferences.db"))));
  ASSERT_EQ(settings->servers().size(), 2u);
  std::map<std::string, state::SavedServer> byUrl;
  for (const auto& server : settings->servers()) byUrl[server.url.value_or("")] = server;
  ASSERT_TRUE(byUrl.contains(a) && byUrl.contains(b));
  EXPECT_EQ(byUrl[a].label, "Named by b");
  EXPECT_EQ(byUrl[b].label, "Named by a");
  EXPECT_NE(byUrl[a].tag, byUrl[b].tag);
  EXPECT_EQ(settings->serversAdded(), 2);
  auto secrets = base::make<SecretStore>(systemKeychain(), profile / "secrets.json");
  for (const auto& url : {a, b}) {
    auto secret = base::runSync(secrets->read(byUrl[url].secretKey()));
    ASSERT_TRUE(secret) << url;
    EXPECT_EQ(base::json::parse(*secret)["password"], kPassword) << url;
  }
}

}  // namespace
}  // namespace app
