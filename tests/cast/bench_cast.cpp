// The cast file host against lighttpd in the same run, in a network of its own: 1 GiB streamed in four ranged
// fetches made at once from the speaker's address (gmediarender's, in the peers' network), and what the host's
// serving adds to this process's resident memory.
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <unistd.h>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/loop.hpp"
#include "base/uri.hpp"
#include "cast/cast_file_host.hpp"
#include "cast/upnp_discovery.hpp"
#include "peer_network.hpp"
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
  fmt::print("load average at the end: {:.2f}\n", support::loadAverage());
  return 0;
}
