// What the tests of the tray and the mini player share: where the X display shows a window, the pointer, the
// desktop's StatusNotifier watcher as a program of its own, a click on the tray icon as a panel sends it, and the
// player as the desktop's media keys reach it.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>

namespace desktop {

/// A window's frame on the X display.
struct Place {
  int x = -1, y = -1, width = -1, height = -1;
  friend bool operator==(const Place&, const Place&) = default;
};
std::ostream& operator<<(std::ostream& out, const Place& p);

/// Where the visible window titled `title` is; none while there is none.
std::optional<Place> placeOf(const std::string& title);
/// The id of the window that has the focus.
std::string activeWindow();
/// The X screen's width and height.
std::pair<int, int> screenSize();
/// Moves the pointer to (x, y) on the X screen and waits until it is there.
void pointerAt(int x, int y);

/// Another program, started with `argv` and ended (SIGTERM, waited for) when dropped or with the test.
class Background {
 public:
  explicit Background(std::vector<std::string> argv);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  GPid pid_ = 0;
};

/// A real Xfce panel, 40 px high along the bottom of the screen, holding an empty stretch and the Status Tray,
/// which is the desktop's StatusNotifier watcher and draws the icons in white on the dark panel; with the settings
/// daemon it reads that layout from, started for the current home (the bus would start the daemon for the home it
/// was started in). Both end when dropped or with the test.
class XfcePanel {
 public:
  static constexpr int kSize = 40;
  XfcePanel();
  /// Starts the panel (again); whether it came up, watching for icons and holding its strip of the screen.
  bool start();
  /// Ends the panel, as one that crashes or is restarted.
  void stop();

 private:
  std::optional<Background> settings_;
  std::optional<Background> panel_;
};

/// The bounding box of the light pixels at the tray's end of the panel (the icons), none while there are none.
std::optional<Place> trayIcon();
/// The bottom of the work area the window manager gives out; -1 when it says none.
int workAreaBottom();

/// The watcher; it ends with the test (or when dropped).
class Watcher {
 public:
  Watcher();
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  /// Whether the watcher has printed the line `line` (an item that registered).
  bool saw(const std::string& line);

 private:
  GPid pid_ = 0;
  GIOChannel* channel_ = nullptr;
  std::vector<std::string> lines_;
};

/// The bus name the program's tray item registers under.
std::string trayItem(int pid);
/// A primary click on the tray icon: the item's `Activate`.
void activate(const std::string& item);
/// Calls a method of the program's media player interface ("Next", "PlayPause").
void player(const std::string& method);
/// The title of what plays, as the desktop's media controls read it; empty when nothing does.
std::string nowTitle();
/// "Playing", "Paused" or "Stopped", as the desktop's media controls read it.
std::string playbackStatus();

}  // namespace desktop
