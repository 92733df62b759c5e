// The tray and the mini player in the real program, on a private 1920 x 1080 display with a window manager, a real
// Xfce panel along the bottom (its Status Tray is the watcher), a session bus and a sound server, over a library of
// 10,000 tracks while tones play, another program's window having the focus:
// - the first frame of the auto mini player after a track change (from the player's change of track, as its media
//   interface announces it) and of the popover after the icon's Activate, each the first pixels of it the display
//   shows, watched by reading the screen where it comes out as fast as the X server answers;
// - the longest the UI thread is held over the slides, the openings and 50 track changes: a property of the media
//   interface, which the UI thread answers, asked for every 4 ms, and the longest wait for an answer; beside it, how
//   each long wait was spent: what the UI thread ran in it, how long it stood ready without a processor, and how long
//   the other threads on the way (the program's bus thread, the bus daemon, the probing thread) stood so. The probe
//   writes its call and reads the answer itself, on a blocking connection of its own, so that no bus thread of this
//   program lies on the way; its part of the way (the daemon, the probing thread) runs in the same short turns the
//   program asks for its UI and bus threads, so that the figure waits on the probe as little as the machine allows;
// - proportional memory with both panels on against both off, each after the same track changes, in one run, and its
//   growth over 100 openings of the popover (the first ten of them timed for the first frame above);
// - what the hidden panels draw: X damage on their windows over 10 s of playing while both are hidden.
// No peer: absolute figures, printed with the machine's load.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gio/gio.h>

#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "base/turns.hpp"
#include "desktop/library_window.hpp"
#include "desktop/panels.hpp"
#include "desktop/program.hpp"
#include "kz_core/local/local_db.hpp"
#include "support/bench.hpp"
#include "support/keyring.hpp"
#include "support/large_library.hpp"
#include "support/private_desktop.hpp"
#include "support/pulse_server.hpp"

// Last: the X headers define macros (None, Bool, Status) that the test library's headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kMini = "Kestrune mini player";
constexpr const char* kPopover = "Kestrune tray";
constexpr const char* kOther = "Other app";
constexpr int kTracks = 10'000;
constexpr int kAlbums = 1'000;
constexpr int kSlides = 10;
/// The popover's openings, as for every second window; its memory is sampled after every `kOpeningsPerSample`.
constexpr int kOpenings = 100;
constexpr int kOpeningsPerSample = 10;
/// The first openings, whose first frames are timed.
constexpr int kTimedOpenings = 10;
constexpr int kTrackChanges = 50;
/// The tones played: enough for the slides and the track changes of a run, each long enough not to end by itself.
constexpr int kTones = kSlides + kTrackChanges + 5;
constexpr int kToneSeconds = 60;
constexpr auto kProbeEvery = 4ms;
constexpr auto kDrawSpan = 10s;

constexpr double kFirstFrameTarget = 100;
constexpr double kHoldTarget = 8;
constexpr double kGrowthTarget = 15;
/// What 100 openings of a second window may leave behind, as the memory benchmark asks of the others.
constexpr double kOpeningsGrowthTarget = 32;

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

/// Waits until the process has stayed nearly idle (under 5 % of one core) for a quarter of a second.
bool settle(int pid, std::chrono::milliseconds limit = 30s) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    const auto before = support::cpuMsOf(pid);
    std::this_thread::sleep_for(250ms);
    const auto after = support::cpuMsOf(pid);
    if (!before || !after) return false;
    if (*after - *before < 12.5) return true;
  }
  return false;
}

/// A rectangle of the screen read over and over on a connection of its own, from when it is made: the time the
/// display first shows something else there than it did when the watch began.
class ScreenWatch {
 public:
  ScreenWatch(int x, int y, int width, int height) : x_(x), y_(y), width_(width), height_(height) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    baseline_ = grab();
    thread_ = std::thread([this] {
      while (!stop_) {
        if (grab() != baseline_) {
          changedAt_ = Clock::now();
          changed_ = true;
          return;
        }
      }
    });
  }
  ~ScreenWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(display_);
  }
  ScreenWatch(const ScreenWatch&) = delete;
  ScreenWatch& operator=(const ScreenWatch&) = delete;

  /// When the rectangle first changed; none when it has not within `limit`.
  std::optional<Clock::time_point> changed(std::chrono::milliseconds limit) {
    desktop::eventually([&] { return changed_.load(); }, limit);
    if (!changed_) return std::nullopt;
    return changedAt_;
  }

 private:
  std::string grab() {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x_, y_, static_cast<unsigned>(width_),
                              static_cast<unsigned>(height_), AllPlanes, ZPixmap);
    if (!image) return {};
    std::string bytes(image->data, static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height_));
    XDestroyImage(image);
    return bytes;
  }

  int x_, y_, width_, height_;
  Display* display_ = nullptr;
  std::string baseline_;
  std::atomic<bool> stop_{false}, changed_{false};
  Clock::time_point changedAt_;
  std::thread thread_;
};

/// A thread's scheduler times from its schedstat, in ms: how long it ran, and how long it stood ready to run on a run
/// queue without a processor.
struct SchedTimes {
  double ran = 0, ready = 0;
};

/// One thread's schedstat, kept open so that a read costs one call.
class ThreadTimes {
 public:
  ThreadTimes(int pid, int tid)
      : fd_(::open(fmt::format("/proc/{}/task/{}/schedstat", pid, tid).c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ThreadTimes() {
    if (fd_ >= 0) ::close(fd_);
  }
  ThreadTimes(const ThreadTimes&) = delete;
  ThreadTimes& operator=(const ThreadTimes&) = delete;

  SchedTimes read() const {
    char text[96];
    const ssize_t n = fd_ >= 0 ? ::pread(fd_, text, sizeof text - 1, 0) : -1;
    if (n <= 0) return {};
    text[n] = 0;
    long long ran = 0, ready = 0;
    if (std::sscanf(text, "%lld %lld", &ran, &ready) != 2) return {};
    return {static_cast<double>(ran) / 1e6, static_cast<double>(ready) / 1e6};
  }

 private:
  int fd_;
};

/// The thread ids of `pid` whose name is `name`.
std::vector<int> threadsNamed(int pid, const std::string& name) {
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
    std::ifstream comm(entry.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) found.push_back(std::stoi(entry.path().filename().string()));
  }
  return found;
}

/// The processes this one started whose name is `name`.
std::vector<int> childrenNamed(const std::string& name) {
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string id = entry.path().filename().string();
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    if (!std::getline(file, stat)) continue;
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%*c %d", &parent) != 1) continue;
    if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == name) found.push_back(std::stoi(id));
  }
  return found;
}

/// One probe: how long its answer took, and how that time was spent.
struct Probe {
  Clock::time_point asked;
  double took = 0;
  /// The program's UI thread: what it ran, and how long it stood ready without a processor.
  double uiRan = 0, uiReady = 0;
  /// The other threads the call and its answer pass through, ready without a processor: the program's bus thread,
  /// and the rest (the bus daemon, this program's probing and bus threads), which the program has no say over.
  double busReady = 0, othersReady = 0;
};

/// A connection to the session bus that the probing thread writes and reads itself, blocking, with no thread of
/// GIO's between it and the socket: a call goes from the probing thread to the daemon and its answer comes straight
/// back to the probing thread, two wake-ups fewer than through a `GDBusConnection`, whose one bus thread of this
/// program would write the call and read the answer (and carry the signals this program listens to besides).
class ProbeConnection {
 public:
  ProbeConnection() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    GError* error = nullptr;
    stream_ = address ? g_dbus_address_get_stream_sync(address, nullptr, nullptr, &error) : nullptr;
    if (!stream_) {
      std::fprintf(stderr, "the probe has no bus: %s\n", error ? error->message : "no address");
      if (error) g_error_free(error);
      return;
    }
    if (G_IS_SOCKET_CONNECTION(stream_))
      g_socket_set_timeout(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream_)), 5);
    // The external mechanism: the daemon knows this process's user from the socket.
    const std::string uid = std::to_string(::getuid());
    std::string hex;
    for (char c : uid) hex += fmt::format("{:02x}", c);
    const std::string auth = std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n";
    if (!write(auth.data(), auth.size()) || readLine().rfind("OK ", 0) != 0 || !write("BEGIN\r\n", 7)) {
      std::fprintf(stderr, "the probe's bus refused it\n");
      close();
      return;
    }
    GDBusMessage* hello = g_dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "Hello");
    GDBusMessage* answer = call(hello);
    g_object_unref(hello);
    if (!answer) {
      close();
      return;
    }
    g_object_unref(answer);
  }
  ~ProbeConnection() { close(); }
  ProbeConnection(const ProbeConnection&) = delete;
  ProbeConnection& operator=(const ProbeConnection&) = delete;

  explicit operator bool() const { return stream_ != nullptr; }

  /// Sends `message` and waits for its answer (a reply or an error), skipping what else the daemon sends.
  GDBusMessage* call(GDBusMessage* message) {
    if (!stream_) return nullptr;
    g_dbus_message_set_serial(message, ++serial_);
    gsize size = 0;
    guchar* blob = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
    const bool sent = blob && write(blob, size);
    g_free(blob);
    if (!sent) return nullptr;
    while (GDBusMessage* got = read()) {
      const auto type = g_dbus_message_get_message_type(got);
      if ((type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR) &&
          g_dbus_message_get_reply_serial(got) == serial_)
        return got;
      g_object_unref(got);
    }
    return nullptr;
  }

 private:
  /// The D-Bus header's fixed part, enough to tell a message's whole size.
  static constexpr gsize kFixedHeader = 16;

  bool write(const void* data, gsize size) {
    return g_output_stream_write_all(g_io_stream_get_output_stream(stream_), data, size, nullptr, nullptr, nullptr);
  }
  bool readExactly(guchar* into, gsize size) {
    gsize got = 0;
    return g_input_stream_read_all(g_io_stream_get_input_stream(stream_), into, size, &got, nullptr, nullptr) &&
           got == size;
  }
  std::string readLine() {
    std::string line;
    guchar c = 0;
    while (line.size() < 512 && readExactly(&c, 1)) {
      if (c == '\n') break;
      if (c != '\r') line += static_cast<char>(c);
    }
    return line;
  }
  GDBusMessage* read() {
    std::vector<guchar> bytes(kFixedHeader);
    if (!readExactly(bytes.data(), kFixedHeader)) return nullptr;
    const gssize needed = g_dbus_message_bytes_needed(bytes.data(), kFixedHeader, nullptr);
    if (needed < static_cast<gssize>(kFixedHeader)) return nullptr;
    bytes.resize(static_cast<std::size_t>(needed));
    if (!readExactly(bytes.data() + kFixedHeader, bytes.size() - kFixedHeader)) return nullptr;
    return g_dbus_message_new_from_blob(bytes.data(), bytes.size(), G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
  }
  void close() {
    if (stream_) g_object_unref(stream_);
    stream_ = nullptr;
  }

  GIOStream* stream_ = nullptr;
  guint32 serial_ = 0;
};

/// The threads a probe passes through, read before and after each probe. Made on the probing thread.
///
/// The probe's own part of the way (the bus daemon and the probing thread) is given the short turns the program asks
/// for its UI and bus threads: at loads near the cores' count they stood ready for most of the longest waits, which
/// then measured the probe more than the program. So is this program's bus thread, which is not on the way but hears
/// the announcements of new tracks that the first frames are timed from. The program's threads keep what the
/// program asked for, and their waits are counted whole.
class ProbePath {
 public:
  explicit ProbePath(int program) {
    ui_ = std::make_unique<ThreadTimes>(program, program);
    for (int tid : threadsNamed(program, "gdbus")) bus_.push_back(std::make_unique<ThreadTimes>(program, tid));
    std::vector<int> own;
    for (int daemon : childrenNamed("dbus-daemon")) {
      others_.push_back(std::make_unique<ThreadTimes>(daemon, daemon));
      own.push_back(daemon);
    }
    others_.push_back(std::make_unique<ThreadTimes>(::getpid(), static_cast<int>(::gettid())));
    own.push_back(static_cast<int>(::gettid()));
    const auto listening = threadsNamed(::getpid(), "gdbus");
    own.insert(own.end(), listening.begin(), listening.end());
    int taken = 0;
    for (int thread : own) taken += base::askForTurnsOf(base::kUiTurn, thread) ? 1 : 0;
    std::printf(
        "the probe's %zu threads on the way (the bus daemon's among them) and this program's %zu bus threads in turns "
        "of %lld us: %d took them\n",
        own.size() - listening.size(), listening.size(), static_cast<long long>(base::kUiTurn.count()), taken);
  }

  struct Mark {
    SchedTimes ui;
    double busReady = 0, othersReady = 0;
  };
  Mark mark() const {
    Mark m{ui_->read(), 0, 0};
    for (const auto& thread : bus_) m.busReady += thread->read().ready;
    for (const auto& thread : others_) m.othersReady += thread->read().ready;
    return m;
  }
  static Probe between(const Mark& before, const Mark& after, double took) {
    return {{},
            took,
            after.ui.ran - before.ui.ran,
            after.ui.ready - before.ui.ready,
            after.busReady - before.busReady,
            after.othersReady - before.othersReady};
  }

 private:
  std::unique_ptr<ThreadTimes> ui_;
  std::vector<std::unique_ptr<ThreadTimes>> bus_, others_;
};

/// The session bus on a thread of its own: hears the media interface announce each new track, and asks it for a
/// property every few milliseconds while probing, keeping how long each answer took and how that time was spent.
class BusWatch {
 public:
  explicit BusWatch(int program) {
    context_ = g_main_context_new();
    thread_ = std::thread([this, program] {
      g_main_context_push_thread_default(context_);
      GError* error = nullptr;
      bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      if (!bus_) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        g_error_free(error);
      } else {
        subscription_ = g_dbus_connection_signal_subscribe(
            bus_, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", "/org/mpris/MediaPlayer2", nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &BusWatch::onChanged, this, nullptr);
      }
      ready_ = true;
      while (!stop_) {
        g_main_context_iteration(context_, FALSE);
        if (probing_ && bus_) {
          // Made at the first probe, on this thread: the program's bus thread is there by then.
          if (!path_) path_ = std::make_unique<ProbePath>(program);
          if (!probe_) probe_ = std::make_unique<ProbeConnection>();
          GDBusMessage* get = g_dbus_message_new_method_call(
              "org.mpris.MediaPlayer2.kestrune", "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get");
          g_dbus_message_set_body(get, g_variant_new("(ss)", "org.mpris.MediaPlayer2.Player", "PlaybackStatus"));
          const auto before = path_->mark();
          const auto asked = Clock::now();
          GDBusMessage* answer = probe_->call(get);
          const double took = msBetween(asked, Clock::now());
          const auto after = path_->mark();
          g_object_unref(get);
          if (answer && g_dbus_message_get_message_type(answer) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            std::lock_guard lock(mutex_);
            waits_.push_back(ProbePath::between(before, after, took));
            waits_.back().asked = asked;
          }
          if (answer) g_object_unref(answer);
          std::this_thread::sleep_until(asked + kProbeEvery);
        } else {
          std::this_thread::sleep_for(1ms);
        }
      }
      if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
      if (bus_) g_object_unref(bus_);
      g_main_context_pop_thread_default(context_);
    });
    while (!ready_) std::this_thread::sleep_for(1ms);
  }
  ~BusWatch() {
    stop_ = true;
    thread_.join();
    g_main_context_unref(context_);
  }
  BusWatch(const BusWatch&) = delete;
  BusWatch& operator=(const BusWatch&) = delete;

  /// How many tracks the media interface has announced, and when it last did.
  int tracksAnnounced() const { return announced_; }
  Clock::time_point lastAnnounced() {
    std::lock_guard lock(mutex_);
    return announcedAt_;
  }

  void probe(bool on) { probing_ = on; }
  /// The probes since the last call.
  std::vector<Probe> takeWaits() {
    std::lock_guard lock(mutex_);
    return std::exchange(waits_, {});
  }

 private:
  static void onChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer self) {
    auto* watch = static_cast<BusWatch*>(self);
    GVariant* changed = g_variant_get_child_value(parameters, 1);
    GVariant* metadata = g_variant_lookup_value(changed, "Metadata", nullptr);
    if (metadata) {
      {
        std::lock_guard lock(watch->mutex_);
        watch->announcedAt_ = Clock::now();
      }
      ++watch->announced_;
      g_variant_unref(metadata);
    }
    g_variant_unref(changed);
  }

  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  std::atomic<bool> ready_{false}, stop_{false}, probing_{false};
  std::atomic<int> announced_{0};
  std::mutex mutex_;
  Clock::time_point announcedAt_;
  std::vector<Probe> waits_;
  std::unique_ptr<ProbePath> path_;
  std::unique_ptr<ProbeConnection> probe_;
  std::thread thread_;
};

/// The X windows titled `title`, wherever in the tree (a window manager's frame holds a shown one).
void windowsTitled(Display* display, Window under, const std::string& title, std::vector<Window>& found) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, under, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (title == name) found.push_back(children[i]);
      XFree(name);
    }
    windowsTitled(display, children[i], title, found);
  }
  if (children) XFree(children);
}

/// The damage the X server records on the panels' windows over `span`: what they draw.
int drawingsOver(std::chrono::seconds span) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return -1;
  int event = 0, error = 0;
  if (!XDamageQueryExtension(display, &event, &error)) {
    XCloseDisplay(display);
    return -1;
  }
  std::vector<Window> windows;
  windowsTitled(display, DefaultRootWindow(display), kMini, windows);
  windowsTitled(display, DefaultRootWindow(display), kPopover, windows);
  std::printf("watching %zu windows of the panels for drawing\n", windows.size());
  std::vector<Damage> damages;
  for (Window window : windows) damages.push_back(XDamageCreate(display, window, XDamageReportRawRectangles));
  XSync(display, False);
  int drawings = 0;
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
    while (XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type == event + XDamageNotify) ++drawings;
    }
    std::this_thread::sleep_for(10ms);
  }
  for (Damage damage : damages) XDamageDestroy(display, damage);
  XCloseDisplay(display);
  return windows.empty() ? -1 : drawings;
}

void setPanels(bool on) {
  auto preferences = base::runSync(base::Preferences::open());
  base::runSync(preferences->setBool("window.tray", on));
  base::runSync(preferences->setText("mini.mode", on ? "auto" : "off"));
  base::runSync(preferences->setBool("mini.hotCorner", false));
}

void focusOther() {
  const auto ids = desktop::visibleWindows(kOther);
  if (!ids.empty()) desktop::commandOutput({"xdotool", "windowactivate", "--sync", ids.front()});
}

void printTimes(const char* what, const std::vector<double>& times) {
  std::string shown;
  for (double t : times) shown += fmt::format(" {:.1f}", t);
  std::printf("%s (ms):%s\n", what, shown.c_str());
}

/// How long each probe took.
std::vector<double> tookOf(const std::vector<Probe>& probes) {
  std::vector<double> took;
  for (const Probe& p : probes) took.push_back(p.took);
  return took;
}

/// The probe that took longest; a probe of nothing when there is none.
Probe longestOf(const std::vector<Probe>& probes) {
  const auto longest =
      std::max_element(probes.begin(), probes.end(), [](const Probe& a, const Probe& b) { return a.took < b.took; });
  return longest == probes.end() ? Probe{} : *longest;
}

/// How a probe's time was spent, in words.
std::string spentOf(const Probe& p) {
  return fmt::format(
      "the UI thread ran {:.1f} and stood ready {:.1f}, its bus thread stood ready {:.1f}, the daemon and the probe "
      "{:.1f}, {:.1f} ms else",
      p.uiRan, p.uiReady, p.busReady, p.othersReady,
      std::max(0.0, p.took - p.uiRan - p.uiReady - p.busReady - p.othersReady));
}

/// The probes that took longer than the target, and how their time was spent: the largest of what the UI thread
/// ran in one, and the medians of each part.
void printLong(const char* what, const std::vector<Probe>& probes) {
  std::vector<double> ran, ready, bus, others;
  for (const Probe& p : probes) {
    if (p.took <= kHoldTarget) continue;
    ran.push_back(p.uiRan);
    ready.push_back(p.uiReady);
    bus.push_back(p.busReady);
    others.push_back(p.othersReady);
  }
  if (ran.empty()) return;
  std::printf(
      "%s: %zu probes over %.0f ms; in them the UI thread ran at most %.1f ms (median %.1f) and stood ready "
      "at most %.1f (median %.1f), its bus thread median %.1f, the daemon and the probe median %.1f ms\n",
      what, ran.size(), kHoldTarget, *std::max_element(ran.begin(), ran.end()), support::median(ran),
      *std::max_element(ready.begin(), ready.end()), support::median(ready), support::median(bus),
      support::median(others));
}

/// What one run of the program measured.
struct Run {
  std::vector<double> miniFrames, popoverFrames;
  /// Proportional memory once settled after every `kOpeningsPerSample` openings of the popover.
  std::vector<double> popoverMemory;
  double longestHold = 0, holdP99 = 0, longestIdleWait = 0;
  /// How the longest probe was spent, the most the UI thread ran within any one probe, and the longest probe less
  /// the time the threads the program has no say over (the bus daemon, this program's) stood ready.
  Probe longest;
  double longestRan = 0, longestOwn = 0;
  double proportional = 0;
  int hiddenDrawings = -1;
  bool ok = false;
};

/// Skips to the next tone and waits until the media interface announces it.
bool next(BusWatch& bus) {
  const int before = bus.tracksAnnounced();
  desktop::player("Next");
  return desktop::eventually([&] { return bus.tracksAnnounced() > before; }, 10s);
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

Run measure(bool panels, const std::vector<std::string>& tones) {
  Run run;
  setPanels(panels);
  desktop::Program program({});
  if (desktop::openWideWindow().empty()) {
    std::fprintf(stderr, "the window never showed:\n%s\n", program.output().c_str());
    return run;
  }
  const int pid = program.pid();
  const desktop::Background other({"xmessage", "-title", kOther, "-geometry", "400x200+200+200", " "});
  desktop::eventually([] { return !desktop::visibleWindows(kOther).empty(); });
  BusWatch bus(pid);
  desktop::Program opener(tones);
  opener.waitForExit(30s);
  if (!desktop::eventually([] { return desktop::nowTitle() == "Tone 0"; })) {
    std::fprintf(stderr, "the tones did not play (now \"%s\"):\n%s\n", desktop::nowTitle().c_str(),
                 program.output().c_str());
    return run;
  }
  std::optional<desktop::Place> icon;
  if (panels && !desktop::eventually([&] { return (icon = desktop::trayIcon()).has_value(); })) {
    std::fprintf(stderr, "the tray icon never showed:\n%s\n", program.output().c_str());
    return run;
  }
  settle(pid, 60s);
  focusOther();
  const auto [width, height] = desktop::screenSize();
  const int bottom = desktop::workAreaBottom();
  // An idle second of probes: the bus's own round trip, for comparison.
  bus.probe(true);
  std::this_thread::sleep_for(1s);
  const auto idle = bus.takeWaits();
  run.longestIdleWait = longestOf(idle).took;

  std::vector<Probe> holds;
  // The longest wait and the 99th percentile of one phase's probes, printed with how the longest was spent; its
  // probes join the run's.
  const auto phase = [&](const char* what) {
    auto waits = bus.takeWaits();
    const Probe longest = longestOf(waits);
    std::printf("%s, %s: %zu probes, longest wait %.1f ms (%s), p99 %.1f ms\n", panels ? "panels on" : "panels off",
                what, waits.size(), longest.took, spentOf(longest).c_str(), percentile(tookOf(waits), 0.99));
    printLong(fmt::format("{}, {}", panels ? "panels on" : "panels off", what).c_str(), waits);
    holds.insert(holds.end(), waits.begin(), waits.end());
    // Every probe, when asked, for lining the waits up with a profile of the program (`perf record -k
    // CLOCK_MONOTONIC` counts on the same clock): the program's process id, when it was asked (in seconds), how long
    // it took, what the UI thread ran and stood ready, and how long the bus thread and the rest stood ready (in ms).
    if (const char* log = std::getenv("KESTRUNE_BENCH_PROBE_LOG")) {
      if (FILE* f = std::fopen(log, "a")) {
        for (const Probe& p : waits)
          std::fprintf(f, "%d %.6f %.3f %.3f %.3f %.3f %.3f %s\n", pid,
                       std::chrono::duration<double>(p.asked.time_since_epoch()).count(), p.took, p.uiRan, p.uiReady,
                       p.busReady, p.othersReady, what);
        std::fclose(f);
      }
    }
  };
  if (panels) {
    // The mini player slides in at the bottom right, 16 px in, from beyond the screen's right edge.
    for (int slide = 0; slide < kSlides; ++slide) {
      desktop::eventually([] { return !desktop::placeOf(kMini); }, 20s);
      std::this_thread::sleep_for(300ms);
      ScreenWatch watch(width - 16 - 360, bottom - 16 - 68, 360 + 16, 68);
      if (!next(bus)) break;
      const auto announced = bus.lastAnnounced();
      if (const auto shown = watch.changed(5s)) run.miniFrames.push_back(msBetween(announced, *shown));
      desktop::eventually([] { return desktop::placeOf(kMini).has_value(); }, 5s);
    }
    desktop::eventually([] { return !desktop::placeOf(kMini); }, 20s);
    phase("slides (each after a track change)");
    // The popover, opened by the icon's Activate with the pointer on the icon, above the work area's bottom.
    const int cx = icon->x + icon->width / 2, cy = icon->y + icon->height / 2;
    const std::string item = desktop::trayItem(pid);
    for (int opening = 0; opening < kOpenings; ++opening) {
      desktop::pointerAt(cx, cy);
      std::this_thread::sleep_for(300ms);
      const int left = std::min(cx - 150, width - 12 - 300);
      ScreenWatch watch(left, bottom - 12 - 40, 300, 40);
      const auto asked = Clock::now();
      desktop::activate(item);
      if (const auto shown = watch.changed(5s); shown && opening < kTimedOpenings)
        run.popoverFrames.push_back(msBetween(asked, *shown));
      desktop::eventually([] { return desktop::placeOf(kPopover).has_value(); }, 5s);
      std::this_thread::sleep_for(300ms);
      // A click in the other program's window takes the focus, and the popover goes.
      desktop::pointerAt(400, 300);
      desktop::commandOutput({"xdotool", "click", "1"});
      desktop::eventually([] { return !desktop::placeOf(kPopover); }, 5s);
      // Longer than a double click, so that the next Activate is a click of its own.
      std::this_thread::sleep_for(700ms);
      if ((opening + 1) % kOpeningsPerSample == 0 && settle(pid))
        if (const auto memory = support::memoryOf(pid)) run.popoverMemory.push_back(memory->proportional);
    }
    phase("openings of the popover");
    focusOther();
  }
  bool changed = true;
  for (int change = 0; change < kTrackChanges && changed; ++change) {
    changed = next(bus);
    std::this_thread::sleep_for(300ms);
  }
  bus.probe(false);
  std::this_thread::sleep_for(20ms);
  phase("track changes");
  run.longest = longestOf(holds);
  run.longestHold = run.longest.took;
  run.holdP99 = percentile(tookOf(holds), 0.99);
  for (const Probe& p : holds) {
    run.longestRan = std::max(run.longestRan, p.uiRan);
    run.longestOwn = std::max(run.longestOwn, p.took - p.othersReady);
  }
  std::printf("%s: %zu probes of the UI thread, longest wait %.1f ms, p99 %.1f ms (idle: longest %.1f ms)\n",
              panels ? "panels on" : "panels off", holds.size(), run.longestHold, run.holdP99, run.longestIdleWait);
  std::printf(
      "%s: the longest wait was spent so: %s; the most the UI thread ran within one probe: %.1f ms; the "
      "longest wait less the bus daemon's and the probe's own waits for a processor: %.1f ms\n",
      panels ? "panels on" : "panels off", spentOf(run.longest).c_str(), run.longestRan, run.longestOwn);

  if (panels) desktop::eventually([] { return !desktop::placeOf(kMini); }, 20s);
  std::vector<double> samples;
  for (int i = 0; i < 3; ++i) {
    settle(pid);
    if (const auto memory = support::memoryOf(pid)) samples.push_back(memory->proportional);
  }
  run.proportional = support::median(samples);
  std::printf("%s: proportional memory %.1f MB\n", panels ? "panels on" : "panels off", run.proportional);
  if (panels) run.hiddenDrawings = drawingsOver(kDrawSpan);
  // A run whose probes never got an answer measured nothing.
  run.ok = changed && !holds.empty();
  desktop::pressButton("Close");
  if (program.waitForExit(30s) != 0)
    std::fprintf(stderr, "the program did not end cleanly:\n%s\n", program.output().c_str());
  return run;
}

/// Starts the program once and ends it, so that neither measured start is the first.
void warmUp() {
  setPanels(false);
  desktop::Program program({});
  desktop::waitForWindow(desktop::kTitle, 60s);
  std::this_thread::sleep_for(2s);
  desktop::eventually([] { return desktop::pressButton("Close"); });
  program.waitForExit(30s);
}

}  // namespace

int main() {
  setenv("KESTRUNE_TEST_SCREEN", "1920x1080", 1);
  const support::PrivateDesktop sandbox;
  support::PrivateKeyring keyring;
  support::PulseServer pulse;
  const auto madeStart = Clock::now();
  std::vector<std::string> tones;
  std::thread toneMaker([&] { tones = support::makeTones(sandbox.home() / "tones", kTones, kToneSeconds, 200); });
  {
    const auto folder = base::dataDir() / "music";
    std::filesystem::create_directories(folder);
    auto db = kz::local::LocalDb::open(base::dataDir() / "library.db");
    const auto library = db.addLibrary("Music", folder.string());
    support::writeLargeLibrary(db, library, folder, {.tracks = kTracks, .albums = kAlbums, .covers = 64});
    db.markScanned(library);
    db.close();
  }
  toneMaker.join();
  std::printf("made the library of %d tracks and %d tones in %.0f s\n", kTracks, kTones,
              msBetween(madeStart, Clock::now()) / 1000);
  desktop::XfcePanel panel;
  if (!panel.start()) {
    std::fprintf(stderr, "the panel did not come up\n");
    return 1;
  }
  warmUp();
  std::printf("load before: %.1f\n", support::loadAverage());
  const Run off = measure(false, tones);
  std::printf("load between: %.1f\n", support::loadAverage());
  const Run on = measure(true, tones);
  std::printf("load after: %.1f\n", support::loadAverage());
  printTimes("mini player's first frame after each track change", on.miniFrames);
  printTimes("popover's first frame after each Activate", on.popoverFrames);
  const auto worst = [](const std::vector<double>& v) {
    return v.empty() ? 999.0 : *std::max_element(v.begin(), v.end());
  };
  std::printf("first frames at worst: mini player %.1f ms, popover %.1f ms\n", worst(on.miniFrames),
              worst(on.popoverFrames));
  std::printf("UI thread, panels off: longest %.1f ms, p99 %.1f ms\n", off.longestHold, off.holdP99);
  // The figure below is the whole round trip; beside it, what of it the program's own threads account for.
  std::printf(
      "UI thread, panels on: longest %.1f ms; the most it ran within one probe %.1f ms; the longest wait less "
      "the bus daemon's and the probe's own waits for a processor %.1f ms\n",
      on.longestHold, on.longestRan, on.longestOwn);
  support::reportFigure("desktop mini first frame",
                        on.miniFrames.size() == kSlides ? support::median(on.miniFrames) : 999, "ms",
                        support::Better::lower, kFirstFrameTarget);
  support::reportFigure("desktop popover first frame",
                        on.popoverFrames.size() == kTimedOpenings ? support::median(on.popoverFrames) : 999, "ms",
                        support::Better::lower, kFirstFrameTarget);
  support::reportFigure("desktop ui hold", on.ok ? on.longestHold : 999, "ms", support::Better::lower, kHoldTarget);
  support::reportFigure("desktop memory growth", on.ok && off.ok ? on.proportional - off.proportional : 999, "MB",
                        support::Better::lower, kGrowthTarget);
  support::reportFigure("desktop memory growth over 100 openings of the popover",
                        on.popoverMemory.size() == kOpenings / kOpeningsPerSample
                            ? support::medianRise(support::afterWarmUp(on.popoverMemory))
                            : 999,
                        "MB", support::Better::lower, kOpeningsGrowthTarget);
  support::reportFigure("desktop hidden drawings", on.hiddenDrawings < 0 ? 999 : on.hiddenDrawings, "",
                        support::Better::lower, 0);
  return on.ok && off.ok ? 0 : 1;
}
