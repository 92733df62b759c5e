// The people of a KZ Server in the real program, against the stand-in over HTTPS: the sources page offers the
// owner "People", which opens its list inside the settings window, and "Add a device", whose QR code read back
// out of a screenshot is the link that signs a second device in as the owner.
#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/secret_store.hpp"
#include "backends/kzserver/door.hpp"
#include "backends/kzserver/pair_link.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "desktop/program.hpp"
#include "support/keyring.hpp"
#include "support/kz_stand_in.hpp"

namespace desktop {
namespace {

constexpr std::chrono::seconds kLimit{40};
constexpr const char* kTitle = "Kestrune";

/// What the display shows, saved as a PNG in the shots folder (and where KESTRUNE_SHOTS names, to look at).
std::string screenshot(const std::string& name) {
  const auto folder = std::filesystem::temp_directory_path() / "shots";
  std::filesystem::create_directories(folder);
  const auto path = (folder / (name + ".png")).string();
  commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size", "1440x900",
                 "-i", std::string(getenv("DISPLAY")) + "+0,0", "-frames:v", "1", path});
  if (const char* keep = getenv("KESTRUNE_SHOTS"))
    std::filesystem::copy_file(path, std::filesystem::path(keep) / (name + ".png"),
                               std::filesystem::copy_options::overwrite_existing);
  return path;
}

class KzPeopleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { keyring_ = new support::PrivateKeyring; }
  static void TearDownTestSuite() {
    delete keyring_;
    keyring_ = nullptr;
  }

  /// The server saved as an earlier run left it, signed in as its owner.
  void saveServer(const std::string& token) {
    auto preferences = base::runSync(base::Preferences::open(), std::chrono::seconds(30));
    base::runSync(preferences->set("servers", fmt::format(R"([{{"id":"kzserver:127.0.0.1:{0}","kind":"kzserver",)"
                                                          R"("tag":"s","name":"Home Music","url":"127.0.0.1:{0}",)"
                                                          R"("user":"ann","sourceId":"kzserver:{1}"}}])",
                                                          server.port(), server.key())),
                  std::chrono::seconds(30));
    // The intro has played on an earlier start.
    base::runSync(preferences->set("intro.played", std::string("2026-01-01T00:00:00")), std::chrono::seconds(30));
    base::runSync(preferences->flush(), std::chrono::seconds(30));
    auto secrets = base::make<app::SecretStore>();
    base::runSync(secrets->set("server.s", base::json::dump(base::Json{{"key", server.key()}, {"token", token}})),
                  std::chrono::seconds(30));
  }

  static inline support::PrivateKeyring* keyring_ = nullptr;
  support::KzStandIn server;
};

TEST_F(KzPeopleTest, TheOwnerSeesPeopleAndPairsAnotherDeviceWithTheQrCode) {
  const auto token = server.addAccount("ann", "a long password", true);
  server.addAccount("bo", "another password");
  server.state().accounts["ann"].createdAt = "2024-01-05T10:00:00Z";
  server.state().accounts["bo"].createdAt = "2025-02-03T10:00:00Z";
  server.state().invites["CYCODE01"] = {.id = "i-cy", .forName = "Cy", .madeAt = "2025-03-01T10:00:00Z"};
  server.addLibrary("Music");
  saveServer(token);

  Program program({});
  ASSERT_TRUE(waitForWindow(kTitle, kLimit)) << program.output();
  commandOutput({"xdotool", "search", "--name", kTitle, "windowactivate", "--sync"});
  ASSERT_TRUE(eventuallyServing([&] {
    commandOutput({"xdotool", "key", "ctrl+comma"});
    return eventuallyServing([] { return shows("People"); }, std::chrono::seconds(3));
  })) << shown();
  screenshot("kz_sources_card");
  ASSERT_TRUE(pressButton("People"));
  ASSERT_TRUE(eventuallyServing([] { return shows("People on Home Music") && shows("2 people \u00b7 1 code"); }))
      << shown();
  EXPECT_TRUE(shows("Take access away"));
  EXPECT_TRUE(shows("Copy the code for Cy"));
  screenshot("kz_people");

  ASSERT_TRUE(pressButton("Sources"));
  ASSERT_TRUE(eventuallyServing([] { return shows("Add a device"); })) << shown();
  ASSERT_TRUE(pressButton("Add a device"));
  ASSERT_TRUE(eventuallyServing([] { return shows("QR code of the pairing link"); })) << shown();
  // The code is read once the dialog's entrance has settled enough for the picture to hold it whole.
  std::string shot;
  std::optional<std::string> read;
  ASSERT_TRUE(eventuallyServing([&] {
    shot = screenshot("kz_pair_device");
    read = commandOutput({"zbarimg", "--quiet", "--raw", shot});
    return read.has_value();
  })) << "zbarimg found no code in "
      << shot;
  const auto link = backends::kzserver::KzPairLink::parse(*read);
  ASSERT_TRUE(link) << *read;
  EXPECT_EQ(link->id, server.key());

  // A second device opens the link: it reaches the server at the link's address, pinned to its key.
  auto door = base::make<backends::kzserver::KzServerDoor>("https://" + link->addresses.front(), nullptr, link->id);
  const auto signedIn = base::runSync(door->pair(link->secret), std::chrono::seconds(30));
  door->close();
  EXPECT_EQ(signedIn.me.name, "ann");
  EXPECT_FALSE(server.state().pairingSecrets.contains(link->secret)) << "the link works once";
  const auto output = program.output();
  for (const auto& secret : {link->secret, token, signedIn.token})
    EXPECT_EQ(output.find(secret), std::string::npos) << "the program's output holds a secret";
}

}  // namespace
}  // namespace desktop
