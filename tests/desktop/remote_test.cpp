// The remote control of the real program, asked with curl as a script or a button deck would: with the token a
// command really plays and skips tracks; without it, or from a web page, nothing runs.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/keychain.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "desktop/desktop_suite.hpp"
#include "desktop/program.hpp"
#include "net/http_server.hpp"

namespace desktop {
namespace {

constexpr std::chrono::seconds kLimit{30};
constexpr const char* kTitle = "Kestrune";
constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";

/// The status code curl got ("000" when it could not connect).
std::string ask(std::vector<std::string> args) {
  std::vector<std::string> argv = {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10"};
  argv.insert(argv.end(), args.begin(), args.end());
  return commandOutput(argv).value_or("");
}

std::string nowTitle() {
  auto out = commandOutput({"playerctl", "--player=kestrune", "metadata", "title"});
  return out ? out->substr(0, out->find('\n')) : std::string();
}

class RemoteTest : public DesktopSuite {
 protected:
  static void SetUpTestSuite() {
    DesktopSuite::SetUpTestSuite();
    const auto music = std::filesystem::temp_directory_path() / "remote-music";
    std::filesystem::create_directories(music);
    for (const auto& [file, title] : {std::pair{"1.flac", "First Light"}, std::pair{"2.flac", "Second Wind"}})
      commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=30",
                     "-metadata", std::string("title=") + title, "-metadata", "album=Remote", "-metadata",
                     std::string("track=") + file[0], (music / file).string()});
  }

  /// Each test's home has the music in its library, as a first run leaves it.
  void SetUp() override { addMusicFolder((std::filesystem::temp_directory_path() / "remote-music").string()); }
};

TEST_F(RemoteTest, ACommandWithTheTokenSkipsATrack) {
  // Switched on at a free port, with the token the user's deck already knows.
  int port = 0;
  {
    net::HttpServer probe;
    port = probe.port();
  }
  auto preferences = base::runSync(base::Preferences::open());
  base::runSync(preferences->setBool("commands.remote.on", true));
  base::runSync(preferences->setInt("commands.remote.port", port));
  base::runSync(app::systemKeychain()->write("remote.token", kToken), std::chrono::seconds(20));
  preferences.reset();

  Program program({});
  ASSERT_TRUE(waitForWindow(kTitle, kLimit)) << program.output();
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/v1/commands/";
  const std::string withToken = "?token=" + std::string(kToken);
  // The commands are there once the library shell has bound them.
  ASSERT_TRUE(eventually([&] { return ask({base + "playback.playPause/run" + withToken}) == "202"; }))
      << program.output();
  ASSERT_TRUE(eventually([] { return !nowTitle().empty(); }));
  const auto first = nowTitle();

  // Refused without the token, with a wrong one and from a web page; the track stays.
  EXPECT_EQ(ask({"-X", "POST", base + "playback.next"}), "401");
  EXPECT_EQ(ask({"-X", "POST", "-H", "X-Kestrune-Token: 0123", base + "playback.next"}), "401");
  EXPECT_EQ(ask({"-H", "Origin: https://example.org", base + "playback.next/run" + withToken}), "403");
  EXPECT_EQ(nowTitle(), first);

  EXPECT_EQ(ask({"-X", "POST", "-H", std::string("Authorization: Bearer ") + kToken, base + "playback.next"}), "202");
  EXPECT_TRUE(eventually([&] {
    const auto now = nowTitle();
    return now != first && (now == "First Light" || now == "Second Wind");
  })) << nowTitle();

  commandOutput({"wmctrl", "-F", "-c", kTitle});
  EXPECT_EQ(program.waitForExit(std::chrono::seconds(30)), 0) << program.output();
  EXPECT_EQ(program.output().find(kToken), std::string::npos) << "the token never reaches the log";
}

}  // namespace
}  // namespace desktop
