#include "app/secret_store.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/plex_secrets.hpp"
#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "support/keyring.hpp"
#include "support/session_bus.hpp"

namespace app {
namespace {

// A session without a secret service: nothing owns its name and the bus has nothing to start for it.
static auto* const bus =
    ::testing::AddGlobalTestEnvironment(new support::PrivateSessionBus(support::BusServices::none));

/// A keyring that is there but locked: it refuses every call.
class LockedKeychain : public Keychain {
 public:
  base::Task<std::optional<std::string>> read(std::string) override { throw KeychainRefused("locked"); }
  base::Task<> write(std::string, std::string) override { throw KeychainRefused("locked"); }
  base::Task<> remove(std::string) override { throw KeychainRefused("locked"); }
};

/// The session's secret service, holding the answers of its writes until they are let go, as it does while the
/// password prompt of a keyring that it must first make or unlock is open. Held writes may be refused, as that
/// prompt's Cancel does.
class HoldingKeychain : public Keychain {
 public:
  base::Task<std::optional<std::string>> read(std::string key) override { return real_->read(std::move(key)); }
  base::Task<> write(std::string key, std::string value) override {
    co_await held();
    co_await real_->write(key, value);
  }
  base::Task<> remove(std::string key) override {
    co_await held();
    co_await real_->remove(key);
  }

  void letGo(bool refuse) {
    refuse_ = refuse;
    holding_ = false;
    gate_.complete();
  }
  int writes() const { return writes_; }

 private:
  base::Task<> held() {
    ++writes_;
    if (holding_) co_await gate_.task();
    if (refuse_) throw KeychainRefused("the prompt was dismissed");
  }

  std::shared_ptr<Keychain> real_ = systemKeychain();
  base::Completer<> gate_;
  bool holding_ = true;
  bool refuse_ = false;
  int writes_ = 0;
};

template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), std::chrono::seconds(20));
}

class SecretStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file_ = std::filesystem::temp_directory_path() /
                                ::testing::UnitTest::GetInstance()->current_test_info()->name() / "secrets.json";

  void SetUp() override { std::filesystem::remove_all(file_.parent_path()); }

  std::shared_ptr<SecretStore> store() { return base::make<SecretStore>(systemKeychain(), file_); }

  base::Json fileJson() { return base::json::parse(base::readFile(file_)); }

  /// Waits until the queued file writes have reached the disk.
  void settle(const std::function<bool()>& done) { ASSERT_TRUE(base::runUntil(done, std::chrono::seconds(10))); }
};

TEST_F(SecretStoreTest, WithoutASecretServiceSecretsGoToAPrivateFile) {
  auto s = store();
  await(s->set("plex.token", std::string("t-1")));
  await(s->set("plex.token", std::string("t-1")));
  EXPECT_TRUE(s->refused());
  EXPECT_EQ(await(s->read("plex.token")), "t-1");
  await(s->remove("jellyfin.token"));
  settle([&] { return std::filesystem::exists(file_) && fileJson().contains("jellyfin.token"); });
  struct stat info{};
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path())) {
    const auto name = entry.path().filename().string();
    EXPECT_TRUE(name == "secrets.json" || name == "secrets.json.lock") << "no temporary stays: " << name;
  }
  EXPECT_EQ(fileJson()["plex.token"], "t-1");
  EXPECT_TRUE(fileJson()["jellyfin.token"].is_null());

  // With no secret service the file holds every secret there is: one it lacks is absent.
  EXPECT_TRUE(s->serviceMissing());
  const auto missing = await(s->lookup("server.s2"));
  EXPECT_FALSE(missing.unavailable);
  EXPECT_EQ(missing.value, std::nullopt);
}

TEST_F(SecretStoreTest, WithoutASecretServiceAnIdMadeOnceIsTheSameAtTheNextStart) {
  auto first = base::make<PlexSecrets>(store());
  ASSERT_EQ(await(first->read("plex.clientId")), std::nullopt);
  await(first->write("plex.clientId", "id-1"));
  settle([&] { return std::filesystem::exists(file_) && fileJson().contains("plex.clientId"); });

  auto next = base::make<PlexSecrets>(store());
  EXPECT_EQ(await(next->read("plex.clientId")), "id-1");
}

TEST_F(SecretStoreTest, ALockedKeyringLeavesWhatTheFileLacksUnavailable) {
  base::writeFileAtomic(file_, R"({"plex.token": "t"})");
  auto s = base::make<SecretStore>(std::make_shared<LockedKeychain>(), file_);
  EXPECT_EQ(await(s->read("plex.token")), "t");
  const auto hidden = await(s->lookup("plex.clientId"));
  EXPECT_TRUE(hidden.unavailable);
  EXPECT_TRUE(s->refused());
  EXPECT_FALSE(s->serviceMissing());
}

TEST_F(SecretStoreTest, AnUnreadableFileIsMovedAsideAndTheStoreStartsEmpty) {
  base::writeFileAtomic(file_, R"({"plex.token": 42})");
  auto s = store();
  EXPECT_EQ(await(s->read("plex.token")), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(file_.string() + ".unreadable"));
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(SecretStoreTest, AWorkingKeyringTakesOverWhatTheFileHeld) {
  base::writeFileAtomic(file_, R"({"plex.token": "from-file", "gone": null})");
  support::PrivateKeyring keyring;
  auto s = store();
  EXPECT_EQ(await(s->read("plex.token")), "from-file");
  EXPECT_EQ(await(s->read("gone")), std::nullopt);
  settle([&] { return fileJson().empty(); });
  EXPECT_FALSE(s->refused());

  // Now it lives in the keyring alone, and a new store over the same file finds it there.
  auto again = store();
  EXPECT_EQ(await(again->read("plex.token")), "from-file");
  const auto absent = await(again->lookup("never.written"));
  EXPECT_FALSE(absent.unavailable);
  EXPECT_EQ(absent.value, std::nullopt);
  await(again->set("remote.token", std::string("r")));
  EXPECT_EQ(await(store()->read("remote.token")), "r");
  await(again->remove("remote.token"));
  EXPECT_EQ(await(store()->read("remote.token")), std::nullopt);
}

TEST_F(SecretStoreTest, AKeyringThatComesUpLaterIsAskedAgainAfterAMinuteAndTakesTheFilesSecrets) {
  base::TestClock clock;
  auto s = store();
  await(s->set("plex.token", std::string("t-1")));
  await(s->remove("listenbrainz.token"));
  ASSERT_TRUE(s->refused());

  // The keyring starts (or is unlocked) after the program: within the minute nobody asks it.
  support::PrivateKeyring keyring;
  clock.advance(kKeychainRetry - std::chrono::seconds(1));
  EXPECT_EQ(await(s->read("remote.token")), std::nullopt);
  EXPECT_TRUE(s->refused());
  EXPECT_EQ(fileJson()["plex.token"], "t-1");

  // Then the next use of any secret asks it again, and what the file held moves into it.
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(await(s->read("remote.token")), std::nullopt);
  EXPECT_FALSE(s->refused());
  settle([&] { return fileJson().empty(); });
  auto next = store();
  EXPECT_EQ(await(next->read("plex.token")), "t-1");
  EXPECT_FALSE(next->refused());
  await(next->remove("plex.token"));
}

TEST_F(SecretStoreTest, AKeyringThatHoldsItsAnswerHoldsUpNobodyAndLosesNothing) {
  support::PrivateKeyring keyring;
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the prompt is dismissed" : "the prompt is answered");
    std::filesystem::remove_all(file_.parent_path());
    auto keychain = base::make<HoldingKeychain>();
    auto s = base::make<SecretStore>(keychain, file_);
    {
      base::TestClock clock;
      auto writing = s->set("plex.token", std::string("t-1"));
      clock.advance(kKeychainPatience);
      await(std::move(writing));
    }
    EXPECT_TRUE(s->waitingForService());
    // Later writes wait their turn, so the service asks once; reads answer what was written last.
    await(s->set("remote.token", std::string("r")));
    await(s->set("plex.token", std::string("t-2")));
    EXPECT_EQ(keychain->writes(), 1);
    EXPECT_EQ(await(s->read("plex.token")), "t-2");
    EXPECT_EQ(await(s->read("remote.token")), "r");
    EXPECT_FALSE(std::filesystem::exists(file_)) << "nothing is written in the clear while the service may take it";

    keychain->letGo(refused);
    settle([&] { return !s->waitingForService(); });
    EXPECT_EQ(s->refused(), refused);
    EXPECT_EQ(await(s->read("plex.token")), "t-2");
    if (refused) {
      settle([&] { return std::filesystem::exists(file_) && fileJson().contains("remote.token"); });
      EXPECT_EQ(fileJson()["plex.token"], "t-2");
      EXPECT_EQ(fileJson()["remote.token"], "r");
    } else {
      EXPECT_FALSE(std::filesystem::exists(file_));
      auto next = base::make<SecretStore>(systemKeychain(), file_);
      EXPECT_EQ(await(next->read("plex.token")), "t-2");
      EXPECT_EQ(await(next->read("remote.token")), "r");
      await(next->remove("plex.token"));
      await(next->remove("remote.token"));
    }
  }
}

}  // namespace
}  // namespace app
