// What the now-playing bar costs while a track plays through real libmpv into a private sound server: in the bar
// alone, which frames a position report paints (only the progress views should repaint) and how many frames
// show while paused; in the real program on a private display, its processor time beside bare mpv playing the same
// file in the same run (on the start page, on the Tracks page, and there with the playing track's row and its
// moving bars in view), and the frames its window shows while paused (counted by the X server's damage reports);
// then the same with the sidebar's analyzer open, and its processor time while minimised.
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "desktop/program.hpp"
#include "playback/player_service.hpp"
#include "player/audio_player.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"
#include "support/bench.hpp"
#include "support/fake_source.hpp"
#include "support/keyring.hpp"
#include "support/private_desktop.hpp"
#include "support/pulse_server.hpp"
#include "ui/bar/now_playing_bar.hpp"
#include "view/provide.hpp"
#include "view/stack.hpp"
#include "view/testing/tester.hpp"

// Last: Xlib's macros (Status, None) would clash with names above.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kTitle = "Kestrune";
constexpr auto kWindow = 10s;
constexpr auto kStill = 5s;
/// A window that has drawn nothing for this long has stopped: longer than the gap between any two frames while
/// playing (the progress moves a few times a second), and than the queue's save after a pause (0.8 s on), so that
/// the still span holds what the program costs paused rather than the pause's own work.
constexpr auto kQuiet = 1s;
constexpr auto kSettleLimit = 10s;
constexpr double kToneSeconds = 120;
/// The tone's tags, and so the name a reader hears for its row in the Tracks list.
constexpr const char* kToneTitle = "A Long Tone";
constexpr const char* kToneArtist = "Bench";

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

/// The processor time a process uses over `span`, in ms.
double cpuOver(int pid, std::chrono::milliseconds span) {
  const auto before = support::cpuMsOf(pid).value_or(0);
  std::this_thread::sleep_for(span);
  return support::cpuMsOf(pid).value_or(before) - before;
}

/// The newest child of this process running `name`.
std::optional<int> childNamed(const std::string& name) {
  const auto out = desktop::commandOutput({"pgrep", "-n", "-P", std::to_string(::getpid()), "-x", name});
  if (!out || out->empty()) return std::nullopt;
  return std::stoi(*out);
}

/// Counts the X server's damage reports on the program's window: each one is a frame that changed what it shows.
class DamageCounter {
 public:
  explicit DamageCounter(const std::string& title) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    // The window goes before the counter does; its damage object goes with it.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int error = 0;
    if (!XDamageQueryExtension(display_, &event_, &error)) return;
    const auto id = desktop::commandOutput({"xdotool", "search", "--name", "^" + title + "$"});
    if (!id || id->empty()) return;
    window_ = static_cast<Window>(std::stoul(id->substr(0, id->find('\n'))));
    damage_ = XDamageCreate(display_, window_, XDamageReportNonEmpty);
    XSync(display_, False);
  }
  ~DamageCounter() {
    if (damage_) XDamageDestroy(display_, damage_);
    if (display_) XCloseDisplay(display_);
  }
  bool ready() const { return damage_ != 0; }
  Window window() const { return window_; }

  /// Waits until the window has drawn nothing for `quiet`, for at most `limit`; whether it went quiet.
  bool waitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    drain();
    const auto end = Clock::now() + limit;
    auto last = Clock::now();
    while (Clock::now() < end) {
      if (Clock::now() - last >= quiet) return true;
      pollfd fd{.fd = ConnectionNumber(display_), .events = POLLIN};
      ::poll(&fd, 1, 20);
      if (drain() > 0) last = Clock::now();
    }
    return false;
  }

  /// The damage reports that arrive within `span`.
  int countOver(std::chrono::milliseconds span) {
    drain();
    int count = 0;
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
      pollfd fd{.fd = ConnectionNumber(display_), .events = POLLIN};
      ::poll(&fd, 1, 20);
      count += drain();
    }
    return count;
  }

 private:
  int drain() {
    int count = 0;
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == event_ + XDamageNotify) {
        ++count;
        XDamageSubtract(display_, damage_, None, None);
      }
    }
    return count;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  Damage damage_ = 0;
  int event_ = 0;
};

/// Whether the player has told of the place where libmpv holds the track paused. libmpv reports that place once
/// more after the pause took hold, a few milliseconds on (the audio played until then), and the bar rightly shows
/// it: that frame is the pause's own. Once libmpv idles paused, its place moves no more.
bool pausedPlaceTold(playback::PlayerService& service) {
  auto& player = service.player().local();
  if (base::runSync(player.property("core-idle"), 10s) != "yes") return false;
  const auto text = base::runSync(player.property("time-pos"), 10s);
  double seconds = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), seconds).ec != std::errc()) return false;
  const auto held = std::chrono::duration<double>(seconds);
  return std::chrono::abs(held - service.positionNow()) < 1ms;
}

/// The bar alone over a real player: the frames a position report paints and where, then the frames while paused.
void measureBar(const std::filesystem::path& tone) {
  player::ensureInitialized();
  player::BridgeSettings settings;
  settings.title = "bench";
  settings.options = {{"ao", "pulse"}};
  auto bridge = std::make_shared<player::PlayerBridge>(settings);
  auto local = base::runSync(bridge->createPlayer("main"), 20s);
  auto service = base::make<playback::PlayerService>(base::make<cast::CastablePlayer>(local));
  service->start();
  auto source = base::make<support::FakeSource>();
  const kz::Track track({.id = "f~t1",
                         .title = "A Long Tone",
                         .artistName = "Bench",
                         .albumTitle = "Figures",
                         .albumId = "f~b1",
                         .duration = std::chrono::milliseconds(static_cast<int>(kToneSeconds * 1000)),
                         .mediaKey = tone.string(),
                         .file = tone.string(),
                         .codec = "flac",
                         .sampleRate = 44100,
                         .bitDepth = 16});
  source->setTracks({track});
  {
    view::Tester t(
        view::ProvideService<playback::PlayerService>{
            .service = service,
            .child = view::Stack{.children = {view::Positioned{
                                     .left = 0, .right = 0, .bottom = 0, .child = ui::bar::NowPlayingBar{}}},
                                 .fit = view::StackFit::expand}},
        {.size = {1440, 900}});
    base::runSync(service->playContext(source, {track}, "Bench", {}, {}), 20s);
    base::runUntil(
        [&] {
          t.pump();
          return service->playing() && service->positionNow() > 1s;
        },
        20s);
    t.settle();
    const auto row = t.rectOf(view::By::label("Seek"));
    // The seek row's box with its labels: the row spans the centre column at the bar's height.
    const double top = row.y - 8, bottom = row.y + row.height + 8;
    int frames = 0, outside = 0;
    auto seen = t.framesDrawn();
    const auto start = Clock::now();
    while (Clock::now() - start < kWindow) {
      base::runUntil([] { return false; }, 5ms);
      t.pump();
      if (t.framesDrawn() != seen) {
        seen = t.framesDrawn();
        ++frames;
        const auto damage = t.lastDamage();
        if (damage.y < top || damage.y + damage.height > bottom) ++outside;
      }
    }
    const double perSecond = frames / secondsOf(Clock::now() - start);
    support::reportFigure("bar frames outside progress", outside, "frames", support::Better::lower, 0);
    support::reportFigure("bar progress frames per second", perSecond, "fps", support::Better::lower, 8);

    base::runSync(service->pause(), 10s);
    // The still span starts once the pause has shown whole: the button's change and the last place libmpv told of.
    base::runUntil(
        [&] {
          t.pump();
          return !service->playing() && pausedPlaceTold(*service);
        },
        10s);
    t.settle();
    const auto before = t.framesDrawn();
    const auto still = Clock::now();
    while (Clock::now() - still < kStill) {
      base::runUntil([] { return false; }, 5ms);
      t.pump();
    }
    support::reportFigure("bar frames while paused", static_cast<double>(t.framesDrawn() - before), "frames",
                          support::Better::lower, 0);
  }
  service.reset();
  base::runSync(bridge->disposeAllPlayers(), 20s);
}

/// Bare mpv playing the file: its processor time over the same window as the program's.
double mpvCpu(const std::string& file) {
  const int pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execlp("mpv", "mpv", "--no-config", "--no-video", "--ao=pulse", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(3s);
  const double ms = cpuOver(pid, kWindow);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return ms;
}

/// Starts the program once and closes it, so that the measured start is not the first (which plays the intro).
void warmUp() {
  desktop::Program program({});
  desktop::waitForWindow(kTitle, 30s);
  std::this_thread::sleep_for(2s);
  desktop::closeWindow(kTitle);
  program.waitForExit(15s);
}

/// Presses a button (or with `pressNode`, another node) of the program through its accessibility tree, trying for
/// a few seconds.
bool press(const std::string& label, bool (*pressNode)(const std::string&) = desktop::pressButton) {
  for (int i = 0; i < 50; ++i) {
    if (pressNode(label)) return true;
    std::this_thread::sleep_for(100ms);
  }
  std::fprintf(stderr, "no button \"%s\" among:", label.c_str());
  for (const auto& name : desktop::accessibleNames()) std::fprintf(stderr, " [%s]", name.c_str());
  std::fprintf(stderr, "\n");
  return false;
}

/// What the program costs over a span: its processor time in ms per second and its window's frames per second.
struct Cost {
  double cpu = 0;
  double frames = 0;
};

Cost costOver(int pid, DamageCounter& damage, std::chrono::milliseconds span) {
  const auto before = support::cpuMsOf(pid).value_or(0);
  const int frames = damage.ready() ? damage.countOver(span) : -1;
  const double seconds = std::chrono::duration<double>(span).count();
  return {.cpu = (support::cpuMsOf(pid).value_or(before) - before) / seconds, .frames = frames / seconds};
}

/// The program's settings in the private home, as a user would set them: a file given at the start opens in the
/// main window (by default it shows in the mini player), and the sidebar's analyzer starts hidden, so that on the
/// pages measured first nothing moves but the bar and the playing row; the analyzer is opened later by its button.
void setUpProgram() {
  auto preferences = base::runSync(base::Preferences::open());
  base::runSync(preferences->setText("openFile.view", "window"));
  base::runSync(preferences->setBool("sidebar.analyzer", false));
  base::runSync(preferences->flush());
}

/// Presses the transport's Pause and waits until the window stops drawing: the button's change, the last position
/// report and, with the analyzer open, its bars' and caps' fall (caps hang 0.4 s, then fall for up to 0.8 s).
bool pauseAndSettle(DamageCounter& damage) {
  if (!press("Pause")) return false;
  if (damage.ready() && !damage.waitForQuiet(kQuiet, kSettleLimit))
    std::fprintf(stderr, "the window kept drawing after the pause\n");
  return true;
}

int measureProgram(const std::string& file) {
  warmUp();
  desktop::Program program({file});
  if (!desktop::waitForWindow(kTitle, 30s)) {
    std::fprintf(stderr, "the window never showed:\n%s\n", program.output().c_str());
    return 1;
  }
  const auto pid = childNamed("kestrune");
  if (!pid) {
    std::fprintf(stderr, "the program's process was not found\n");
    return 1;
  }
  // Start-up settles: the file starts, the library loads, the first covers decode.
  std::this_thread::sleep_for(4s);
  DamageCounter damage(kTitle);
  // On the page the program starts on, and on the Tracks page, where nothing moves but the bar.
  const auto home = costOver(*pid, damage, kWindow);
  const bool still = press("Tracks");
  std::this_thread::sleep_for(2s);
  const auto playing = costOver(*pid, damage, kWindow);
  // The tone played from its row of the library: the row shows the moving bars of the track playing.
  const bool barsShown = press(fmt::format("{}, {}", kToneTitle, kToneArtist), desktop::pressListItem);
  std::this_thread::sleep_for(2s);
  const auto bars = costOver(*pid, damage, kWindow);
  const bool paused = pauseAndSettle(damage);
  const auto pausedCost = costOver(*pid, damage, kStill);
  const bool resumed = press("Play");
  std::this_thread::sleep_for(2s);
  // The sidebar's analyzer, open as it is by default: it draws at the display's rate while playing, by design, and
  // stops once paused and its bars have fallen.
  const bool analyzerShown = press("Spectrum analyzer", desktop::pressToggle);
  std::this_thread::sleep_for(2s);
  const auto analyzer = costOver(*pid, damage, kWindow);
  const bool analyzerPaused = pauseAndSettle(damage);
  const auto analyzerPausedCost = costOver(*pid, damage, kStill);
  const bool analyzerResumed = press("Play");
  desktop::commandOutput({"xdotool", "search", "--name", std::string("^") + kTitle + "$", "windowminimize"});
  std::this_thread::sleep_for(1s);
  const double minimised = cpuOver(*pid, kStill) / std::chrono::duration<double>(kStill).count();
  desktop::closeWindow(kTitle);
  program.waitForExit(15s);

  const double bare = mpvCpu(file) / std::chrono::duration<double>(kWindow).count();
  support::reportFigure("bare mpv cpu while playing", bare, "ms/s", support::Better::lower, bare);
  support::reportFigure("program cpu over bare mpv, start page", bare > 0 ? home.cpu / bare : 0, "x",
                        support::Better::lower, 3);
  std::printf("program window frames while playing on the start page: %.1f per second\n", home.frames);
  support::reportFigure("program cpu over bare mpv, tracks page", still && bare > 0 ? playing.cpu / bare : 99, "x",
                        support::Better::lower, 3);
  support::reportFigure("program frames per second while playing", still ? playing.frames : 999, "fps",
                        support::Better::lower, 8);
  support::reportFigure("program cpu over bare mpv, playing bars", barsShown && bare > 0 ? bars.cpu / bare : 99, "x",
                        support::Better::lower, 3);
  // The bars move 20 times a second, the progress with each position report: well under the display's rate.
  support::reportFigure("program frames per second, playing bars", barsShown ? bars.frames : 999, "fps",
                        support::Better::lower, 30);
  support::reportFigure("program frames while paused", paused ? pausedCost.frames * 5 : 999, "frames",
                        support::Better::lower, 0);
  support::reportFigure("program cpu while paused", pausedCost.cpu, "ms/s", support::Better::lower, 2);
  std::printf("program with the analyzer open on the Tracks page: %.2f x bare mpv's cpu, %.1f frames per second\n",
              analyzerShown && bare > 0 ? analyzer.cpu / bare : 99, analyzerShown ? analyzer.frames : 999);
  support::reportFigure("program frames while paused, analyzer open",
                        analyzerShown && analyzerPaused ? analyzerPausedCost.frames * 5 : 999, "frames",
                        support::Better::lower, 0);
  support::reportFigure("program cpu while paused, analyzer open", analyzerPausedCost.cpu, "ms/s",
                        support::Better::lower, 2);
  support::reportFigure("program cpu minimised over bare mpv", bare > 0 ? minimised / bare : 0, "x",
                        support::Better::lower, 1.5);
  return still && barsShown && paused && resumed && analyzerShown && analyzerPaused && analyzerResumed ? 0 : 1;
}

}  // namespace

int main() {
  const support::PrivateDesktop sandbox;
  int status = 0;
  {
    support::PrivateKeyring keyring;
    support::PulseServer pulse;
    const auto music = sandbox.home() / "music";
    std::filesystem::create_directories(music);
    const auto tone = music / "tone.flac";
    desktop::commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            fmt::format("sine=frequency=440:duration={}", kToneSeconds), "-ac", "2", "-metadata",
                            fmt::format("title={}", kToneTitle), "-metadata", fmt::format("artist={}", kToneArtist),
                            tone.string()});
    measureBar(tone);
    // A library with the file in it, so that the program opens its library shell.
    const auto library = desktop::addMusicFolder(music.string());
    setUpProgram();
    status = measureProgram(tone.string());
    desktop::removeMusicFolder(library);
  }
  return status;
}
