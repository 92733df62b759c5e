// How quickly the real program starts, on a private display, window manager, session bus and sound server: from
// the launch to its first frame on screen, with an empty library and with 100,000 tracks; and from `kestrune
// FILE` to the first sound of that file in the sound server, beside bare mpv playing the same file in the same
// run. Each figure is the median of a few starts after one warm-up start (which plays the first run's intro).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <glib.h>

#include "base/files.hpp"
#include "desktop/program.hpp"
#include "kz_core/local/local_db.hpp"
#include "support/bench.hpp"
#include "support/large_library.hpp"
#include "support/private_desktop.hpp"
#include "support/pulse_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kTitle = "Kestrune";
constexpr int kRuns = 3;
constexpr int kTracks = 100'000;
constexpr double kFirstFrameTarget = 500;
constexpr double kLargeFirstFrameTarget = 300;
constexpr auto kLimit = 30s;
/// A sample louder than this (of 32767) is the file sounding; the null sink is silent otherwise.
constexpr int kLoud = 300;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

/// Starts the program and gives the time until its window shows (the launcher shows it at the first frame).
std::optional<double> firstFrame(std::vector<std::string> arguments = {}) {
  const auto start = Clock::now();
  desktop::Program program(std::move(arguments));
  while (msSince(start) < std::chrono::duration<double, std::milli>(kLimit).count()) {
    if (!desktop::visibleWindows(kTitle).empty()) {
      const double shown = msSince(start);
      desktop::closeWindow(kTitle);
      if (program.waitForExit(15s) != 0) std::fprintf(stderr, "%s\n", program.output().c_str());
      return shown;
    }
    std::this_thread::sleep_for(2ms);
  }
  std::fprintf(stderr, "the window never showed:\n%s\n", program.output().c_str());
  return std::nullopt;
}

/// Reads the recording as it grows and tells when a loud sample first arrives.
class Ears {
 public:
  explicit Ears(const support::PulseServer& server) : path_(std::filesystem::temp_directory_path() / "ears.raw") {
    recorder_.emplace(server, path_);
    // The recording runs once its file grows.
    const auto start = Clock::now();
    while (fileSize() < 4096 && msSince(start) < 10'000) std::this_thread::sleep_for(5ms);
    if (fileSize() < 4096) std::fprintf(stderr, "the sound server's recording does not run\n");
    heard_ = fileSize();
  }
  ~Ears() {
    recorder_.reset();
    std::filesystem::remove(path_);
  }

  /// Waits until sound arrives after what was heard so far; the time since `start`, or none.
  std::optional<double> soundAfter(Clock::time_point start) {
    std::ifstream in(path_, std::ios::binary);
    while (msSince(start) < std::chrono::duration<double, std::milli>(kLimit).count()) {
      const auto size = fileSize();
      if (size > heard_) {
        std::vector<std::int16_t> samples((size - heard_) / 2);
        in.clear();
        in.seekg(static_cast<std::streamoff>(heard_));
        in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
        heard_ += samples.size() * 2;
        for (auto sample : samples)
          if (std::abs(static_cast<int>(sample)) > kLoud) return msSince(start);
      }
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }

  /// Forgets what was recorded so far (the tail of the last run).
  void skip() { heard_ = fileSize(); }

 private:
  std::uintmax_t fileSize() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(path_, error);
    return error ? 0 : size - size % 4;
  }

  std::filesystem::path path_;
  std::optional<support::PulseRecorder> recorder_;
  std::uintmax_t heard_ = 0;
};

/// Starts `kestrune FILE` and gives the time until the file sounds.
std::optional<double> kestruneSounds(Ears& ears, const std::string& file) {
  ears.skip();
  const auto start = Clock::now();
  desktop::Program program({file});
  auto heard = ears.soundAfter(start);
  desktop::waitForWindow(kTitle, kLimit);
  desktop::closeWindow(kTitle);
  program.waitForExit(15s);
  // Let the sink fall silent again before the next run.
  std::this_thread::sleep_for(300ms);
  return heard;
}

/// Starts bare mpv on the file and gives the time until it sounds.
std::optional<double> mpvSounds(Ears& ears, const std::string& file) {
  ears.skip();
  const auto start = Clock::now();
  const int pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execlp("mpv", "mpv", "--no-config", "--no-video", "--ao=pulse", "--length=3", file.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  auto heard = ears.soundAfter(start);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::this_thread::sleep_for(300ms);
  return heard;
}

/// A library of 100,000 tracks in the folder library's database, as a finished scan leaves it.
void makeLargeLibrary() {
  const auto folder = base::dataDir() / "music";
  std::filesystem::create_directories(folder);
  auto db = kz::local::LocalDb::open(base::dataDir() / "library.db");
  const auto library = db.addLibrary("Music", folder.string());
  support::writeLargeLibrary(db, library, folder, {.tracks = kTracks, .albums = 8000, .covers = 0});
  db.markScanned(library);
}

}  // namespace

int main() {
  const support::PrivateDesktop sandbox;
  int status = 0;
  {
    support::PulseServer pulse;
    const auto tone = (sandbox.home() / "tone.flac").string();
    desktop::commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=20",
                            "-ac", "2", tone});

    // The first start plays the intro once; the starts measured are the usual ones.
    firstFrame();
    std::vector<double> empty;
    for (int i = 0; i < kRuns; ++i)
      if (auto shown = firstFrame()) empty.push_back(*shown);

    std::vector<double> sounding;
    std::vector<double> bare;
    {
      Ears ears(pulse);
      for (int i = 0; i < kRuns; ++i) {
        if (auto heard = mpvSounds(ears, tone)) bare.push_back(*heard);
        if (auto heard = kestruneSounds(ears, tone)) sounding.push_back(*heard);
      }
    }

    makeLargeLibrary();
    firstFrame();
    std::vector<double> large;
    for (int i = 0; i < kRuns; ++i)
      if (auto shown = firstFrame()) large.push_back(*shown);

    if (empty.empty() || large.empty() || sounding.empty() || bare.empty()) {
      std::fprintf(stderr, "a start was not measured (frames %zu and %zu, sounds %zu and mpv %zu)\n", empty.size(),
                   large.size(), sounding.size(), bare.size());
      status = 1;
    } else {
      const double mpv = median(bare);
      const double heard = median(sounding);
      support::reportFigure("start first frame", median(empty), "ms", support::Better::lower, kFirstFrameTarget);
      support::reportFigure("start first frame 100k tracks", median(large), "ms", support::Better::lower,
                            kLargeFirstFrameTarget);
      std::printf("bare mpv sounds after %.0f ms (the same file, the same run)\n", mpv);
      support::reportFigure("start file sounds", heard, "ms", support::Better::lower, std::round(3 * mpv));
      support::reportFigure("start file sounds / mpv", heard / mpv, "x", support::Better::lower, 3);
    }
  }
  return status;
}
