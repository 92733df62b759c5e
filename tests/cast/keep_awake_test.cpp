// The inhibitor against a stand-in of the login manager on a private system bus.
#include "cast/keep_awake.hpp"

#include <csignal>
#include <cstdlib>
#include <poll.h>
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
  EXPECT_TRUE(support::LogindStandIn::heldBecomes(1));
  ASSERT_EQ(support::LogindStandIn::calls().size(), before + 1);
  EXPECT_EQ(support::LogindStandIn::calls().back(),
            (std::vector<std::string>{"idle:sleep", "Kestrune", "Casting to a speaker", "block"}));
  awake->release();
  EXPECT_TRUE(support::LogindStandIn::heldBecomes(0));
  awake->release();

  // Released before the login manager answered: the late descriptor is let go too.
  auto holding = awake->hold();
  awake->release();
  base::runSync(std::move(holding));
  EXPECT_FALSE(awake->holding());
  EXPECT_TRUE(support::LogindStandIn::heldBecomes(0));
}

TEST(KeepAwakeTest, AProgramKilledWhileCastingHoldsNothing) {
  if (std::getenv(kHelper) != nullptr) {
    // The helper: hold, then wait to be killed.
    auto awake = base::make<KeepAwake>();
    base::runSync(awake->hold());
    ASSERT_TRUE(awake->holding());
    // Tells the parent, through the descriptor it named, that the inhibitor is in hand.
    const int told = std::atoi(std::getenv(kHelper));
    [[maybe_unused]] const auto written = ::write(told, "h", 1);
    for (;;) ::pause();
  }
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  int tell[2];
  ASSERT_EQ(::pipe(tell), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv(kHelper, std::to_string(tell[1]).c_str(), 1);
    ::execl(self, self, "--gtest_filter=KeepAwakeTest.AProgramKilledWhileCastingHoldsNothing", nullptr);
    ::_exit(127);
  }
  ::close(tell[1]);
  // The stand-in answers on this program's loop, so the loop runs while the helper starts.
  pollfd told{.fd = tell[0], .events = POLLIN, .revents = 0};
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (::poll(&told, 1, 0) == 0 && std::chrono::steady_clock::now() < until)
    base::runUntil([] { return false; }, 10ms);
  ::close(tell[0]);
  ASSERT_TRUE(support::LogindStandIn::heldBecomes(1));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(support::LogindStandIn::heldBecomes(0));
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
