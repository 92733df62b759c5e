#include "app/secret_store.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/plex_secrets.hpp"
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
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file_.parent_path()), {}), 1) << "no temporary stays";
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

}  // namespace
}  // namespace app
