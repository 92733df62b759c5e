/*
 * Drives and observes the desktop around the program through command-line tools: xdotool and xprop
 * for windows and the screen, gdbus and playerctl for the session bus, ffmpeg for the tray's
 * pixels. Background holds a helper process for as long as the object lives, and XfcePanel builds
 * on it: its constructor writes the layout and starts the settings daemon, then start brings up
 * the panel. Readiness is judged by polling bus names and the work area. Watcher instead collects
 * the lines its helper prints, and saw searches all that have come so far.
 */
#include "desktop/panels.hpp"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "desktop/program.hpp"
#include "support/child_process.hpp"

namespace desktop {

namespace {

/// How far from the screen's right end the tray's icons are looked for.
constexpr int kTrayReach = 300;

/// The panel's layout: a dark panel along the bottom, an empty stretch, then the Status Tray.
constexpr const char* kPanelLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="dark-mode" type="bool" value="true"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="40"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
)";

// gdbus prints the answer as a tuple, "(true,)" or "(false,)", so looking for the word is enough.
// A call that gives no output counts as not owned.
bool busNameOwned(const std::string& name) {
  const auto out = commandOutput({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                  "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name});
  return out && out->find("true") != std::string::npos;
}

// Takes newlines and spaces off the end only. Tools end their output with a newline, which would
// make comparisons such as activeWindow() == id fail.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Place& p) {
  return out << "(" << p.x << ", " << p.y << ") " << p.width << " x " << p.height;
}

// Goes by the first visible window when several match the title. No window gives nullopt, which
// the tests read as hidden.
std::optional<Place> placeOf(const std::string& title) {
  const auto ids = visibleWindows(title);
  if (ids.empty()) return std::nullopt;
  const auto out = commandOutput({"xdotool", "getwindowgeometry", "--shell", ids.front()}).value_or("");
  Place p;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // With --shell the tool prints one KEY=value per line, so "X=1544" gives 1544 once the two
    // characters of "X=" are cut. Lines with other keys pass through unused.
    if (line.starts_with("X=")) p.x = std::stoi(line.substr(2));
    if (line.starts_with("Y=")) p.y = std::stoi(line.substr(2));
    if (line.starts_with("WIDTH=")) p.width = std::stoi(line.substr(6));
    if (line.starts_with("HEIGHT=")) p.height = std::stoi(line.substr(7));
  }
  return p;
}

std::string activeWindow() { return trimmed(commandOutput({"xdotool", "getactivewindow"}).value_or("")); }

std::pair<int, int> screenSize() {
  // The tool prints "1920 1080"; when it gives nothing the size comes out as 0 by 0.
  const auto out = commandOutput({"xdotool", "getdisplaygeometry"}).value_or("0 0");
  std::istringstream in(out);
  int w = 0, h = 0;
  in >> w >> h;
  return {w, h};
}

void pointerAt(int x, int y) {
  commandOutput({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

Background::Background(std::vector<std::string> argv) {
  std::vector<gchar*> args;
  // The array only borrows the strings' buffers, so argv has to stay untouched until the spawn
  // call returns. The null pushed afterwards ends the list as GLib expects.
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  GError* error = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for this object to wait for, which the destructor
  // does through endChild; without it pid_ could not be waited on there.
  if (!g_spawn_async(nullptr, args.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL),
                     support::endWithTest, support::thisProcess(), &pid_, &error)) {
    ADD_FAILURE() << argv.front() << ": " << error->message;
    g_error_free(error);
    pid_ = 0;
  }
}

Background::~Background() {
  // Nothing was started when the spawn failed, as the constructor then sets the pid to 0.
  if (pid_ <= 0) return;
  // Waited for, so that what it held (a name on the bus, a strip of the screen) is free for the one started next: a
  // settings daemon started while the last one still holds its name gives up at once.
  support::endChild(pid_);
  g_spawn_close_pid(pid_);
}

XfcePanel::XfcePanel() {
  const auto folder =
      std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "xfce4" / "xfconf" / "xfce-perchannel-xml";
  std::filesystem::create_directories(folder);
  // The layout has to be on disk before the daemon starts, since the panel gets its settings
  // through that daemon. The temporary stream closes at the end of this statement, so the file is
  // complete by then.
  std::ofstream(folder / "xfce4-panel.xml") << kPanelLayout;
  // The daemon of an earlier panel may still be leaving the bus.
  EXPECT_TRUE(eventually([] { return !busNameOwned("org.xfce.Xfconf"); })) << "an earlier settings daemon stays";
  settings_.emplace(std::vector<std::string>{"/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"});
}

bool XfcePanel::start() {
  // Ends a panel still running from an earlier start, so that its watcher name can leave the bus
  // before the wait below.
  panel_.reset();
  // The watcher name must be free first; otherwise the check after the launch could be met by the
  // previous owner and not by the new panel.
  if (!eventually([] { return busNameOwned("org.xfce.Xfconf") && !busNameOwned("org.kde.StatusNotifierWatcher"); }))
    return false;
  panel_.emplace(std::vector<std::string>{"xfce4-panel", "--disable-wm-check"});
  const int bottom = screenSize().second - kSize;
  return eventually([&] {
    // The test for more than 0 keeps out the -1 of an unreadable work area, which would pass as
    // lying above the panel. On a screen 1080 high with a 40 px strip, the bottom has to come down
    // to 1040 or less.
    return busNameOwned("org.kde.StatusNotifierWatcher") && workAreaBottom() > 0 && workAreaBottom() <= bottom;
  });
}

void XfcePanel::stop() { panel_.reset(); }

// Grabs the right end of the bottom strip and returns the box around its light pixels, in screen
// coordinates. It relies on the panel being dark, and several icons in reach come out as one box
// around them all.
std::optional<Place> trayIcon() {
  const auto [width, height] = screenSize();
  const auto raw = std::filesystem::temp_directory_path() / "tray-strip.rgb";
  commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                 std::to_string(kTrayReach) + "x" + std::to_string(XfcePanel::kSize), "-i",
                 std::string(std::getenv("DISPLAY")) + "+" + std::to_string(width - kTrayReach) + "," +
                     std::to_string(height - XfcePanel::kSize),
                 "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()});
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  // Three bytes per pixel; a shorter file is an incomplete grab, and the loops below would read
  // past its end.
  if (bytes.size() < std::size_t{kTrayReach} * XfcePanel::kSize * 3) return std::nullopt;
  int left = kTrayReach, right = -1, top = XfcePanel::kSize, bottom = -1;
  for (int y = 0; y < XfcePanel::kSize; ++y) {
    for (int x = 0; x < kTrayReach; ++x) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + (y * kTrayReach + x) * 3;
      // A pixel counts as light only when red, green and blue all reach 200, so a strongly
      // coloured one is passed over.
      if (p[0] < 200 || p[1] < 200 || p[2] < 200) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // right is still -1 when no light pixel was met.
  if (right < 0) return std::nullopt;
  // Both edges are inclusive, hence the + 1. On a screen 1920 wide, light columns 250 to 271 give
  // x = 1920 - 300 + 250 = 1870 and a width of 22.
  return Place{width - kTrayReach + left, height - XfcePanel::kSize + top, right - left + 1, bottom - top + 1};
}

int workAreaBottom() {
  const auto area = commandOutput({"xprop", "-root", "_NET_WORKAREA"}).value_or("");
  const auto equals = area.find('=');
  int x = 0, y = 0, w = 0, h = 0;
  // "_NET_WORKAREA(CARDINAL) = 0, 0, 1920, 1040" gives 1040. The property repeats its four numbers
  // for each virtual desktop and only the first four are read. Without the property xprop's answer
  // has no equals sign, and the result is -1.
  if (equals == std::string::npos || std::sscanf(area.c_str() + equals + 1, " %d, %d, %d, %d", &x, &y, &w, &h) != 4)
    return -1;
  return y + h;
}

Watcher::Watcher() {
  const gchar* argv[] = {KESTRUNE_STATUS_WATCHER, nullptr};
  GError* error = nullptr;
  gint out = -1;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
                                support::endWithTest, support::thisProcess(), &pid_, nullptr, &out, nullptr, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return;
  }
  channel_ = g_io_channel_unix_new(out);
  // The channel owns the pipe's end from here on, so the unref in the destructor also closes it.
  g_io_channel_set_close_on_unref(channel_, TRUE);
  // Waits for the helper's own first line, so that a program started after this constructor finds
  // the watcher already at work.
  EXPECT_TRUE(eventually([&] { return saw("watching"); }));
}

Watcher::~Watcher() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    g_spawn_close_pid(pid_);
  }
  if (channel_) g_io_channel_unref(channel_);
}

// Takes in whatever has arrived, then looks for an exact match among all lines so far. A line
// therefore stays seen, and a later call still finds it.
bool Watcher::saw(const std::string& line) {
  if (!channel_) return false;
  // Without this the read would block while the helper is silent, and the polling in eventually
  // could never reach its time limit.
  g_io_channel_set_flags(channel_, G_IO_FLAG_NONBLOCK, nullptr);
  gchar* text = nullptr;
  gsize length = 0;
  while (g_io_channel_read_line(channel_, &text, &length, nullptr, nullptr) == G_IO_STATUS_NORMAL && text) {
    lines_.push_back(trimmed(text));
    // GLib allocates each line anew and leaves freeing it to the caller; trimmed has made its own
    // copy by then.
    g_free(text);
    text = nullptr;
  }
  return std::ranges::find(lines_, line) != lines_.end();
}

// The bus name for a process's first tray item: pid 4242 gives
// "org.kde.StatusNotifierItem-4242-1". The tests both look for it in the watcher's lines and use
// it as the address for activate.
std::string trayItem(int pid) { return "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1"; }

// The two zeros are the x and y the method takes, so the icon's place is not passed on. The result
// is dropped, and a caller has to look for the effect itself.
void activate(const std::string& item) {
  commandOutput({"gdbus", "call", "--session", "--dest", item, "--object-path", "/StatusNotifierItem", "--method",
                 "org.kde.StatusNotifierItem.Activate", "0", "0"});
}

// Suits only methods without arguments, such as "Next", because none are passed.
void player(const std::string& method) {
  commandOutput({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.kestrune", "--object-path",
                 "/org/mpris/MediaPlayer2", "--method", "org.mpris.MediaPlayer2.Player." + method});
}

std::string playbackStatus() {
  return trimmed(commandOutput({"playerctl", "--player=kestrune", "status"}).value_or(""));
}

std::string nowTitle() {
  auto out = commandOutput({"playerctl", "--player=kestrune", "metadata", "title"});
  // Keeps the first line only. Without a newline find gives npos, and substr then returns the
  // whole text. An empty result means that no title could be read, which the tests use to wait for
  // playback.
  return out ? out->substr(0, out->find('\n')) : std::string();
}

}  // namespace desktop
