// How the folder scanner copes with a large library: the first scan and an unchanged rescan (index rebuild
// included) of 100,000 short files, how 100,000 compare with 10,000, and reading every track into records off the
// UI thread; with Debian's mpd scanning the same files in the same run for comparison.
//
// The files are made once into a cache folder (~/.cache/kestrune-bench/scan): a few seeds encoded by ffmpeg,
// copied and given varied tags by the program's own tag writer.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "base/loop.hpp"
#include "base/worker.hpp"
#include "kz_core/local/local_db.hpp"
#include "kz_core/local/local_reads.hpp"
#include "kz_core/local/scanner.hpp"
#include "kz_core/local/tag_writer.hpp"
#include "support/audio_fixtures.hpp"
#include "support/bench.hpp"
#include "support/private_home.hpp"
#include "support/scan_library.hpp"

namespace fs = std::filesystem;
using namespace kz::local;

namespace {

constexpr int kArtists = support::kScanArtists, kAlbums = support::kScanAlbums, kTracks = support::kScanTracks;
// mpd's own times for such a library on this kind of machine, used only when mpd cannot be run.
constexpr double kMpdFirstMs = 30'000, kMpdRescanMs = 1'500;

double scanMs(const fs::path& dbPath, std::int64_t library, const fs::path& root, const fs::path& art,
              ScanProgress* last) {
  return support::millisecondsOf([&] {
    ScanRequest request{dbPath.string(), library, root.string(), art.string(), {}, std::nullopt};
    base::runSync(scanLibrary(request, [&](ScanProgress p) { *last = p; }), std::chrono::hours(1));
  });
}

// ---- mpd, for comparison ----

/// One mpd over a tree, talked to over a loopback TCP port.
class Mpd {
 public:
  Mpd(const fs::path& dir, const fs::path& music) : dir_(dir) {
    fs::create_directories(dir);
    port_ = 46600 + static_cast<int>(getpid() % 1000);
    std::ofstream(dir / "mpd.conf") << fmt::format(
        "music_directory \"{}\"\ndb_file \"{}\"\nlog_file \"{}\"\nbind_to_address \"127.0.0.1\"\nport \"{}\"\n"
        "auto_update \"no\"\nzeroconf_enabled \"no\"\naudio_output {{\n type \"null\"\n name \"null\"\n}}\n",
        music.string(), (dir / "db").string(), (dir / "log").string(), port_);
  }
  ~Mpd() { stop(); }

  /// Starts mpd without a database and answers the time until its first scan has ended.
  std::optional<double> firstScanMs() {
    const auto start = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      execlp("mpd", "mpd", "--no-daemon", (dir_ / "mpd.conf").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (!waitIdle(true)) return std::nullopt;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

  /// An "update" of the whole tree: mpd looks at every file's time and reads what changed.
  std::optional<double> rescanMs() {
    const auto start = std::chrono::steady_clock::now();
    if (command("update").find("updating_db") == std::string::npos) return std::nullopt;
    if (!waitIdle(false)) return std::nullopt;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  /// Sends one command and answers everything up to its "OK" (empty when mpd cannot be reached).
  std::string command(const std::string& text) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const std::string line = text + "\n";
      if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
        char buffer[4096];
        while (true) {
          const ssize_t n = read(fd, buffer, sizeof buffer);
          if (n <= 0) break;
          reply.append(buffer, static_cast<std::size_t>(n));
          const auto ok = reply.find("\nOK\n");
          if (ok != std::string::npos || reply.find("ACK") != std::string::npos) break;
        }
      }
    }
    close(fd);
    return reply;
  }

  /// Waits until mpd answers and no update runs (and, at start, until the update it began has ended).
  bool waitIdle(bool starting) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string status = command("status");
      if (!status.empty() && status.find("updating_db") == std::string::npos) {
        if (!starting || command("stats").find("db_update: 0") == std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  fs::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace

int main() {
  const fs::path cache = support::scanLibraryCache();
  const support::PrivateHome home;
  const auto generateMs = support::millisecondsOf([&] { support::makeScanLibrary(cache); });
  fmt::print("library of {} files in {} ({:.0f} ms to make)\n", kArtists * kAlbums * kTracks, cache.string(),
             generateMs);

  const fs::path dbPath = home.path() / "library.db";
  const fs::path art = home.path() / "art";
  std::int64_t small = 0, large = 0;
  {
    auto db = LocalDb::open(dbPath);
    small = db.addLibrary("10k", (cache / "lib10k").string());
  }
  ScanProgress last;
  const double first10k = scanMs(dbPath, small, cache / "lib10k", art, &last);
  {
    auto db = LocalDb::open(dbPath);
    db.removeLibrary(small);
    large = db.addLibrary("100k", (cache / "lib100k").string());
  }
  const double first100k = scanMs(dbPath, large, cache / "lib100k", art, &last);
  const auto firstFound = last.found;
  const double rescan100k = scanMs(dbPath, large, cache / "lib100k", art, &last);
  const bool rescanReadNothing = last.changed == 0 && last.found == firstFound && !last.error;

  std::size_t tracks = 0;
  double readMs = 0;
  {
    auto read = base::runInWorker([dbPath, large] {
      const auto start = std::chrono::steady_clock::now();
      auto db = LocalDb::openReader(dbPath);
      LocalReads reads(db, {{"l" + std::to_string(large), "100k"}});
      db.db().exec("BEGIN");
      auto all = reads.allTracks(std::nullopt);
      db.db().exec("COMMIT");
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      return std::pair(all.size(), ms);
    });
    std::tie(tracks, readMs) = base::runSync(std::move(read), std::chrono::minutes(5));
  }

  std::optional<double> mpdFirst, mpdRescan;
  {
    Mpd mpd(home.path() / "mpd", cache / "lib100k");
    mpdFirst = mpd.firstScanMs();
    if (mpdFirst) mpdRescan = mpd.rescanMs();
  }
  if (mpdFirst && mpdRescan)
    fmt::print("mpd: first scan {:.0f} ms, rescan {:.0f} ms\n", *mpdFirst, *mpdRescan);
  else
    fmt::print("mpd could not be run; comparing with {:.0f} ms and {:.0f} ms\n", kMpdFirstMs, kMpdRescanMs);
  const double mpdFirstMs = mpdFirst.value_or(kMpdFirstMs);
  const double mpdRescanMs = mpdRescan.value_or(kMpdRescanMs);

  fmt::print("first scan of 10,000: {:.0f} ms; found {} tracks, rescan found {} and read {}\n", first10k, firstFound,
             last.found, last.changed);
  support::reportFigure("scan.first100k", first100k, "ms", support::Better::lower, 0.25 * mpdFirstMs);
  support::reportFigure("scan.rescan100k", rescan100k, "ms", support::Better::lower, mpdRescanMs);
  support::reportFigure("scan.first100k/first10k", first100k / first10k, "x", support::Better::lower, 12);
  support::reportFigure("scan.readAll100k", readMs, "ms", support::Better::lower, 500);
  return rescanReadNothing && tracks == static_cast<std::size_t>(kArtists) * kAlbums * kTracks ? 0 : 1;
}
