// Adding a Subsonic server in the real program, on its first run, against a real supysonic: the add-server dialog
// is reached and filled in from the keyboard; a wrong password is refused with its text, and the right one brings
// the server's music into the library, which the next start opens again.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "desktop/program.hpp"
#include "support/keyring.hpp"
#include "support/supysonic_server.hpp"

namespace desktop {
namespace {

constexpr std::chrono::seconds kLimit{40};
constexpr const char* kTitle = "Kestrune";
constexpr const char* kUser = "alice";
constexpr const char* kPassword = "s3cret-pass";
/// The first run's button that adds a Subsonic-compatible server, and what the dialog it opens is read out as.
constexpr const char* kSubsonicButton = "Connect to Navidrome";
constexpr const char* kDialog = "Add a server";

/// Types into the focused window as a person does, one key after another.
void typeIn(const std::string& text) { commandOutput({"xdotool", "type", "--delay", "40", text}); }
void press(const std::string& key) { commandOutput({"xdotool", "key", key}); }

class AddServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keyring_ = new support::PrivateKeyring;
    subsonic_ = new support::SupysonicServer(std::filesystem::path(getenv("HOME")) / "add-server-supysonic", kUser,
                                             kPassword, {{"Blue Hours", "Ada Lane", "Morning", 1}});
  }
  static void TearDownTestSuite() {
    delete subsonic_;
    subsonic_ = nullptr;
    delete keyring_;
    keyring_ = nullptr;
  }

  /// Opens the dialog from the Subsonic card and fills it in: the address field has the focus, Tab moves on and
  /// Enter in the password connects. After a failed add the dialog opens with what was typed, so each field's text
  /// is selected first and replaced.
  static void connectWith(const std::string& window, const std::string& password) {
    ASSERT_TRUE(eventuallyServing([] { return pressButton(kSubsonicButton); })) << shown();
    ASSERT_TRUE(eventuallyServing([] { return shows(kDialog) && shows("Server address"); })) << shown();
    commandOutput({"xdotool", "windowactivate", "--sync", window});
    press("ctrl+a");
    typeIn(subsonic_->url());
    press("Tab");
    press("ctrl+a");
    typeIn(kUser);
    press("Tab");
    press("ctrl+a");
    typeIn(password);
    press("Return");
  }

  static inline support::PrivateKeyring* keyring_ = nullptr;
  static inline support::SupysonicServer* subsonic_ = nullptr;
};

TEST_F(AddServerTest, AWrongPasswordShowsItsTextAndTheRightOneBringsTheServersMusic) {
  {
    Program program({});
    ASSERT_TRUE(waitForWindow(kTitle, kLimit)) << program.output();
    const auto window = visibleWindows(kTitle).front();
    ASSERT_TRUE(eventuallyServing([] { return shows("Where is your music?"); })) << shown() << program.output();

    // The dialog closes at once; the refusal comes back to the first run's screen, under the cards.
    ASSERT_NO_FATAL_FAILURE(connectWith(window, "wrong"));
    ASSERT_TRUE(eventuallyServing([] { return shows("Wrong username or password."); })) << shown() << program.output();
    EXPECT_FALSE(shows(kDialog));
    EXPECT_TRUE(shows("Where is your music?"));

    ASSERT_NO_FATAL_FAILURE(connectWith(window, kPassword));
    // The library opens on the server's album.
    ASSERT_TRUE(eventuallyServing([] { return !shows("Where is your music?"); })) << shown() << program.output();
    EXPECT_TRUE(eventuallyServing([] {
      const auto names = accessibleNames();
      return std::any_of(names.begin(), names.end(),
                         [](const std::string& name) { return name.find("Blue Hours") != std::string::npos; });
    })) << shown()
        << program.output();
    closeWindow(kTitle);
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(30)), 0) << program.output();
  }
  // The next start reconnects the saved server with the password it keeps, and goes straight to the library.
  Program again({});
  ASSERT_TRUE(waitForWindow(kTitle, kLimit)) << again.output();
  EXPECT_TRUE(eventuallyServing([] {
    const auto names = accessibleNames();
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return name.find("Blue Hours") != std::string::npos; });
  })) << shown()
      << again.output();
  EXPECT_FALSE(shows("Where is your music?"));
  closeWindow(kTitle);
  EXPECT_EQ(again.waitForExit(std::chrono::seconds(30)), 0) << again.output();
}

}  // namespace
}  // namespace desktop
