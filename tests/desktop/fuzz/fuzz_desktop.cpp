// Random clicks, keys, resizes, second windows opened and closed, and sources and speakers stopping and returning,
// given to the real program of this build (the sanitizer build, in the tests) on a private X display, window
// manager, session bus, keyring and sound server, with a folder of music and a supysonic server in its library, and
// speakers to cast to on a network of its own. The run fails on a crash, a sanitizer report, an
// exit that was not asked for, a window that stops answering its accessibility tree, or a window that never comes
// back. It prints the seed first and, on a failure, the last events in the form `--replay` reads; with --log, the
// program's whole output is kept beside the log, as LOG.output.
//   fuzz_desktop [--seed N] [--events N] [--replay FILE] [--log FILE] [--hang-limit SECONDS] [--pace MS]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/loop.hpp"
#include "cast/private_network.hpp"
#include "desktop/fuzz/accessible_probe.hpp"
#include "desktop/fuzz/random_events.hpp"
#include "desktop/fuzz/renderers.hpp"
#include "desktop/fuzz/x_input.hpp"
#include "desktop/program.hpp"
#include "support/keyring.hpp"
#include "support/media_files.hpp"
#include "support/private_desktop.hpp"
#include "support/pulse_server.hpp"
#include "support/supysonic_server.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "Kestrune";
constexpr const char* kUser = "fuzz";
constexpr const char* kPassword = "fuzz-pass-7";
/// The private X screen's size (see support::PrivateDisplay): points outside it reach no window.
constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1000;
/// Reports name the functions and lines when the symbolizer is found.
constexpr const char* kSymbolizer = "/usr/bin/llvm-symbolizer";
/// How many of the last events a failure prints.
constexpr std::size_t kShownEvents = 60;
/// How often the window is looked up again and its controls read, and how often the program is pinged.
constexpr long kLookEvery = 20;
constexpr long kPingEvery = 50;
/// How long a window may stay hidden before the program is asked to come forward, and then to show.
constexpr auto kHiddenLimit = 5s;
constexpr auto kStartLimit = 90s;
/// The pause between the clicks of a double click, and the steps of a drag.
constexpr auto kDoubleClickGap = 60ms;
constexpr auto kDragStep = 25ms;
constexpr int kDragSteps = 4;

struct Options {
  std::uint64_t seed = 0;
  long events = 50'000;
  std::string replay;
  std::string log;
  std::chrono::seconds hangLimit{30};
  std::chrono::milliseconds pace{8};
};

void pump(std::chrono::milliseconds time) {
  (void)base::runUntil([] { return false; }, time);
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (condition()) return true;
    pump(200ms);
  }
  return condition();
}

bool shows(const std::string& name) {
  const auto names = desktop::accessibleNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  return desktop::commandOutput(args).value_or("");
}

/// The visible window of the program that input goes to, and where it is.
struct Window {
  std::string id;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool active = false;
};

/// Reads xdotool's "--shell" lines (X=, Y=, WIDTH=, HEIGHT=, WINDOW=) into the window.
void readGeometry(const std::string& text, Window& window) {
  std::istringstream shell(text);
  for (std::string line; std::getline(shell, line);) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const auto key = line.substr(0, equals);
    const auto value = line.substr(equals + 1);
    if (key == "WINDOW") window.id = value;
    if (key == "X") window.left = std::atoi(value.c_str());
    if (key == "Y") window.top = std::atoi(value.c_str());
    if (key == "WIDTH") window.width = std::atoi(value.c_str());
    if (key == "HEIGHT") window.height = std::atoi(value.c_str());
  }
}

/// The program's windows that the window manager manages, minimised ones too, as it lists them ("0x00400003").
std::vector<std::string> managedWindows(int pid) {
  std::vector<std::string> ids;
  std::istringstream managed(desktop::commandOutput({"wmctrl", "-lp"}).value_or(""));
  for (std::string line; std::getline(managed, line);) {
    std::istringstream fields(line);
    std::string id, workspace, owner;
    if (fields >> id >> workspace >> owner && owner == std::to_string(pid)) ids.push_back(id);
  }
  return ids;
}

/// The program's managed windows that show, as decimal ids. Only the windows the window manager manages: the
/// toolkit's own pop-ups (a drag's icon, a tooltip) are mapped too, but take no close, and input aimed at them
/// reaches nothing of the program's.
std::vector<std::string> viewableWindows(int pid) {
  std::vector<std::string> ids;
  for (const auto& id : managedWindows(pid))
    if (desktop::commandOutput({"xwininfo", "-id", id}).value_or("").find("Map State: IsViewable") != std::string::npos)
      ids.push_back(std::to_string(std::stoul(id, nullptr, 16)));
  return ids;
}

/// Of these windows (decimal ids), the one the window manager stacks highest; the last one when it tells no order.
std::string topmost(const std::vector<std::string>& ids) {
  // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400003, 0x600005", bottom first.
  const auto stacking = desktop::commandOutput({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).value_or("");
  std::string top = ids.back();
  std::size_t at = 0;
  while ((at = stacking.find("0x", at)) != std::string::npos) {
    std::size_t used = 0;
    const auto id = std::to_string(std::stoul(stacking.substr(at), &used, 16));
    at += std::max<std::size_t>(used, 2);
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) top = id;
  }
  return top;
}

std::optional<Window> programWindow(int pid) {
  // Most often the program's window is the active one: one question answers it.
  {
    const auto answer = xdotool({"getactivewindow", "getwindowpid", "getwindowgeometry", "--shell"});
    if (std::atoi(answer.c_str()) == pid) {
      Window window;
      window.active = true;
      readGeometry(answer.substr(answer.find('\n') + 1), window);
      if (!window.id.empty()) return window;
    }
  }
  const auto ids = viewableWindows(pid);
  if (ids.empty()) return std::nullopt;
  Window window;
  auto active = xdotool({"getactivewindow"});
  while (!active.empty() && active.back() == '\n') active.pop_back();
  window.active = std::find(ids.begin(), ids.end(), active) != ids.end();
  window.id = window.active ? active : topmost(ids);
  readGeometry(xdotool({"getwindowgeometry", "--shell", window.id}), window);
  return window;
}

/// Every window of the program, mapped or not, with its state, for a failure's report.
std::string windowsOf(int pid) {
  std::string text = "The program's windows:\n";
  std::istringstream listed(xdotool({"search", "--pid", std::to_string(pid)}));
  for (std::string id; std::getline(listed, id);) {
    if (id.empty()) continue;
    const auto info = desktop::commandOutput({"xwininfo", "-id", id}).value_or("");
    const auto state = desktop::commandOutput({"xprop", "-id", id, "WM_NAME", "_NET_WM_STATE", "WM_STATE"});
    std::string mapState;
    if (auto at = info.find("Map State: "); at != std::string::npos)
      mapState = info.substr(at, info.find('\n', at) - at);
    text += "  " + id + " " + mapState + " " + state.value_or("") + "\n";
  }
  return text;
}

/// Where each thread of the program is, for a failure's report of a window that stopped answering.
std::string stacksOf(int pid) {
  const auto stacks =
      desktop::commandOutput({"gdb", "-batch", "-nx", "-p", std::to_string(pid), "-ex", "thread apply all bt 40"});
  if (!stacks) return "(the program's threads could not be read)\n";
  std::string text = "The program's threads:\n";
  std::istringstream lines(*stacks);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("#") || line.starts_with("Thread ")) text += "  " + line + "\n";
  return text;
}

/// The first report a sanitizer wrote to the program's output, or none.
std::optional<std::string> sanitizerReport(const std::string& output) {
  static const char* const markers[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                        "AddressSanitizer:DEADLYSIGNAL", "runtime error:", "WARNING: ThreadSanitizer"};
  for (const char* marker : markers)
    if (auto at = output.find(marker); at != std::string::npos) {
      const auto start = output.rfind('\n', at);
      return output.substr(start == std::string::npos ? 0 : start + 1, 6000);
    }
  return std::nullopt;
}

/// The leak checker's table of the suppressions that matched at the program's end, so that a person sees what the
/// suppressions hid; empty when none matched.
std::string suppressionsUsed(const std::string& output) {
  const auto start = output.rfind("Suppressions used:");
  if (start == std::string::npos) return {};
  const auto end = output.find("\n---", start);
  return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string lastLines(const std::string& text, std::size_t count) {
  std::size_t at = text.size();
  for (std::size_t n = 0; n <= count && at > 0; ++n) {
    at = text.rfind('\n', at - 1);
    if (at == std::string::npos) return text;
  }
  return text.substr(at + 1);
}

/// A folder of music as a person has: two albums, a book in chapters, and a file nothing can play.
std::filesystem::path makeMusic(const std::filesystem::path& home) {
  const auto music = home / "Music" / "fuzz";
  std::filesystem::create_directories(music / "Blue Hours");
  std::filesystem::create_directories(music / "Night Trains");
  std::filesystem::create_directories(music / "Books");
  struct Song {
    const char* folder;
    const char* file;
    const char* album;
    const char* artist;
    const char* title;
    int seconds;
  };
  const Song songs[] = {{"Blue Hours", "1.flac", "Blue Hours", "Ada Lane", "Morning", 25},
                        {"Blue Hours", "2.mp3", "Blue Hours", "Ada Lane", "Noon Light", 18},
                        {"Blue Hours", "3.ogg", "Blue Hours", "Ada Lane feat. Bo", "Dusk", 30},
                        {"Night Trains", "1.flac", "Night Trains", "The Sleepers", "Platform Nine", 20},
                        {"Night Trains", "2.m4a", "Night Trains", "The Sleepers", "Último tren", 22},
                        {"Night Trains", "3.opus", "Night Trains", "Various", "東京", 15}};
  int track = 0;
  for (const auto& song : songs) {
    desktop::commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            fmt::format("sine=frequency={}:duration={}", 220 + 55 * track, song.seconds), "-metadata",
                            std::string("title=") + song.title, "-metadata", std::string("album=") + song.album,
                            "-metadata", std::string("artist=") + song.artist, "-metadata",
                            fmt::format("track={}", track % 3 + 1), "-metadata", "genre=Ambient",
                            (music / song.folder / song.file).string()});
    ++track;
  }
  support::makeChapteredTone(music / "Books" / "Long Road.m4b", 300, 90,
                             {{0, "Setting Out"}, {30, "The Pass"}, {60, "Home Again"}});
  support::makeBroken(music / "Blue Hours" / "4.flac");
  return music;
}

/// Connects the supysonic server on the program's first run, from the card that the first run shows.
bool addServer(const support::SupysonicServer& server) {
  desktop::Program program({});
  if (!desktop::waitForWindow(kTitle, kStartLimit) || !eventually([] { return shows("Where is your music?"); }, 60s)) {
    std::fprintf(stderr, "the first run's screen did not show:\n%s\n", program.output().c_str());
    return false;
  }
  if (!eventually([] { return desktop::pressButton("Connect to Navidrome"); }, 30s) ||
      !eventually([] { return shows("Server address"); }, 30s)) {
    std::fprintf(stderr, "the add-server dialog did not open\n");
    return false;
  }
  xdotool({"windowactivate", "--sync", desktop::visibleWindows(kTitle).front()});
  xdotool({"type", "--delay", "30", server.url()});
  xdotool({"key", "Tab"});
  xdotool({"type", "--delay", "30", kUser});
  xdotool({"key", "Tab"});
  xdotool({"type", "--delay", "30", kPassword});
  xdotool({"key", "Return"});
  if (!eventually([] { return !shows("Where is your music?"); }, 60s)) {
    std::fprintf(stderr, "the server was not added:\n%s\n", program.output().c_str());
    return false;
  }
  desktop::closeWindow(kTitle);
  const auto status = program.waitForExit(30s);
  if (status != 0) {
    std::fprintf(stderr, "the first run did not end cleanly:\n%s\n", program.output().c_str());
    return false;
  }
  return true;
}

class Run {
 public:
  Run(Options options, std::filesystem::path music, support::SupysonicServer& server, fuzz::Renderers* renderers)
      : options_(std::move(options)),
        music_(std::move(music)),
        server_(server),
        renderers_(renderers),
        source_(options_.seed) {
    target_.renderers = renderers_ != nullptr;
  }

  int go();

 private:
  bool startProgram();
  std::optional<std::string> check();
  std::optional<std::string> look();
  std::optional<std::string> give(const fuzz::Event& event);
  void close(const std::string& how);
  std::optional<std::string> bringBack();
  std::optional<std::string> finish();
  void point(int x, int y, int& screenX, int& screenY) const;
  int fail(long index, const std::string& reason);

  Options options_;
  std::filesystem::path music_;
  support::SupysonicServer& server_;
  fuzz::Renderers* renderers_;
  fuzz::EventSource source_;
  std::optional<desktop::Program> program_;
  /// One helper answers pings; the other reads the controls while input goes on.
  std::optional<fuzz::AccessibleProbe> probe_;
  std::optional<fuzz::AccessibleProbe> reader_;
  std::optional<fuzz::XInput> input_;
  Window window_;
  fuzz::Target target_;
  std::deque<std::string> recent_;
  std::ofstream log_;
  long restarts_ = 0;
  Clock::duration lookTime_{};
  Clock::duration pingTime_{};
};

bool Run::startProgram() {
  probe_.reset();
  reader_.reset();
  program_.emplace(std::vector<std::string>{});
  if (!desktop::waitForWindow(kTitle, kStartLimit)) return false;
  probe_.emplace(program_->pid(), options_.hangLimit);
  reader_.emplace(program_->pid(), options_.hangLimit);
  return eventually([&] { return probe_->ping() == fuzz::Answer::ok; }, kStartLimit);
}

/// Whether the program still runs cleanly; the reason when it does not.
std::optional<std::string> Run::check() {
  if (program_->running()) return std::nullopt;
  const int status = program_->waitForExit(0ms).value_or(-1);
  const auto output = program_->output();
  if (auto report = sanitizerReport(output)) return "a sanitizer reported:\n" + *report;
  if (status != 0) return fmt::format("the program ended with status {}", status);
  // A clean quit that an event asked for (a menu's Quit): start again and go on.
  ++restarts_;
  if (!startProgram()) return "the program did not start again after it quit";
  return std::nullopt;
}

/// Finds the window again, and what can be pressed in it.
std::optional<std::string> Run::look() {
  auto window = programWindow(program_->pid());
  // A window that showed again may hide once more a moment later (a second window that goes when the main one is
  // minimised): it is brought back a second time, then raised, before it counts as gone.
  for (int attempt = 0; attempt < 2 && !window; ++attempt) {
    if (auto failure = bringBack()) return failure;
    // The window may have gone with the program, which quit.
    if (auto failure = check()) return failure;
    window = programWindow(program_->pid());
  }
  if (!window) return "the window did not come back\n" + windowsOf(program_->pid());
  window_ = *window;
  if (!window_.active) xdotool({"windowactivate", window_.id});
  target_.width = window_.width;
  target_.height = window_.height;
  auto controls = reader_->controlsWhenReady(window_.left, window_.top);
  if (!controls) return std::nullopt;
  target_.controls = std::move(*controls);
  // Only what lies inside the window and on the screen can be pressed.
  std::erase_if(target_.controls, [&](const fuzz::Control& c) {
    const int x = c.x + c.width / 2;
    const int y = c.y + c.height / 2;
    return x < 0 || y < 0 || x >= window_.width || y >= window_.height || window_.left + x >= kScreenWidth ||
           window_.top + y >= kScreenHeight;
  });
  return std::nullopt;
}

/// A hidden window (minimised, or on another workspace) is brought back as a person does, from the desktop's list
/// of windows. (A second start would open a second copy: a running copy comes forward for it only from the tray.)
std::optional<std::string> Run::bringBack() {
  if (eventually([&] { return programWindow(program_->pid()).has_value() || !program_->running(); }, kHiddenLimit))
    return std::nullopt;
  if (probe_->ping() == fuzz::Answer::late)
    return fmt::format("the window went away and the program did not answer within {} s\n{}{}",
                       options_.hangLimit.count(), windowsOf(program_->pid()), stacksOf(program_->pid()));
  for (const auto& id : managedWindows(program_->pid())) desktop::commandOutput({"wmctrl", "-i", "-a", id});
  if (!eventually([&] { return programWindow(program_->pid()).has_value() || !program_->running(); }, 20s)) {
    // Without a window manager nothing answers a raise: that is the desktop's failure, not the program's.
    if (!desktop::commandOutput({"wmctrl", "-m"}))
      return "the window manager no longer runs, so no window can be raised\n" + windowsOf(program_->pid());
    return "the window did not come back when the desktop raised it\n" + windowsOf(program_->pid());
  }
  return std::nullopt;
}

/// A point of the window on the screen. Input never goes past the window's edge: the desktop behind it would take
/// it (a wheel there switches the desktop's workspace).
void Run::point(int x, int y, int& screenX, int& screenY) const {
  screenX = std::clamp(window_.left + std::clamp(x, 0, std::max(0, window_.width - 1)), 0, kScreenWidth - 1);
  screenY = std::clamp(window_.top + std::clamp(y, 0, std::max(0, window_.height - 1)), 0, kScreenHeight - 1);
}

std::optional<std::string> Run::give(const fuzz::Event& event) {
  const auto& a = event.args;
  auto at = [&](std::size_t i) { return std::atoi(a[i].c_str()); };
  int x = 0, y = 0, x2 = 0, y2 = 0;
  if (event.kind == "click") {
    point(at(1), at(2), x, y);
    input_->moveTo(x, y);
    input_->button(std::clamp(at(0), 1, 5), true);
    input_->button(std::clamp(at(0), 1, 5), false);
  } else if (event.kind == "double") {
    point(at(0), at(1), x, y);
    input_->moveTo(x, y);
    for (int i = 0; i < 2; ++i) {
      input_->button(1, true);
      input_->button(1, false);
      if (i == 0) pump(kDoubleClickGap);
    }
  } else if (event.kind == "drag") {
    point(at(0), at(1), x, y);
    point(at(2), at(3), x2, y2);
    input_->moveTo(x, y);
    input_->button(1, true);
    for (int step = 1; step <= kDragSteps; ++step) {
      pump(kDragStep);
      input_->moveTo(x + (x2 - x) * step / kDragSteps, y + (y2 - y) * step / kDragSteps);
    }
    pump(kDragStep);
    input_->button(1, false);
  } else if (event.kind == "key") {
    if (!input_->keys(a[0])) xdotool({"key", a[0]});
  } else if (event.kind == "type") {
    xdotool({"type", "--delay", "12", a[0]});
  } else if (event.kind == "resize") {
    if (!window_.id.empty()) {
      xdotool({"windowsize", window_.id, a[0], a[1]});
      xdotool({"windowmove", window_.id, "0", "0"});
      pump(options_.pace);
      if (auto window = programWindow(program_->pid())) window_ = *window;
      target_.width = window_.width;
      target_.height = window_.height;
    }
  } else if (event.kind == "folder") {
    auto away = music_;
    away += ".away";
    std::error_code error;
    if (a[0] == "away") std::filesystem::rename(music_, away, error);
    if (a[0] == "back") std::filesystem::rename(away, music_, error);
    target_.folderAway = std::filesystem::exists(away);
  } else if (event.kind == "server") {
    if (a[0] == "stop") server_.stop();
    if (a[0] == "start") server_.resume();
    target_.serverStopped = a[0] == "stop";
  } else if (event.kind == "renderer") {
    if (renderers_ && a[0] == "stop") renderers_->stop();
    if (renderers_ && a[0] == "start" && !renderers_->start())
      return "the speakers did not come back on the network (the driver's own failure)";
    target_.rendererStopped = renderers_ && !renderers_->running();
  } else if (event.kind == "close") {
    close(a[0]);
  } else if (event.kind == "wait") {
    pump(std::chrono::milliseconds(at(0)));
  }
  pump(options_.pace);
  return check();
}

/// Closes the program's second window on top, if one shows. A window the program has just closed itself is no
/// failure. The main window is left alone: closing it ends the program, which the end of every run does anyway, and
/// a person can only ask it to close, never destroy it.
void Run::close(const std::string& how) {
  auto ids = viewableWindows(program_->pid());
  std::erase_if(ids, [](const std::string& id) {
    auto name = xdotool({"getwindowname", id});
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name == kTitle;
  });
  if (ids.empty()) return;
  const auto window = topmost(ids);
  if (how == "manager")
    desktop::commandOutput({"wmctrl", "-i", "-c", window});
  else
    xdotool({"windowclose", window});
  pump(options_.pace);
}

std::optional<std::string> Run::finish() {
  if (auto failure = bringBack()) return failure;
  if (auto failure = check()) return failure;
  // Close whatever window shows (a dialog of the desktop's, the mini player, the main window) until the program
  // has ended, as a person closing it would: through the window manager, which asks the program to close it.
  const auto end = Clock::now() + 60s;
  while (program_->running() && Clock::now() < end) {
    const auto managed = managedWindows(program_->pid());
    if (managed.empty()) (void)bringBack();
    // A minimised window is closed as well: the window manager brings it back first.
    for (const auto& id : managed) desktop::commandOutput({"wmctrl", "-i", "-c", id});
    (void)eventually([&] { return !program_->running(); }, 10s);
  }
  if (program_->running())
    return "the program did not end when its windows were closed\n" + windowsOf(program_->pid()) +
           stacksOf(program_->pid());
  const int status = program_->waitForExit(0ms).value_or(-1);
  if (auto report = sanitizerReport(program_->output())) return "a sanitizer reported:\n" + *report;
  if (status != 0) return fmt::format("the program ended with status {} when its window was closed", status);
  return std::nullopt;
}

int Run::fail(long index, const std::string& reason) {
  const auto run = options_.replay.empty() ? fmt::format("seed {}", options_.seed) : options_.replay;
  std::fprintf(stderr, "\nFAILED at event %ld of %s: %s\n", index, run.c_str(), reason.c_str());
  std::fprintf(stderr, "The last events (a file of these lines replays them with --replay):\n");
  for (const auto& line : recent_) std::fprintf(stderr, "  %s\n", line.c_str());
  if (program_)
    std::fprintf(stderr, "\nThe end of the program's output:\n%s\n", lastLines(program_->output(), 80).c_str());
  if (!options_.log.empty()) std::fprintf(stderr, "Every event of the run is in %s\n", options_.log.c_str());
  // The lines above cut a sanitizer's report short, and the stack that freed a block is in its middle.
  if (program_ && !options_.log.empty()) {
    const auto whole = options_.log + ".output";
    std::ofstream(whole) << program_->output();
    std::fprintf(stderr, "The program's whole output is in %s\n", whole.c_str());
  }
  return 1;
}

int Run::go() {
  std::vector<fuzz::Event> replay;
  if (!options_.replay.empty()) {
    std::ifstream in(options_.replay);
    for (std::string line; std::getline(in, line);)
      if (auto event = fuzz::Event::parse(line)) replay.push_back(*event);
    options_.events = static_cast<long>(replay.size());
    std::printf("replaying %zu events from %s\n", replay.size(), options_.replay.c_str());
  }
  // Opened after the replay is read: a replay of the log of an earlier replay names the same file.
  if (!options_.log.empty()) log_.open(options_.log);
  input_.emplace();
  if (!startProgram()) return fail(0, "the program did not start:\n" + (program_ ? program_->output() : ""));
  const auto start = Clock::now();
  for (long i = 0; i < options_.events; ++i) {
    if (i % kLookEvery == 0) {
      const auto looking = Clock::now();
      if (auto failure = look()) return fail(i, *failure);
      lookTime_ += Clock::now() - looking;
    }
    if (i % kPingEvery == 0) {
      const auto pinging = Clock::now();
      const auto answer = probe_->ping();
      pingTime_ += Clock::now() - pinging;
      if (answer == fuzz::Answer::late)
        return fail(i, fmt::format("the window did not answer within {} s\n{}", options_.hangLimit.count(),
                                   stacksOf(program_->pid())));
      if (auto failure = check()) return fail(i, *failure);
    }
    const auto event = replay.empty() ? source_.next(target_) : replay[static_cast<std::size_t>(i)];
    const auto line = event.text();
    recent_.push_back(line);
    if (recent_.size() > kShownEvents) recent_.pop_front();
    if (log_) log_ << line << "\n" << std::flush;
    if (auto failure = give(event)) return fail(i, *failure);
    if ((i + 1) % 1000 == 0) {
      using Seconds = std::chrono::duration<double>;
      std::printf("%ld events, %.0f s (finding the window %.0f s, pings %.0f s), %ld restarts\n", i + 1,
                  Seconds(Clock::now() - start).count(), Seconds(lookTime_).count(), Seconds(pingTime_).count(),
                  restarts_);
      std::fflush(stdout);
    }
  }
  // The folder and server come back, so that the program ends as it would with its sources there.
  if (target_.folderAway) (void)give({"folder", {"back"}, {}});
  if (target_.serverStopped) (void)give({"server", {"start"}, {}});
  if (target_.rendererStopped) (void)give({"renderer", {"start"}, {}});
  if (probe_->ping() == fuzz::Answer::late)
    return fail(options_.events, "the window did not answer at the end\n" + stacksOf(program_->pid()));
  if (auto failure = finish()) return fail(options_.events, *failure);
  const auto run = options_.replay.empty() ? fmt::format("seed {}", options_.seed) : options_.replay;
  std::printf("%s: %ld events in %.0f s with no crash, hang or sanitizer report (%ld restarts)\n", run.c_str(),
              options_.events, std::chrono::duration<double>(Clock::now() - start).count(), restarts_);
  if (const auto used = suppressionsUsed(program_->output()); !used.empty())
    std::printf("The leak suppressions that matched at the last end:\n%s\n", used.c_str());
  return 0;
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  options.seed = std::random_device{}();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    try {
      if (arg == "--seed")
        options.seed = std::stoull(value);
      else if (arg == "--events")
        options.events = std::stol(value);
      else if (arg == "--replay")
        options.replay = value;
      else if (arg == "--log")
        options.log = value;
      else if (arg == "--hang-limit")
        options.hangLimit = std::chrono::seconds(std::stol(value));
      else if (arg == "--pace")
        options.pace = std::chrono::milliseconds(std::stol(value));
      else
        return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (!options.log.empty()) options.log = std::filesystem::absolute(options.log).string();
  if (!options.replay.empty()) options.replay = std::filesystem::absolute(options.replay).string();
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // Everything the run starts lives in a network of its own with only loopback, and the speakers in a second one
  // beside it: the program's searches for speakers reach nothing outside the machine.
  cast::testing::enterPrivateNetwork();
  const auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: %s [--seed N] [--events N] [--replay FILE] [--log FILE] [--hang-limit SECONDS] "
                 "[--pace MS]\n",
                 argv[0]);
    return 2;
  }
  if (options->replay.empty())
    std::printf("seed %llu, %ld events\n", (unsigned long long)options->seed, options->events);
  std::fflush(stdout);
  // A helper that died must not end the driver through its pipe.
  std::signal(SIGPIPE, SIG_IGN);
  ::unsetenv("KESTRUNE_TEST_DISPLAY");
  // The program is judged by the sanitizers as the tests judge it, however the driver was started.
  const std::string root = KESTRUNE_SOURCE_ROOT;
  // With whole allocation stacks: GLib and the toolkit keep no frame pointers, so the quick unwinding ends each of
  // their blocks' stacks at the allocator, and a leak at the end of a long run could not be traced. Whole stacks
  // need Mesa's renderer without its JIT, whose code the slow unwinder deadlocks on; and GLib's slices as plain
  // blocks, since its slabs keep every lost object reachable.
  ::setenv("ASAN_OPTIONS",
           "detect_leaks=1:abort_on_error=1:handle_abort=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0:"
           "malloc_context_size=40",
           0);
  ::setenv("GALLIUM_DRIVER", "softpipe", 0);
  ::setenv("G_SLICE", "always-malloc", 0);
  ::setenv("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1", 0);
  ::setenv("LSAN_OPTIONS", ("suppressions=" + root + "/tests/support/lsan.supp").c_str(), 0);
  ::setenv("KESTRUNE_SOURCE_DIR", root.c_str(), 0);
  if (std::filesystem::exists(kSymbolizer)) ::setenv("ASAN_SYMBOLIZER_PATH", kSymbolizer, 0);
  const support::PrivateDesktop sandbox;
  int status = 1;
  {
    support::PrivateKeyring keyring;
    support::PulseServer pulse;
    const auto music = makeMusic(sandbox.home());
    support::SupysonicServer server(sandbox.home() / "supysonic", kUser, kPassword,
                                    {{"Far Shore", "Mira Holt", "Tide", 1},
                                     {"Far Shore", "Mira Holt", "Undertow", 2},
                                     {"Small Hours", "Oskar Venn", "Lamplight", 1}});
    if (server.running() && addServer(server)) {
      desktop::addMusicFolder(music.string());
      fuzz::Renderers renderers(pulse);
      if (renderers.start()) {
        Run run(*options, music, server, &renderers);
        status = run.go();
      } else {
        std::fprintf(stderr, "the speakers could not be started on their network\n");
      }
    } else {
      std::fprintf(stderr, "the library could not be set up\n");
    }
  }
  if (status != 0) std::fprintf(stderr, "seed %llu failed\n", (unsigned long long)options->seed);
  return status;
}
