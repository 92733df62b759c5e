// The cast file host against lighttpd in the same run, in a network of its own: 1 GiB streamed in four ranged
// fetches made at once from the speaker's address (gmediarender's, in the peers' network), and what the host's
// serving adds to this process's resident memory; then the longest the UI thread is held through a search, a cast
// start, a conversion and serving, and what 20 casts to gmediarender add to the resident memory.
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <unistd.h>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/loop.hpp"
#include "base/uri.hpp"
#include "cast/cast_file_host.hpp"
#include "cast/upnp_discovery.hpp"
#include "cast_start.hpp"
#include "peer_network.hpp"
#include "player/library.hpp"
#include "private_network.hpp"
#include "support/bench.hpp"
#include "support/lighttpd.hpp"
#include "support/media_files.hpp"
#include "support/private_home.hpp"
#include "support/pulse_server.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace std::chrono_literals;
using cast::testing::PeerNetwork;

constexpr const char* kSink = "kestrune_renderer";
constexpr const char* kName = "Bench Renderer";
constexpr int kPort = 49494;
constexpr std::uint64_t kLarge = 1ull << 30;

/// Runs a shell command to its end, off the loop.
std::future<int> runAside(std::string command) {
  return std::async(std::launch::async, [command] { return std::system(command.c_str()); });
}

/// Seconds for four fetches of a quarter of `url` each at once, made in the peers' network from the renderer's
/// address.
double fourRanges(const PeerNetwork& network, const std::string& url) {
  std::vector<std::future<int>> fetches;
  const auto started = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < 4; ++i)
    fetches.push_back(
        runAside(network.inPeer(fmt::format("curl -sf --noproxy \"*\" --interface {} -r {}-{} -o /dev/null {}",
                                            PeerNetwork::peer(2), i * kLarge / 4, (i + 1) * kLarge / 4 - 1, url))));
  // The fetches end off the loop: a tick lets the wait look at them.
  const auto tick = base::every(10ms, [] {});
  base::runUntil(
      [&] {
        for (auto& fetch : fetches)
          if (fetch.wait_for(0s) != std::future_status::ready) return false;
        return true;
      },
      600s);
  for (auto& fetch : fetches)
    if (fetch.get() != 0) throw std::runtime_error("a ranged fetch failed: " + url);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

/// A FLAC file of 1 GiB: a real stream's head, then noise the host serves as it is.
void makeLarge(const std::filesystem::path& head, const std::filesystem::path& large) {
  std::ifstream in(head, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(large, std::ios::binary);
  out << bytes;
  std::mt19937_64 random(3);
  std::vector<std::uint64_t> block((1u << 20) / 8);
  for (std::uint64_t written = bytes.size(); written < kLarge;) {
    for (auto& word : block) word = random();
    const auto n = std::min<std::uint64_t>(block.size() * 8, kLarge - written);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
}

double residentMb() { return support::memoryOf(::getpid()).value_or(support::Memory{}).resident; }

/// The longest the UI loop went past a 2 ms tick while it ran.
class LoopHold {
 public:
  LoopHold()
      : last_(std::chrono::steady_clock::now()), tick_(base::every(kTick, [this] {
          const auto now = std::chrono::steady_clock::now();
          longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_ - kTick).count());
          last_ = now;
        })) {}
  double longestMs() const { return longest_; }

 private:
  static constexpr auto kTick = 2ms;
  std::chrono::steady_clock::time_point last_;
  double longest_ = 0;
  base::Timer tick_;
};

}  // namespace

int main() {
  cast::testing::enterPrivateNetwork();
  const support::PrivateHome home;
  const support::TempFolder scratch;
  fmt::print("load average at the start: {:.2f}\n", support::loadAverage());

  PeerNetwork network;
  // The renderer is only the speaker the host is opened for; nothing plays.
  support::PulseServer pulse;
  pulse.addSink(kSink);
  std::unique_ptr<cast::testing::Program> renderer(
      cast::testing::startGmediarender(network, kSink, kName, "5e1f0c2a-0000-4000-8000-000000000001", kPort));
  const auto files = scratch.path() / "files";
  std::filesystem::create_directories(files);
  const auto tone = files / "tone.flac";
  support::makeTone(tone, 660, 8);
  const support::Lighttpd lighttpd(files, scratch.path(), 0, true);
  const auto fromLighttpd = fmt::format("http://{}:{}/", PeerNetwork::kHere, lighttpd.port());

  std::shared_ptr<cast::UpnpTarget> target;
  for (const auto& found : base::runSync(cast::findUpnp(2s), 30s))
    if (found->name() == kName) target = found;
  if (!target) {
    fmt::print(stderr, "the renderer was not found\n");
    return 1;
  }

  const auto large = files / "large.flac";
  makeLarge(tone, large);
  auto host = base::runSync(
      cast::CastFileHost::open(target->ability(), scratch.path() / "cast", target->host(), target->port()), 20s);
  const auto load = base::runSync(
      host->prepare({.id = "large", .uri = base::uri::fromPath(large.string()), .title = "Large", .duration = 1h}),
      60s);
  // One fetch first sets up what serving sets up once.
  fourRanges(network, load.url);
  const double before = residentMb();
  std::vector<double> hostSeconds;
  std::vector<double> lighttpdSeconds;
  for (int round = 0; round < 3; ++round) {
    hostSeconds.push_back(fourRanges(network, load.url));
    lighttpdSeconds.push_back(fourRanges(network, fromLighttpd + "large.flac"));
  }
  const double grown = residentMb() - before;
  base::runSync(host->close(), 30s);
  const double hostRate = 1024 / support::median(hostSeconds);
  const double lighttpdRate = 1024 / support::median(lighttpdSeconds);
  fmt::print("1 GiB in four ranges: host {:.0f} MB/s, lighttpd {:.0f} MB/s\n", hostRate, lighttpdRate);
  support::reportFigure("cast_host_stream_ratio", hostRate / lighttpdRate, "x", support::Better::higher, 0.8);
  support::reportFigure("cast_host_resident_growth", grown, "MB", support::Better::lower, 16);

  // The UI thread through a search, a cast start, a conversion and serving.
  player::ensureInitialized();
  const auto ogg = files / "tone.ogg";
  support::makeTone(ogg, 440, 30);
  auto queue = cast::testing::localQueue({tone, ogg}, 8s);
  std::map<std::string, double> holds;
  const auto holding = [&](const std::string& what, const std::function<void()>& work) {
    const LoopHold hold;
    work();
    holds[what] = hold.longestMs();
  };
  holding("search", [] { base::runSync(cast::findUpnp(2s), 30s); });
  holding("host's opening", [&] {
    auto opened = base::runSync(
        cast::CastFileHost::open(target->ability(), scratch.path() / "cast", target->host(), target->port()), 20s);
    base::runSync(opened->close(), 30s);
  });
  holding("cast start",
          [&] { cast::testing::castThrough(*queue.castable, target, scratch.path() / "cast", [](cast::CastEnd) {}); });
  holding("cast end", [&] { base::runSync(queue.castable->endCast(false), 30s); });
  auto served = base::runSync(
      cast::CastFileHost::open(target->ability(), scratch.path() / "cast", target->host(), target->port()), 20s);
  holding("conversion", [&] {
    base::runSync(served->prepare({.id = "ogg", .uri = base::uri::fromPath(ogg.string()), .title = "Ogg"}), 60s);
  });
  holding("serving", [&] {
    fourRanges(network,
               base::runSync(served->prepare({.id = "large", .uri = base::uri::fromPath(large.string())}), 60s).url);
  });
  base::runSync(served->close(), 30s);
  double held = 0;
  for (const auto& [what, ms] : holds) {
    fmt::print("UI thread held through the {}: {:.1f} ms\n", what, ms);
    held = std::max(held, ms);
  }
  support::reportFigure("cast_ui_hold", held, "ms", support::Better::lower, 8);

  // 20 casts to the renderer, each started and ended, after one that sets up what casting sets up once.
  const auto castOnce = [&] {
    cast::testing::castThrough(*queue.castable, target, scratch.path() / "cast", [](cast::CastEnd) {});
    base::runSync(queue.castable->endCast(false), 30s);
  };
  castOnce();
  const double beforeCasts = residentMb();
  for (int i = 0; i < 20; ++i) castOnce();
  support::reportFigure("cast_twenty_casts_growth", residentMb() - beforeCasts, "MB", support::Better::lower, 16);
  base::runSync(queue.bridge->disposeAllPlayers());
  fmt::print("load average at the end: {:.2f}\n", support::loadAverage());
  return 0;
}
