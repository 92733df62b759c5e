// The inhibitor against a stand-in of the login manager on a private system bus.
#include "cast/keep_awake.hpp"

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "support/logind_stand_in.hpp"

namespace cast {
namespace {

using namespace std::chrono_literals;

const char* const kHelper = "KESTRUNE_KEEP_AWAKE_HOLDER";

// The helper run of this program holds an inhibitor on its parent's bus and has no stand-in of its own.
[[maybe_unused]] auto* const logind =
    std::getenv(kHelper) == nullptr ? ::testing::AddGlobalTestEnvironment(new support::LogindStandIn) : nullptr;

TEST(KeepAwakeTest, HoldsOneInhibitorUntilReleased) {
  if (std::getenv(kHelper) != nullptr) GTEST_SKIP();
  const auto before = support::LogindStandIn::calls().size();
  auto awake = base::make<KeepAwake>();
  base::runSync(awake->hold());
  base::runSync(awake->hold());
  EXPECT_TRUE(awake->holding());
  EXPECT_EQ(support::LogindStandIn::held(), 1);
  ASSERT_EQ(support::LogindStandIn::calls().size(), before + 1);
  EXPECT_EQ(support::LogindStandIn::calls().back(),
            (std::vector<std::string>{"idle:sleep", "Kestrune", "Casting to a speaker", "block"}));
  awake->release();
  EXPECT_EQ(support::LogindStandIn::held(), 0);
  awake->release();

  // Released before the login manager answered: the late descriptor is let go too.
  auto holding = awake->hold();
  awake->release();
  base::runSync(std::move(holding));
  EXPECT_FALSE(awake->holding());
  EXPECT_EQ(support::LogindStandIn::held(), 0);
}

TEST(KeepAwakeTest, AProgramKilledWhileCastingHoldsNothing) {
  if (std::getenv(kHelper) != nullptr) {
    // The helper: hold, then wait to be killed.
    auto awake = base::make<KeepAwake>();
    base::runSync(awake->hold());
    ASSERT_TRUE(awake->holding());
    for (;;) ::pause();
  }
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv(kHelper, "1", 1);
    ::execl(self, self, "--gtest_filter=KeepAwakeTest.AProgramKilledWhileCastingHoldsNothing", nullptr);
    ::_exit(127);
  }
  ASSERT_TRUE(base::runUntil([] { return support::LogindStandIn::held() == 1; }, 20s));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(base::runUntil([] { return support::LogindStandIn::held() == 0; }, 5s));
}

TEST(KeepAwakeTest, WithoutALoginManagerItOnlyLogs) {
  if (std::getenv(kHelper) != nullptr) GTEST_SKIP();
  auto awake = base::make<KeepAwake>([]() -> base::Task<std::shared_ptr<net::DBusConnection>> {
    throw net::DBusError("org.freedesktop.DBus.Error.NoServer", "There is no system bus.");
  });
  base::runSync(awake->hold());
  EXPECT_TRUE(awake->held());
  EXPECT_FALSE(awake->holding());
  awake->release();
  EXPECT_FALSE(awake->held());
}

}  // namespace
}  // namespace cast
