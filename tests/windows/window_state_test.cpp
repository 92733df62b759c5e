/*
 * Drives a real GTK window through its states on a display and window manager set up for the test
 * program. Each test builds a toplevel window, hands it to a WindowState with in-memory
 * preferences, and waits until it is on screen before acting on it. From there the tests quit,
 * collapse and expand the window, or compare it with the monitor's work area. Tasks are run to
 * their end with runSync, while effects that arrive through the event loop are polled with
 * runUntil.
 */
#include "windows/window_state.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/loop.hpp"
#include "support/display.hpp"
#include "support/window_manager.hpp"

namespace windows {
namespace {

using namespace std::chrono_literals;

// GoogleTest owns both environments and sets them up in the order they are added, so the display
// is there before the window manager that needs one.
static auto* const display = ::testing::AddGlobalTestEnvironment(new support::PrivateDisplay);
static auto* const manager = ::testing::AddGlobalTestEnvironment(new support::PrivateWindowManager);

// A task that is already complete, so that shown() has no drawing to wait for.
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
  // The task is held rather than run to its end, because the hook sleeps for an hour. The checks
  // below need quit() to have marked the state and called the hook before it returns.
  auto closing = state->quit();
  EXPECT_TRUE(state->closing());
  EXPECT_EQ(started, 1);
  // The two steps bracket the cut-off: the window still stands at 2900 ms and must go once 3100 ms
  // have passed, far short of the hook's hour.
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

TEST(WindowState, TheFullWindowComesBackAtItsSizeEveryTimeItExpands) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto preferences = base::Preferences::inMemory();
  // The last two texts are width and height, which the loop expects back as 1200 by 800.
  base::runSync(preferences->setTextList("window.bounds", {"0.0", "0.0", "1200.0", "800.0"}));
  auto state = WindowState::initialize(preferences, false, true, window);
  base::runSync(state->shown(drawn()));
  ASSERT_TRUE(base::runUntil([&] { return state->onScreen(); }));
  const auto size = [window] {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    return std::pair(width, height);
  };
  // The window manager's answer to a resize races with the next request: a few rounds show a lost one.
  for (int round = 0; round < 4; ++round) {
    base::runSync(state->setMode(true));
    EXPECT_TRUE(base::runUntil([&] { return size().first < 640; })) << round;
    base::runSync(state->setMode(false));
    // Read without polling: the full size must already be in place when the setMode task ends.
    EXPECT_EQ(size(), std::pair(1200, 800)) << round;
  }
  gtk_widget_destroy(window);
}

TEST(WindowState, TheWindowNeverOutgrowsItsScreen) {
  // Run again on a screen of 1600 x 1000 at twice the size: 800 x 500, lower than the full window's least size.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GdkRectangle area{};
  gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
  auto state = WindowState::initialize(base::Preferences::inMemory(), false, true, window);
  base::runSync(state->shown(drawn()));
  ASSERT_TRUE(base::runUntil([&] { return state->onScreen(); }));
  // Reads the size anew at every call, so runUntil can poll it while resizes are still settling.
  const auto fits = [&] {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    return width <= area.width && height <= area.height;
  };
  EXPECT_TRUE(base::runUntil(fits)) << area.width << " x " << area.height;
  // Asked for more than the screen by hand and back, and through a collapse and back, it still fits.
  gtk_window_resize(GTK_WINDOW(window), area.width, area.height);
  base::runSync(state->setMode(true));
  base::runSync(state->setMode(false));
  EXPECT_TRUE(base::runUntil(fits));
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace windows
