// A private display for one test program, started before any test runs and stopped after the last: an Xvfb of its
// own, on a number that no other test display holds, in whatever network namespace it runs; or, when
// KESTRUNE_TEST_DISPLAY is "wayland", a headless weston (scale 2) with its own runtime folder and a seat the test
// drives; with KESTRUNE_TEST_SEAT set to "none" as well, that compositor has no seat at all, as one without input
// devices (only tests that give no input run there). A test file that needs it adds
//   static auto* const display = ::testing::AddGlobalTestEnvironment(new support::PrivateDisplay);
// and gives input as a person would through the functions below, which work on either.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace support {

class PrivateDisplay : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  void startX();
  bool startXOn(int number, const std::string& screen);
  void startWayland();
  int pid_ = 0;
  /// Holds the X display's number for as long as its server runs.
  int numberLock_ = -1;
  std::string runtimeFolder_;
};

/// True when the tests run under the private Wayland compositor.
bool underWayland();
/// The compositor's output scale (1 under X).
int displayScale();
/// False when the display has no seat: no pointer or keyboard, so no window there ever has the keyboard.
bool hasSeat();

/// Whether the compositor shows a top-most window of this size in logical pixels (a mapped window under Wayland
/// may not be on screen yet). Always true under X, whose server shows a window once it is mapped.
bool windowShown(int width, int height);
/// The least and largest sizes the top-most window asked the compositor for, "width height width height" (0 where
/// it set none); empty under X, or when there is no window.
std::string windowSizeLimits();
/// A left click at (x, y) in the top-most window; `originX`/`originY` are where that window is on the X screen
/// (ignored under Wayland, where windows do not know where they are).
void click(double originX, double originY, double x, double y);
/// A left click at (x, y) on the screen, whichever window is there.
void clickScreen(double x, double y);
/// The left button pressed at a point of the top-most window (positions as for `click`), the pointer moved to a
/// point of the screen, and the button released.
void pointerDown(double originX, double originY, double x, double y);
void pointerToScreen(double x, double y);
void pointerUp();
/// Whether the desktop has taken the pointer for a move or resize that a window asked for. Under Wayland a motion
/// that reaches the compositor before it takes the pointer goes to the window, which no longer reports it: a test
/// moves the pointer only once this holds. Always true under X, whose window manager sees every later motion.
bool desktopHoldsPointer();
/// A window the Wayland compositor shows, in logical pixels.
struct ShownWindow {
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;
};
/// Every window the Wayland compositor shows, top-most first; empty under X.
std::vector<ShownWindow> shownWindows();
/// The title of the window that has the keyboard under Wayland; none when no window has it, and always under X.
std::optional<std::string> keyboardFocus();
/// Where the top-most window is on the screen (its top left corner, as the desktop shows it).
bool windowPlace(int& left, int& top);
/// Keys as xdotool names them, pressed in turn ("Tab Return", "ctrl+v", "apostrophe e").
void keys(const std::string& names);
/// Types plain ASCII text with the US layout.
void typeText(const std::string& text);
/// Saves what the whole screen shows as PNG; false when it cannot.
bool screenshot(const std::string& pngPath);

}  // namespace support
