#include "windows/window_state.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/loop.hpp"
#include "support/display.hpp"

namespace windows {
namespace {

using namespace std::chrono_literals;

static auto* const display = ::testing::AddGlobalTestEnvironment(new support::PrivateDisplay);

base::Task<> drawn() {
  base::Completer<> ready;
  ready.complete();
  return ready.task();
}

TEST(WindowState, AQuitHookThatHangsIsCutOffAndTheWindowEndsWithItsBoundsSaved) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  bool destroyed = false;
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                   &destroyed);
  auto preferences = base::Preferences::inMemory();
  base::runSync(preferences->setTextList("window.bounds", {"100.0", "80.0", "900.0", "600.0"}));
  auto state = WindowState::initialize(preferences, false, true, window);
  base::runSync(state->shown(drawn()));
  EXPECT_TRUE(base::runUntil([&] { return state->onScreen(); }));

  base::TestClock clock;
  int started = 0;
  state->quitHook = [&started] {
    ++started;
    return base::sleepFor(std::chrono::hours(1));
  };
  auto closing = state->quit();
  EXPECT_TRUE(state->closing());
  EXPECT_EQ(started, 1);
  clock.advance(2900ms);
  EXPECT_FALSE(destroyed);
  clock.advance(200ms);
  EXPECT_TRUE(base::runUntil([&] { return destroyed; }));
  EXPECT_TRUE(closing.ready());
  EXPECT_TRUE(preferences->contains("window.bounds"));
  EXPECT_EQ(preferences->getBool("window.maximized"), false);

  // A second quit while closing does nothing.
  base::runSync(state->quit());
  EXPECT_EQ(started, 1);
}

}  // namespace
}  // namespace windows
