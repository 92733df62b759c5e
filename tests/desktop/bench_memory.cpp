// What the real program holds in memory over a library of 100,000 tracks on 10,000 albums, each album with a cover
// of its own, on a private display, window manager, session bus and sound server: at a first start from an empty
// profile, through the first run's cards, the first scan of a folder of 100,000 files and Albums, its peak and what
// it settles at; resident on Albums after scrolling through every card, and with Tracks open; then whether it grows
// over 500 page changes and over 200 track changes, beside bare mpv playing one of the same files; resident while it
// plays with the equalizer on and the sidebar's analyzer shown; and whether it grows over 100 openings and closings
// of each second window (the mini player, the equalizer's own window, the tag sheet's own window). The program is
// driven as assistive technology and a desktop drive it: sidebar buttons pressed through its accessibility tree, the
// wheel through the X server, tracks skipped and files opened through its media controls and launcher.
//
// Growth is measured on the samples after the first fifth of the changes, over which the caches fill up to their
// bounds: the rise from the median of their first third to the median of their last third, carried over the whole
// span. A leak grows steadily and shows in it as it would in a fitted line; the allocator's noise (freed memory kept
// in an arena, an arena grown or given back by a step of 10 to 30 MB) comes and goes, and a median of several
// samples passes over a single step where a fitted line leans towards it.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <glib.h>

#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "desktop/program.hpp"
#include "kz_core/local/local_db.hpp"
#include "support/bench.hpp"
#include "support/keyring.hpp"
#include "support/large_library.hpp"
#include "support/private_desktop.hpp"
#include "support/private_home.hpp"
#include "support/pulse_server.hpp"
#include "support/scan_library.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kTitle = "Kestrune";
constexpr int kTracks = 100'000;
constexpr int kAlbums = 10'000;
constexpr int kCoverSize = 200;
constexpr int kPageChanges = 500;
constexpr int kTrackChanges = 200;
/// The files played: one more than the changes, each with a cover of its own.
constexpr int kTones = kTrackChanges + 1;
/// Longer than a memory sample between skips can take: the program never settles while the analyzer draws, so the
/// sample waits the whole 30 s of `settle`, and a shorter tone would end meanwhile and move the player on by itself.
constexpr double kToneSeconds = 60;
/// The pages the sidebar cycles through.
const std::vector<std::string> kPages = {"Home", "Albums", "Artists", "Tracks", "Genres"};
/// Track changes between samples of resident memory.
constexpr int kSkipsPerSample = 5;
/// Wheel steps between looks at what the grid shows (about 60 rows of cards).
constexpr int kWheelBatch = 400;
/// How long the program must stay nearly idle to count as settled before a memory sample, and between changes.
constexpr auto kSampleSpan = std::chrono::milliseconds(250);
constexpr auto kChangeSpan = std::chrono::milliseconds(100);

constexpr double kFirstStartTarget = 160;
constexpr double kAlbumsTarget = 160;
constexpr double kTracksTarget = 300;
constexpr double kPlayingTarget = 200;
/// Openings and closings of each second window, and the openings between samples of resident memory.
constexpr int kWindowOpenings = 100;
constexpr int kOpeningsPerSample = 5;
constexpr const char* kMiniTitle = "Kestrune mini player";
constexpr const char* kEqTitle = "Equalizer";
constexpr const char* kSheetTitle = "Edit tracks";
/// The tracks the tag sheet edits at each opening.
constexpr int kSheetTracks = 12;
/// The growth allowed over all the page or track changes: above the allocator's noise (steps of 10 to 30 MB while
/// the heap in use stayed flat), and below what a real leak of one page's state (64 KB a page change) or one decoded
/// cover (160 KB a track change) adds over the same changes.
constexpr double kGrowthTarget = 32;

/// The program's own process, a child of this one.
std::optional<int> programPid() {
  const auto out = desktop::commandOutput({"pgrep", "-n", "-P", std::to_string(::getpid()), "-x", "kestrune"});
  if (!out || out->empty()) return std::nullopt;
  return std::stoi(*out);
}

/// Waits until the process has stayed nearly idle (under 5 % of one core) for `span`: its page built, sorted and
/// painted, its pictures decoded. False when it is still busy after `limit`. Before a memory sample the span is a
/// quarter of a second; between two page changes a shorter one tells as well that the page is done, since the
/// work of a page keeps the process busy until it is, and the time the waits add up to over 500 changes is most
/// of the benchmark's.
bool settle(int pid, std::chrono::milliseconds limit = 30s, std::chrono::milliseconds span = kSampleSpan) {
  const double idleMs = 0.05 * static_cast<double>(span.count());
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    const auto before = support::cpuMsOf(pid);
    std::this_thread::sleep_for(span);
    const auto after = support::cpuMsOf(pid);
    if (!before || !after) return false;
    if (*after - *before < idleMs) return true;
  }
  return false;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

/// The resident memory once the process has settled, in MB; zero when it is gone.
support::Memory settledMemory(int pid) {
  settle(pid);
  return support::memoryOf(pid).value_or(support::Memory{});
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void printSamples(const char* what, const std::vector<double>& samples) {
  std::string shown;
  for (double sample : samples) shown += fmt::format(" {:.0f}", sample);
  std::printf("%s (MB):%s\n", what, shown.c_str());
}

/// One interpreter that stays open and presses buttons of the accessibility tree on request, so that hundreds of
/// presses cost one start of it. Buttons found once are pressed again without walking the tree.
class Accessibility {
 public:
  Accessibility() {
    static const char* const script = R"(
import sys, pyatspi
found = {}
def find(node, role, name, depth=0):
    if node is None or depth > 60: return None
    if node.name == name and (role is None or node.getRoleName() == role): return node
    for i in range(node.childCount):
        hit = find(node.getChildAtIndex(i), role, name, depth + 1)
        if hit: return hit
    return None
def press(name):
    node = found.get(name)
    try:
        if node is not None and node.name == name and node.queryAction().doAction(0): return True
    except Exception:
        pass
    for app in pyatspi.Registry.getDesktop(0):
        hit = find(app, "push button", name)
        if hit:
            found[name] = hit
            try:
                if hit.queryAction().doAction(0): return True
            except Exception:
                pass
    return False
def names():
    out = []
    def walk(node, depth=0):
        if node is None or depth > 60: return
        if node.name: out.append(node.name.replace("\n", " "))
        for i in range(node.childCount): walk(node.getChildAtIndex(i), depth + 1)
    for app in pyatspi.Registry.getDesktop(0): walk(app)
    return out
for line in sys.stdin:
    command, _, argument = line.rstrip("\n").partition(" ")
    if command == "press":
        print("yes" if press(argument) else "no", flush=True)
    elif command == "names":
        print("\x1f".join(names()), flush=True)
)";
    const char* argv[] = {"/usr/bin/python3", "-c", script, nullptr};
    int in = -1, out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &pid_, &in, &out, nullptr, &error)) {
      std::fprintf(stderr, "the accessibility reader did not start: %s\n", error->message);
      g_error_free(error);
      return;
    }
    in_ = ::fdopen(in, "w");
    out_ = ::fdopen(out, "r");
  }
  ~Accessibility() {
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  Accessibility(const Accessibility&) = delete;
  Accessibility& operator=(const Accessibility&) = delete;

  /// Presses the button labelled `label`, trying for a few seconds while the tree has none.
  bool press(const std::string& label) {
    for (int i = 0; i < 50; ++i) {
      if (ask("press " + label) == "yes") return true;
      std::this_thread::sleep_for(100ms);
    }
    std::fprintf(stderr, "no button \"%s\"\n", label.c_str());
    return false;
  }

  /// The first name in the trees that starts with `prefix`; empty when none does.
  std::string nameStartingWith(const std::string& prefix) {
    for (auto& name : names())
      if (name.starts_with(prefix)) return name;
    return {};
  }

  /// Every name in the trees the programs on the display export, in tree order.
  std::vector<std::string> names() {
    std::vector<std::string> names;
    const auto line = ask("names");
    std::size_t start = 0;
    while (start <= line.size()) {
      const auto end = std::min(line.find('\x1f', start), line.size());
      if (end > start) names.push_back(line.substr(start, end - start));
      start = end + 1;
    }
    return names;
  }

 private:
  std::string ask(const std::string& request) {
    if (!in_ || !out_) return {};
    std::fprintf(in_, "%s\n", request.c_str());
    std::fflush(in_);
    std::string answer;
    char buffer[65536];
    while (std::fgets(buffer, sizeof buffer, out_)) {
      answer += buffer;
      if (!answer.empty() && answer.back() == '\n') break;
    }
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }

  GPid pid_ = 0;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
};

std::string nowTitle() {
  const auto out = desktop::commandOutput({"playerctl", "--player=kestrune", "metadata", "title"});
  return out ? out->substr(0, out->find('\n')) : std::string();
}

/// The number of a title "Tone N", if it is one.
std::optional<int> toneNumber(const std::string& title) {
  constexpr std::string_view kPrefix = "Tone ";
  if (!title.starts_with(kPrefix) || title.size() == kPrefix.size()) return std::nullopt;
  int number = 0;
  for (const char c : title.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

/// Starts the program once and closes it, so that the measured start is not the first (which plays the intro).
void warmUp() {
  desktop::Program program({});
  desktop::waitForWindow(kTitle, 60s);
  std::this_thread::sleep_for(2s);
  desktop::closeWindow(kTitle);
  program.waitForExit(15s);
}

/// Scrolls the Albums grid with the wheel until the cards it shows stay the same over two more batches of steps
/// (the program takes in a batch and settles before it is looked at); the wheel steps it took.
int scrollThroughAlbums(Accessibility& tree, int pid) {
  desktop::commandOutput({"xdotool", "mousemove", "--sync", "800", "500"});
  auto shown = tree.names();
  int steps = 0;
  int still = 0;
  // Far more steps than the grid has rows, in case the wheel is slow to move it.
  while (steps < 40'000 && still < 2) {
    desktop::commandOutput({"xdotool", "click", "--repeat", std::to_string(kWheelBatch), "--delay", "8", "5"});
    steps += kWheelBatch;
    settle(pid);
    auto now = tree.names();
    still = now == shown ? still + 1 : 0;
    shown = std::move(now);
  }
  return steps;
}

/// Bare mpv playing one of the files: its resident memory once it plays.
std::optional<double> mpvResident(const std::string& file) {
  // The child would otherwise write out what this process still holds in its buffer.
  std::fflush(stdout);
  const int pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execlp("mpv", "mpv", "--no-config", "--no-video", "--ao=pulse", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(3s);
  const auto memory = support::memoryOf(pid);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!memory) return std::nullopt;
  return memory->resident;
}

void printMemory(const char* where, const support::Memory& memory) {
  std::printf("%s: resident %.0f MB, proportional %.0f MB, private %.0f MB, anonymous %.0f MB\n", where,
              memory.resident, memory.proportional, memory.unshared, memory.anonymous);
}

/// One mapping of /proc/PID/smaps: its span, permissions, name and resident kB.
struct Mapping {
  std::uintptr_t start = 0, end = 0;
  std::string perms, name;
  double residentKb = 0;
};

std::vector<Mapping> mappingsOf(int pid) {
  std::ifstream smaps(fmt::format("/proc/{}/smaps", pid));
  std::vector<Mapping> mappings;
  std::string line;
  while (std::getline(smaps, line)) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      // address perms offset device inode [name]
      std::istringstream fields(line);
      std::string span, skip;
      Mapping mapping;
      fields >> span >> mapping.perms >> skip >> skip >> skip;
      std::getline(fields >> std::ws, mapping.name);
      mapping.start = std::stoull(span.substr(0, span.find('-')), nullptr, 16);
      mapping.end = std::stoull(span.substr(span.find('-') + 1), nullptr, 16);
      mappings.push_back(std::move(mapping));
    } else if (line.starts_with("Rss:") && !mappings.empty()) {
      mappings.back().residentKb = std::stod(line.substr(4));
    }
  }
  return mappings;
}

/// The stack pointer of each of the process's threads, read where each waits.
std::vector<std::uintptr_t> threadStackPointers(int pid) {
  std::vector<std::uintptr_t> pointers;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
    std::ifstream syscall(task.path() / "syscall");
    std::vector<std::string> words;
    for (std::string word; syscall >> word;) words.push_back(word);
    // "number arguments... stack-pointer program-counter"; "running" or a single word while it runs
    if (words.size() >= 3) pointers.push_back(std::stoull(words[words.size() - 2], nullptr, 16));
  }
  return pointers;
}

/// What the resident memory is made of: the largest mappings by name (the heap, each library and file), and the
/// anonymous mappings told apart: the allocator's other arenas (each a 64 MiB-aligned reservation of its own),
/// the threads' stacks (the mappings their stack pointers lie in) and the rest, in MB.
void printLargestMappings(const char* where, int pid) {
  constexpr std::uintptr_t kArenaSpan = 64u << 20;
  const auto mappings = mappingsOf(pid);
  const auto stacks = threadStackPointers(pid);
  std::map<std::string, double> byName;
  double arenas = 0, threadStacks = 0, otherAnonymous = 0;
  for (std::size_t i = 0; i < mappings.size(); ++i) {
    const auto& mapping = mappings[i];
    const double mb = mapping.residentKb / 1024;
    if (!mapping.name.empty()) {
      byName[std::filesystem::path(mapping.name).filename().string()] += mb;
      continue;
    }
    const bool holdsStack = std::any_of(stacks.begin(), stacks.end(), [&](std::uintptr_t pointer) {
      return pointer >= mapping.start && pointer < mapping.end;
    });
    auto reserved = mapping.end - mapping.start;
    if (i + 1 < mappings.size() && mappings[i + 1].start == mapping.end && mappings[i + 1].name.empty() &&
        mappings[i + 1].perms.starts_with("---"))
      reserved += mappings[i + 1].end - mappings[i + 1].start;
    if (holdsStack)
      threadStacks += mb;
    else if (mapping.start % kArenaSpan == 0 && reserved == kArenaSpan && mapping.perms.starts_with("rw"))
      arenas += mb;
    else
      otherAnonymous += mb;
  }
  std::vector<std::pair<double, std::string>> largest;
  for (const auto& [mapping, mb] : byName) largest.emplace_back(mb, mapping);
  std::sort(largest.rbegin(), largest.rend());
  std::string shown;
  for (std::size_t i = 0; i < largest.size() && i < 10; ++i)
    shown += fmt::format(" {} {:.1f},", largest[i].second, largest[i].first);
  if (!shown.empty()) shown.pop_back();
  std::printf("%s, the largest mappings (MB):%s\n", where, shown.c_str());
  std::printf("%s, anonymous beside the heap (MB): the other malloc arenas %.1f, thread stacks %.1f, the rest %.1f\n",
              where, arenas, threadStacks, otherAnonymous);
}

/// The peak of the process's resident set so far (VmHWM), in MB.
std::optional<double> peakResident(int pid) {
  const auto status = desktop::commandOutput({"grep", "VmHWM", fmt::format("/proc/{}/status", pid)});
  if (!status || status->empty()) return std::nullopt;
  return std::stod(status->substr(status->find_first_of("0123456789"))) / 1024;
}

/// A hard link of `from` at `to`, or a copy where the two lie on different file systems (a private home in memory).
void linkOrCopy(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  std::filesystem::create_hard_link(from, to, error);
  if (error == std::errc::cross_device_link)
    std::filesystem::copy_file(from, to);
  else if (error)
    throw std::filesystem::filesystem_error("cannot link", from, to, error);
}

/// The folder the first start adds: the scan benchmark's 100,000 files, linked into `folder`, and in each of their
/// 10,000 album folders one of the `covers` as its cover.
void linkFirstStartFolder(const std::filesystem::path& cache, const std::filesystem::path& folder,
                          const std::vector<std::string>& covers) {
  int album = 0;
  for (int a = 0; a < support::kScanArtists; ++a)
    for (int b = 0; b < support::kScanAlbums; ++b, ++album) {
      const auto relative = support::scanLibraryFile(a, b, 0, "mp3").parent_path();
      std::filesystem::create_directories(folder / relative);
      for (const auto& entry : std::filesystem::directory_iterator(cache / relative))
        linkOrCopy(entry.path(), folder / relative / entry.path().filename());
      linkOrCopy(covers[static_cast<std::size_t>(album) % covers.size()], folder / relative / "cover.png");
    }
}

/// How many tracks the library's database holds; none while it cannot be read.
std::optional<long> tracksIn(const std::filesystem::path& database) {
  const auto out = desktop::commandOutput({"sqlite3", database.string(), "SELECT count(*) FROM tracks"});
  if (!out || out->empty()) return std::nullopt;
  return std::stol(*out);
}

/// Resident and anonymous memory of a process every tenth of a second while it lives, to show when its peak comes
/// and what it is made of.
class MemoryTrace {
 public:
  explicit MemoryTrace(int pid)
      : thread_([this, pid] {
          const auto start = Clock::now();
          while (!stop_) {
            if (const auto now = support::memoryOf(pid)) {
              std::lock_guard lock(mutex_);
              samples_.push_back({secondsSince(start), *now});
            }
            std::this_thread::sleep_for(100ms);
          }
        }) {}
  ~MemoryTrace() {
    stop_ = true;
    thread_.join();
  }
  MemoryTrace(const MemoryTrace&) = delete;
  MemoryTrace& operator=(const MemoryTrace&) = delete;

  /// Prints the samples of every second, and the largest.
  void print() {
    std::lock_guard lock(mutex_);
    std::string shown;
    const Sample* largest = nullptr;
    double next = 0;
    for (const auto& sample : samples_) {
      if (!largest || sample.memory.resident > largest->memory.resident) largest = &sample;
      if (sample.at < next) continue;
      shown += fmt::format(" {:.0f}/{:.0f}", sample.memory.resident, sample.memory.anonymous);
      next = sample.at + 1;
    }
    std::printf("first start: resident/anonymous each second (MB):%s\n", shown.c_str());
    if (largest)
      std::printf("first start: largest sample %.0f MB resident (%.0f anonymous) at %.1f s\n", largest->memory.resident,
                  largest->memory.anonymous, largest->at);
  }

 private:
  struct Sample {
    double at;
    support::Memory memory;
  };
  std::mutex mutex_;
  std::vector<Sample> samples_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

/// A first start from an empty profile: the first run's cards, the folder added through the desktop's chooser, its
/// first scan and then Albums. Reports the peak and settled resident memory; false when a step failed.
bool measureFirstStart(const std::filesystem::path& folder) {
  const auto start = Clock::now();
  // A profile of its own, gone again when the first start ends.
  const support::TestHome profile;
  desktop::Program program({});
  if (!desktop::waitForWindow(kTitle, 60s)) {
    std::fprintf(stderr, "the window never showed at the first start:\n%s\n", program.output().c_str());
    return false;
  }
  const auto pid = programPid();
  if (!pid) return false;
  MemoryTrace trace(*pid);
  const auto id = desktop::visibleWindows(kTitle).front();
  desktop::commandOutput({"xdotool", "windowmove", "--sync", id, "0", "0"});
  desktop::commandOutput({"xdotool", "windowsize", "--sync", id, "1440", "900"});
  constexpr const char* kChooser = "Choose a music folder";
  if (!eventually([] { return desktop::pressButton("Choose folder"); }) || !desktop::waitForWindow(kChooser, 60s) ||
      !desktop::chooseFolder(kChooser, folder.string())) {
    std::fprintf(stderr, "the folder could not be added at the first start:\n%s\n", program.output().c_str());
    return false;
  }
  const auto database = base::dataDir() / "library.db";
  const bool scanned = eventually([&] { return tracksIn(database) == kTracks; }, 20min);
  std::printf("first start: the scan of %d files took %.0f s from the start (%s)\n", kTracks, secondsSince(start),
              scanned ? "every track in" : "not finished");
  if (!scanned) return false;
  // The pictures and counts the scan leads to, then Albums.
  settle(*pid, 5min, 1s);
  Accessibility tree;
  if (!tree.press("Albums")) return false;
  const auto settled = settledMemory(*pid);
  const auto peak = peakResident(*pid).value_or(0);
  trace.print();
  printMemory("first start on Albums, settled", settled);
  printLargestMappings("first start on Albums, settled", *pid);
  std::printf("first start: %.0f s in all\n", secondsSince(start));
  support::reportFigure("memory first start peak", peak, "MB", support::Better::lower, kFirstStartTarget);
  support::reportFigure("memory first start settled", settled.resident, "MB", support::Better::lower,
                        kFirstStartTarget);
  desktop::closeWindow(kTitle);
  program.waitForExit(15s);
  return true;
}

void key(const std::string& name) { desktop::commandOutput({"xdotool", "key", "--clearmodifiers", name}); }

/// Gives the main window the keyboard focus, as a click on it would.
void activate(const std::string& window) { desktop::commandOutput({"xdotool", "windowactivate", "--sync", window}); }

/// Resident memory while the program keeps drawing (a playing analyzer never lets it settle): the median of samples
/// over a few seconds, after a few seconds for what was just turned on to start.
double busyResident(int pid) {
  std::this_thread::sleep_for(5s);
  std::vector<double> samples;
  for (int i = 0; i < 12; ++i) {
    if (const auto memory = support::memoryOf(pid)) samples.push_back(memory->resident);
    std::this_thread::sleep_for(500ms);
  }
  printSamples("resident while playing with the equalizer and the analyzer", samples);
  return median(samples);
}

/// Opens and closes a second window `kWindowOpenings` times, sampling resident memory once it has settled after
/// every `kOpeningsPerSample` closings; reports its growth, as for the page changes. `open` asks for the window,
/// which must then show under `title`; it is closed as by its close button. False when an opening or closing failed.
bool measureWindowOpenings(const char* what, const char* title, int pid, const std::function<void()>& open) {
  std::vector<double> samples;
  bool ok = true;
  const auto start = Clock::now();
  for (int opening = 1; opening <= kWindowOpenings && ok; ++opening) {
    open();
    ok = desktop::waitForWindow(title, 30s);
    if (!ok) {
      std::fprintf(stderr, "the %s did not open at opening %d\n", what, opening);
      break;
    }
    settle(pid, 30s, kChangeSpan);
    desktop::closeWindow(title);
    ok = eventually([&] { return desktop::visibleWindows(title).empty(); });
    if (!ok) std::fprintf(stderr, "the %s did not close at opening %d\n", what, opening);
    settle(pid, 30s, kChangeSpan);
    if (ok && opening % kOpeningsPerSample == 0) samples.push_back(settledMemory(pid).resident);
  }
  std::printf("%d openings of the %s in %.0f s\n", kWindowOpenings, what, secondsSince(start));
  printSamples(fmt::format("resident after every {} openings of the {}", kOpeningsPerSample, what).c_str(), samples);
  support::reportFigure(fmt::format("memory growth over 100 openings of the {}", what),
                        ok ? support::medianRise(support::afterWarmUp(samples)) : 999, "MB", support::Better::lower,
                        kGrowthTarget);
  return ok;
}

/// Playing with the equalizer turned on (its shortcut) and the sidebar's analyzer shown: resident memory. Then,
/// paused, each second window opened and closed over and over, unless `onlyPlaying`. False when a step failed.
bool measurePlayingAndWindows(Accessibility& tree, const std::string& mainWindow, int pid,
                              const std::vector<std::string>& tones, bool onlyPlaying) {
  // The tones again from the first, so that the rest plays for far longer than it takes.
  desktop::Program opener(tones);
  opener.waitForExit(30s);
  // Files opened while a track plays go in after it, as from a file manager, and the last tone of the track changes
  // may still be playing (the tones outlast them): then the first of the opened ones is skipped to.
  if (!eventually([] { return nowTitle() == "Tone 0"; }, 5s))
    desktop::commandOutput({"playerctl", "--player=kestrune", "next"});
  if (!eventually([] { return nowTitle() == "Tone 0"; })) {
    std::fprintf(stderr, "the tones did not play again (now \"%s\")\n", nowTitle().c_str());
    return false;
  }
  activate(mainWindow);
  if (tree.nameStartingWith("Equalizer, on").empty()) key("ctrl+shift+e");
  if (!eventually([&] { return !tree.nameStartingWith("Equalizer, on").empty(); })) {
    std::fprintf(stderr, "the equalizer did not turn on\n");
    return false;
  }
  // The analyzer's button reads "Hide the analyzer" while it is shown, "Spectrum analyzer" while it is not.
  const auto names = tree.names();
  if (std::find(names.begin(), names.end(), "Hide the analyzer") == names.end()) {
    if (!tree.press("Spectrum analyzer")) {
      std::fprintf(stderr, "the analyzer could not be shown\n");
      return false;
    }
  }
  const auto playing = busyResident(pid);
  printLargestMappings("playing with the equalizer and the analyzer", pid);
  support::reportFigure("memory playing with equalizer and analyzer", playing, "MB", support::Better::lower,
                        kPlayingTarget);
  if (onlyPlaying) return true;

  // Paused, so that the program settles between openings.
  desktop::commandOutput({"playerctl", "--player=kestrune", "pause"});
  settle(pid);
  bool ok = measureWindowOpenings("mini player", kMiniTitle, pid, [&] {
    activate(mainWindow);
    key("ctrl+shift+p");
  });

  // The equalizer opens over the main window until it is popped out; from then on its button opens its own window.
  const auto eqButton = tree.nameStartingWith("Equalizer, on");
  const bool poppedOut =
      !eqButton.empty() && tree.press(eqButton) && tree.press("Pop out") && desktop::waitForWindow(kEqTitle, 30s);
  if (poppedOut) {
    desktop::closeWindow(kEqTitle);
    eventually([] { return desktop::visibleWindows(kEqTitle).empty(); });
    ok = measureWindowOpenings("equalizer window", kEqTitle, pid, [&] { tree.press(eqButton); }) && ok;
  } else {
    std::fprintf(stderr, "the equalizer could not be popped out into its own window\n");
    support::reportFigure("memory growth over 100 openings of the equalizer window", 999, "MB", support::Better::lower,
                          kGrowthTarget);
    ok = false;
  }

  // The tag sheet of the first rows of Tracks, which the profile opens in a window of its own. E on a single track
  // opens that track's editor over the main window instead: the sheet is for several tracks at once.
  activate(mainWindow);
  const bool windowed = tree.press("Tracks");
  if (windowed) {
    settle(pid);
    desktop::commandOutput({"xdotool", "mousemove", "--sync", "600", "255", "click", "1"});
    for (int row = 1; row < kSheetTracks; ++row) key("shift+Down");
    settle(pid);
    ok = measureWindowOpenings("tag sheet window", kSheetTitle, pid,
                               [&] {
                                 activate(mainWindow);
                                 key("e");
                               }) &&
         ok;
  } else {
    std::fprintf(stderr, "Tracks could not be opened for the tag sheet\n");
    support::reportFigure("memory growth over 100 openings of the tag sheet window", 999, "MB", support::Better::lower,
                          kGrowthTarget);
    ok = false;
  }
  return ok;
}

/// With `onlyPages`, ends after Tracks has been opened and left for Albums again; with `onlyPlaying`, once the
/// memory while playing has been measured.
int measure(const std::vector<std::string>& tones, bool onlyPages, bool onlyPlaying) {
  warmUp();
  desktop::Program program({});
  if (!desktop::waitForWindow(kTitle, 60s)) {
    std::fprintf(stderr, "the window never showed:\n%s\n", program.output().c_str());
    return 1;
  }
  const auto pid = programPid();
  if (!pid) {
    std::fprintf(stderr, "the program's process was not found\n");
    return 1;
  }
  const auto id = desktop::visibleWindows(kTitle).front();
  desktop::commandOutput({"xdotool", "windowmove", "--sync", id, "0", "0"});
  desktop::commandOutput({"xdotool", "windowsize", "--sync", id, "1440", "900"});
  Accessibility tree;
  settle(*pid, 60s);
  const auto scrollStart = Clock::now();
  printMemory("started", settledMemory(*pid));

  // Albums, scrolled from the first card to the last.
  if (!tree.press("Albums")) return 1;
  settle(*pid);
  if (onlyPages) {
    printMemory("Albums", settledMemory(*pid));
    printLargestMappings("Albums", *pid);
  } else {
    const int steps = scrollThroughAlbums(tree, *pid);
    const auto albums = settledMemory(*pid);
    std::printf("scrolled through Albums in %d wheel steps, %.0f s\n", steps, secondsSince(scrollStart));
    printMemory("Albums after scrolling through", albums);
    printLargestMappings("Albums after scrolling through", *pid);
    support::reportFigure("memory albums scrolled through", albums.resident, "MB", support::Better::lower,
                          kAlbumsTarget);
  }

  if (!tree.press("Tracks")) return 1;
  const auto tracks = settledMemory(*pid);
  printMemory("Tracks open", tracks);
  support::reportFigure("memory tracks open", tracks.resident, "MB", support::Better::lower, kTracksTarget);
  if (onlyPages) {
    if (!tree.press("Albums")) return 1;
    // The program lets go of a track list no page holds at its next look, every 5 s.
    std::this_thread::sleep_for(12s);
    const auto left = settledMemory(*pid);
    printMemory("Albums after Tracks", left);
    printLargestMappings("Albums after Tracks", *pid);
    desktop::closeWindow(kTitle);
    program.waitForExit(15s);
    return 0;
  }

  // Page changes: one sample after each round of pages.
  std::vector<double> rounds;
  bool pressed = true;
  const auto changesStart = Clock::now();
  for (int change = 0; change < kPageChanges && pressed; ++change) {
    pressed = tree.press(kPages[static_cast<std::size_t>(change) % kPages.size()]);
    settle(*pid, 30s, kChangeSpan);
    if ((change + 1) % kPages.size() == 0) rounds.push_back(settledMemory(*pid).resident);
  }
  std::printf("%d page changes in %.0f s\n", kPageChanges, secondsSince(changesStart));
  printSamples("resident after each round of pages", rounds);
  support::reportFigure("memory growth over 500 page changes",
                        pressed ? support::medianRise(support::afterWarmUp(rounds)) : 999, "MB", support::Better::lower,
                        kGrowthTarget);
  printMemory("after the page changes", settledMemory(*pid));

  // Track changes, on Albums: the files opened as from a file manager, then skipped one by one.
  tree.press("Albums");
  desktop::Program opener(tones);
  opener.waitForExit(30s);
  if (!eventually([] { return nowTitle() == "Tone 0"; })) {
    std::fprintf(stderr, "the tones did not play (now \"%s\"):\n%s\n", nowTitle().c_str(), program.output().c_str());
    return 1;
  }
  std::vector<double> skips;
  bool skipped = true;
  const auto skipsStart = Clock::now();
  for (int change = 1; change <= kTrackChanges && skipped; ++change) {
    // Each skip goes on from the tone that plays, which is the one the last skip reached unless that tone ended
    // while memory was sampled.
    const auto playing = toneNumber(nowTitle());
    if (!playing || *playing + 1 >= kTones) {
      std::fprintf(stderr, "no tone to skip to (now \"%s\")\n", nowTitle().c_str());
      skipped = false;
      break;
    }
    desktop::commandOutput({"playerctl", "--player=kestrune", "next"});
    const auto expected = fmt::format("Tone {}", *playing + 1);
    skipped = eventually([&] { return nowTitle() == expected; });
    if (change % kSkipsPerSample == 0) skips.push_back(settledMemory(*pid).resident);
  }
  if (!skipped) {
    auto status = desktop::commandOutput({"playerctl", "--player=kestrune", "status"});
    if (status) status = status->substr(0, status->find('\n'));
    const auto log = program.output();
    // The program's last words say where the skip stopped.
    const auto tail = log.size() > 4000 ? log.substr(log.size() - 4000) : log;
    std::fprintf(stderr, "a skip did not reach the next tone (now \"%s\", %s); the program's log ends:\n%s\n",
                 nowTitle().c_str(), status ? status->c_str() : "no status", tail.c_str());
  }
  std::printf("%d track changes in %.0f s\n", kTrackChanges, secondsSince(skipsStart));
  printSamples(fmt::format("resident after every {} track changes", kSkipsPerSample).c_str(), skips);
  support::reportFigure("memory growth over 200 track changes",
                        skipped ? support::medianRise(support::afterWarmUp(skips)) : 999, "MB", support::Better::lower,
                        kGrowthTarget);
  printMemory("after the track changes", settledMemory(*pid));

  // The tones are opened again from the first for the playing step, so a skip that stalled does not keep it from
  // being measured; the run still fails.
  const bool windows = measurePlayingAndWindows(tree, id, *pid, tones, onlyPlaying);

  desktop::closeWindow(kTitle);
  program.waitForExit(15s);
  if (const auto bare = mpvResident(tones.front()))
    std::printf("bare mpv playing one of the files: resident %.0f MB (the same run)\n", *bare);
  return pressed && skipped && windows ? 0 : 1;
}

}  // namespace

/// `bench_memory first-start` measures only the first start, for comparing allocator settings quickly;
/// `bench_memory pages` only Albums, Tracks, and Albums again after Tracks, for comparing what a page keeps;
/// `bench_memory playing` every step after the first start up to the memory while playing, for comparing what the
/// page and track changes leave behind.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const bool onlyFirstStart = only == "first-start";
  const bool onlyPages = only == "pages";
  const bool onlyPlaying = only == "playing";
  const auto scanCache = support::scanLibraryCache();
  support::makeScanLibrary(scanCache);
  const support::PrivateDesktop sandbox;
  int status = 0;
  {
    support::PrivateKeyring keyring;
    support::PulseServer pulse;
    const auto madeStart = Clock::now();
    // The tones are made while the library is written.
    std::vector<std::string> tones;
    std::thread toneMaker(
        [&] { tones = support::makeTones(sandbox.home() / "tones", kTones, kToneSeconds, kCoverSize); });
    {
      const auto folder = base::dataDir() / "music";
      std::filesystem::create_directories(folder);
      auto db = kz::local::LocalDb::open(base::dataDir() / "library.db");
      const auto library = db.addLibrary("Music", folder.string());
      support::writeLargeLibrary(db, library, folder,
                                 {.tracks = kTracks, .albums = kAlbums, .covers = kAlbums, .coverSize = kCoverSize});
      db.markScanned(library);
      db.close();
    }
    const auto firstStartFolder = sandbox.home() / "first-start";
    const bool withFirstStart = !onlyPages && !onlyPlaying;
    if (withFirstStart)
      linkFirstStartFolder(scanCache / "lib100k", firstStartFolder,
                           support::coversIn(base::dataDir() / "music" / "covers", kAlbums));
    toneMaker.join();
    std::printf("made the library and the tones in %.0f s\n", secondsSince(madeStart));
    const bool firstStart = !withFirstStart || measureFirstStart(firstStartFolder);
    // The tag sheet opens in a window of its own, as the view menu leaves it.
    base::runSync(base::runSync(base::Preferences::open())->setBool("tagSheet.window", true));
    status = onlyFirstStart ? 0 : measure(tones, onlyPages, onlyPlaying);
    if (!firstStart) status = 1;
  }
  return status;
}
