// A KZ Server stand-in on loopback, measured as the program meets it:
// - signing in: a code exchange to a token (capabilities, the exchange, its confirmation and the accept that spends
//   the proof) and a pairing link to a token, each through a fresh door and so a fresh TLS handshake, as the
//   add-server dialog does it;
// - listing 100,000 tracks through the combined library, with the UI thread's longest stall meanwhile, from a
//   stand-in in a process of its own;
// - a 1 GiB file through the loopback relay to curl, against curl fetching it from the stand-in itself with the
//   key pinned, and what the program holds in memory over 200 plays and seeks through the relay.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <glib-unix.h>
#include <glib.h>

#include "backends/kzserver/door.hpp"
#include "backends/kzserver/kz_server_backend.hpp"
#include "base/allocator.hpp"
#include "base/clock.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "support/bench.hpp"
#include "support/child_process.hpp"
#include "support/kz_stand_in.hpp"
#include "support/private_home.hpp"

namespace {

using backends::kzserver::KzLoopback;
using backends::kzserver::KzServerBackend;
using backends::kzserver::KzServerDoor;

constexpr int kRuns = 30;
constexpr double kSignInTargetMs = 300;
constexpr int kTracks = 100'000;
constexpr std::uint64_t kFileBytes = 1ULL << 30;
constexpr int kPlays = 200;

template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), std::chrono::seconds(120));
}

void signingIn() {
  support::KzStandIn server;
  server.addAccount("Ann", "correct horse battery", true);
  std::vector<double> exchanges;
  std::vector<double> pairings;
  for (int i = 0; i < kRuns; ++i) {
    const auto code = fmt::format("BNCH{:04}", i);
    server.state().invites[code] = {};
    exchanges.push_back(support::millisecondsOf([&] {
      auto door = base::make<KzServerDoor>(server.base(), nullptr, server.key());
      await(door->accept(code, fmt::format("listener{}", i), "a long password", false, 3));
    }));
    const auto secret = fmt::format("bench-pairing-secret-{:04}", i);
    server.state().pairingSecrets.insert(secret);
    pairings.push_back(support::millisecondsOf([&] {
      auto door = base::make<KzServerDoor>(server.base(), nullptr, server.key());
      await(door->pair(secret));
    }));
  }
  fmt::print("slowest of {}: code exchange {:.1f} ms, pairing {:.1f} ms; load average {:.2f}\n", kRuns,
             *std::max_element(exchanges.begin(), exchanges.end()), *std::max_element(pairings.begin(), pairings.end()),
             support::loadAverage());
  support::reportFigure("kz code exchange to token", support::median(exchanges), "ms", support::Better::lower,
                        kSignInTargetMs);
  support::reportFigure("kz pairing link to token", support::median(pairings), "ms", support::Better::lower,
                        kSignInTargetMs);
}

/// The listing's server: a stand-in holding 100,000 tracks, filled and answering in a process of its own, so that its
/// work never runs on the loop being measured.
void fillListing(support::KzStandIn& server) {
  const auto music = server.addLibrary("Music");
  const auto artist = server.addArtist(music, "Alpha");
  std::vector<std::string> albums;
  for (int i = 0; i < 100; ++i) albums.push_back(server.addAlbum(music, fmt::format("Album {}", i), artist));
  for (int i = 0; i < kTracks; ++i)
    server.addTrack(albums[static_cast<std::size_t>(i % 100)], fmt::format("Song {}", (i * 7919) % kTracks),
                    {{"index", i % 12 + 1}, {"genres", {"Rock"}}});
}

constexpr const char* kServeListing = "--serve-listing";

/// The child's side: prints its address, key and token on one line once it is full, then serves until its input
/// closes (the bench is done, or gone).
int serveListing() {
  support::KzStandIn server;
  const auto token = server.addAccount("Ann", "correct horse battery", true);
  fillListing(server);
  fmt::print("{} {} {}\n", server.base(), server.key(), token);
  std::fflush(stdout);
  // Nothing else goes to the bench's pipe, which it closes once it has read the line.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  bool ended = false;
  g_unix_fd_add(
      STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint fd, GIOCondition, gpointer data) -> gboolean {
        char byte = 0;
        if (::read(fd, &byte, 1) > 0) return G_SOURCE_CONTINUE;
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &ended);
  (void)base::runUntil([&] { return ended; }, std::chrono::hours(1));
  return 0;
}

/// The listing's server in a child process of this program, ended with it.
class ListingServer {
 public:
  ListingServer() {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<const gchar*> argv = {self.c_str(), kServeListing, nullptr};
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                  support::endWithTest, support::thisProcess(), &pid_, &in_, &out, nullptr, &error)) {
      const std::string why = error->message;
      g_error_free(error);
      throw std::runtime_error("the listing's server did not start: " + why);
    }
    std::string line;
    char byte = 0;
    while (::read(out, &byte, 1) == 1 && byte != '\n') line.push_back(byte);
    ::close(out);
    std::istringstream words(line);
    words >> base_ >> key_ >> token_;
    if (token_.empty()) throw std::runtime_error("the listing's server gave no address");
  }
  ~ListingServer() {
    ::close(in_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
  }
  ListingServer(const ListingServer&) = delete;
  ListingServer& operator=(const ListingServer&) = delete;

  const std::string& base() const { return base_; }
  const std::string& key() const { return key_; }
  const std::string& token() const { return token_; }

 private:
  GPid pid_ = 0;
  gint in_ = -1;
  std::string base_, key_, token_;
};

bool listing() {
  const ListingServer server;
  auto kz = base::make<KzServerBackend>(
      server.key(), std::string("bench"), server.base(), true, server.token(),
      KzServerBackend::Options{.loopback = base::make<KzLoopback>(backends::kzserver::KzLoopbackOptions{.port = 0})});
  await(kz->load());
  auto combined = core::CombinedBackend::make();
  combined->setSources(nullptr, {{"s", kz}});

  // A timer every millisecond stands for the frames; the longest gap between its calls is the longest stall. The
  // stand-in answers in a process of its own, so only the program's work is on this loop. The hold meter beside it
  // splits the longest gap into the thread's own running and the time it stood ready for a core.
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  double longestGapMs = 0;
  auto sinceLast = [&] {
    const auto now = Clock::now();
    longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  };
  const auto frames = base::every(std::chrono::milliseconds(1), sinceLast);
  const auto printHold = [](const char* what, const support::HoldMeter& meter) {
    const auto& longest = meter.longestStretch();
    fmt::print("{}: longest stretch {:.2f} ms ({:.2f} running, {:.2f} ready), most running {:.2f} ms\n", what,
               longest.wall, longest.running, longest.ready, meter.longestRunning());
  };
  kz::TrackList list;
  // The source alone first, to tell its own stalls from the combined library's joining of its answer.
  std::optional<support::HoldMeter> meter;
  meter.emplace();
  last = Clock::now();
  const auto alone = await(kz->tracks(std::nullopt));
  sinceLast();
  fmt::print("the source alone: {} tracks, longest stall {:.1f} ms\n", alone.size(), longestGapMs);
  printHold("the source alone", *meter);
  longestGapMs = 0;
  meter.emplace();
  const double load = support::loadAverage();
  last = Clock::now();
  const double listMs = support::millisecondsOf([&] {
    list = await(combined->tracks(std::nullopt));
    sinceLast();
  });
  fmt::print("listing {} tracks: {:.0f} ms; load average {:.2f} before, {:.2f} after\n", list.size(), listMs, load,
             support::loadAverage());
  printHold("combined", *meter);
  support::reportFigure("kz list100k.total", listMs, "ms", support::Better::lower, 3000);
  support::reportFigure("kz list100k.longestStall", longestGapMs, "ms", support::Better::lower, 8);
  kz->close();
  return list.size() == std::size_t(kTracks);
}

/// Runs curl with `arguments` while the loop serves, and answers how long it took in seconds; fails when curl does.
double curlSeconds(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  std::string program = "curl";
  argv.push_back(program.data());
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, support::endWithTest, support::thisProcess(), &pid,
                     &error)) {
    const std::string why = error->message;
    g_error_free(error);
    throw std::runtime_error("curl did not start: " + why);
  }
  int status = -1;
  bool ended = false;
  const auto started = std::chrono::steady_clock::now();
  g_child_watch_add(
      pid,
      [](GPid child, gint code, gpointer data) {
        auto* out = static_cast<std::pair<int*, bool*>*>(data);
        *out->first = code;
        *out->second = true;
        g_spawn_close_pid(child);
        delete out;
      },
      new std::pair<int*, bool*>(&status, &ended));
  if (!base::runUntil([&] { return ended; }, std::chrono::minutes(5))) throw std::runtime_error("curl took too long");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

/// "sha256//" and the key's digest in base64, as curl's --pinnedpubkey takes it.
std::string curlPin(const std::string& hex) {
  std::vector<guchar> digest;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    digest.push_back(static_cast<guchar>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  gchar* encoded = g_base64_encode(digest.data(), digest.size());
  std::string out = std::string("sha256//") + encoded;
  g_free(encoded);
  return out;
}

bool relaying(const std::filesystem::path& home) {
  support::KzStandIn server;
  const auto token = server.addAccount("Ann", "correct horse battery", true);
  const auto music = server.addLibrary("Music");
  const auto album = server.addAlbum(music, "Long", server.addArtist(music, "Alpha"));
  const auto file = home / "large.flac";
  std::filesystem::resize_file((std::ofstream(file), file), kFileBytes);
  const auto id = server.addTrack(album, "Large", {}, file);
  auto kz = base::make<KzServerBackend>(
      server.key(), std::string("bench"), server.base(), true, token,
      KzServerBackend::Options{.loopback = base::make<KzLoopback>(backends::kzserver::KzLoopbackOptions{.port = 0})});
  await(kz->load());
  const auto track = await(kz->tracksById({id}))[0];
  const auto relayed = kz->streamUri(track, kz::StreamQuality::original, std::nullopt);
  const auto direct = backends::kzserver::kzUri(kz->baseUri(), "tracks/" + id + "/file", {{"token", token}});

  const double load = support::loadAverage();
  double directSeconds = 1e9;
  double relayedSeconds = 1e9;
  for (int round = 0; round < 2; ++round) {
    directSeconds = std::min(
        directSeconds, curlSeconds({"-sf", "-k", "--pinnedpubkey", curlPin(server.key()), "-o", "/dev/null", direct}));
    relayedSeconds = std::min(relayedSeconds, curlSeconds({"-sf", "-o", "/dev/null", relayed}));
  }
  const double mb = static_cast<double>(kFileBytes) / (1024 * 1024);
  fmt::print("1 GiB: {:.0f} MB/s from the stand-in, {:.0f} MB/s through the relay; load average {:.2f}, then {:.2f}\n",
             mb / directSeconds, mb / relayedSeconds, load, support::loadAverage());
  support::reportFigure("kz relay throughput / direct", directSeconds / relayedSeconds, "x", support::Better::higher,
                        0.8);

  // Plays and seeks: a few MB from a random place each, the way a player reads after a seek.
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::uint64_t> place(0, kFileBytes - (8 << 20));
  const auto start = support::memoryOf(::getpid());
  std::optional<support::Memory> half;
  for (int i = 0; i < kPlays; ++i) {
    const auto from = place(random);
    curlSeconds({"-sf", "-r", fmt::format("{}-{}", from, from + (4 << 20) - 1), "-o", "/dev/null", relayed});
    if (i == kPlays / 2) half = support::memoryOf(::getpid());
  }
  const auto end = support::memoryOf(::getpid());
  if (!start || !half || !end) return false;
  fmt::print("resident: {:.1f} MB before the plays, {:.1f} MB after {}, {:.1f} MB after {}\n", start->resident,
             half->resident, kPlays / 2, end->resident, kPlays);
  support::reportFigure("kz relay resident growth", end->resident - start->resident, "MB", support::Better::lower, 32);
  kz->close();
  std::filesystem::remove(file);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own allocator settings, whose arenas decide where the listing's freed trees land.
  base::useProgramAllocator();
  if (argc > 1 && std::string_view(argv[1]) == kServeListing) return serveListing();
  const support::PrivateHome home;
  fmt::print("load average at the start: {:.2f}\n", support::loadAverage());
  signingIn();
  const bool listed = listing();
  const bool relayed = relaying(home.path());
  return listed && relayed ? 0 : 1;
}
