// The test fixture of what runs over the application state: for the whole suite a real gnome-keyring on the
// test's private session bus and a real Subsonic server with one album; for each test a fresh folder, preferences
// in memory and a secret store over that keyring. Header only: the test programs that use it link the app.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/secret_store.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "support/audio_fixtures.hpp"
#include "support/keyring.hpp"
#include "support/supysonic_server.hpp"

namespace support {

/// Runs the loop until the task has ended, for at most 30 s.
template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), std::chrono::seconds(30));
}

class AppStateFixture : public ::testing::Test {
 protected:
  /// The Subsonic server's one account.
  static constexpr const char* kUser = "alice";
  static constexpr const char* kPassword = "s3cret-pass";

  /// A suite that needs no Subsonic server sets up only `keyring_` in its own SetUpTestSuite.
  static void SetUpTestSuite() {
    keyring_ = new PrivateKeyring;
    subsonic_ = new SupysonicServer(std::filesystem::path(std::getenv("HOME")) / "supysonic", kUser, kPassword,
                                    {{"Blue Hours", "Ada Lane", "Morning", 1}});
  }
  static void TearDownTestSuite() {
    delete subsonic_;
    subsonic_ = nullptr;
    delete keyring_;
    keyring_ = nullptr;
  }

  void SetUp() override {
    folder_ = fixtures::testFolder();
    preferences_ = base::Preferences::inMemory();
    secrets_ = base::make<app::SecretStore>(app::systemKeychain(), folder_ / "secrets.json");
  }

  static inline PrivateKeyring* keyring_ = nullptr;
  static inline SupysonicServer* subsonic_ = nullptr;
  std::filesystem::path folder_;
  std::shared_ptr<base::Preferences> preferences_;
  std::shared_ptr<app::SecretStore> secrets_;
};

}  // namespace support
