// What the tests of real windows share: waiting on the window's events, running a command of the private display
// (xdotool), and a picture of the window.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "base/loop.hpp"
#include "view/platform/window.hpp"

namespace support {

/// Handles the window's events until `done` holds, for at most 8 s.
inline bool waitFor(const std::function<bool()>& done) {
  return base::runUntil(
      [&] {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        return done();
      },
      base::Duration(8000));
}

/// Lets the window handle what came in and draw the frames that show it.
inline void letDraw(int rounds = 20) {
  waitFor([n = 0, rounds]() mutable { return ++n > rounds; });
}

/// Runs a shell command, which must succeed.
inline void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

/// Saves what the window shows as a PNG at `path`.
inline void picture(view::platform::Window& window, const std::string& path) {
  // Let the frame that shows the last change be drawn first.
  letDraw();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.native()));
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);
}

}  // namespace support
