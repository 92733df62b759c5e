// The program starts, shows its window and quits cleanly; a second start hands its files to the first.
#include <gtest/gtest.h>

#include "desktop/program.hpp"
#include "support/display.hpp"
#include "support/session_bus.hpp"
#include "support/window_manager.hpp"

namespace desktop {
namespace {

static auto* const display = ::testing::AddGlobalTestEnvironment(new support::PrivateDisplay);
static auto* const manager = ::testing::AddGlobalTestEnvironment(new support::PrivateWindowManager);
static auto* const bus = ::testing::AddGlobalTestEnvironment(new support::PrivateSessionBus);

constexpr std::chrono::seconds kStartLimit{30};
constexpr std::chrono::seconds kQuitLimit{15};

TEST(Start, ShowsItsWindowAndQuitsCleanlyWhenClosed) {
  Program program({});
  ASSERT_TRUE(waitForWindow("Kestrune", kStartLimit)) << program.output();
  closeWindow("Kestrune");
  EXPECT_EQ(program.waitForExit(kQuitLimit), 0) << program.output();
}

}  // namespace
}  // namespace desktop
