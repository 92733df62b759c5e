// Casting to gmediarender in a network of its own, against the same renderer driven by a bare SOAP client that
// pushes the same files from lighttpd: the time from a cast's start to the first sound at the renderer's sink, and
// the silence where the renderer goes on to the lined-up track. Then the cast file host against lighttpd: 1 GiB
// streamed in four ranged fetches made at once from the speaker's address, and what the host's serving adds to
// this process's resident memory; the longest the UI thread is held through a search of 51 renderers, a cast
// start, a conversion and serving; and what 20 casts to gmediarender add to the resident memory.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "base/allocator.hpp"
#include "base/clock.hpp"
#include "base/loop.hpp"
#include "base/uri.hpp"
#include "cast/cast_file_host.hpp"
#include "cast/upnp_discovery.hpp"
#include "cast/upnp_soap.hpp"
#include "cast_start.hpp"
#include "net/http_client.hpp"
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
constexpr int kFleet = 50;
constexpr int kFleetPort = 49500;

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

/// The renderer's sink recorded while alive. `arm` starts watching, off the loop (which the cast keeps busy), for
/// the first sound recorded after that moment; `firstSound` gives the seconds from `arm` to it.
class SinkWatch {
 public:
  SinkWatch(const support::PulseServer& pulse, std::filesystem::path file)
      : file_(std::move(file)), recorder_(pulse, file_, kSink) {}
  ~SinkWatch() {
    if (watcher_.joinable()) watcher_.join();
  }
  SinkWatch(const SinkWatch&) = delete;
  SinkWatch& operator=(const SinkWatch&) = delete;

  std::uint64_t recorded() const { return std::filesystem::file_size(file_); }

  void arm() {
    watcher_ = std::thread([this, from = recorded(), started = std::chrono::steady_clock::now()] {
      std::ifstream in(file_, std::ios::binary);
      std::uint64_t at = from;
      const auto until = started + 30s;
      while (std::chrono::steady_clock::now() < until) {
        const auto end = recorded() / 4 * 4;
        if (end > at) {
          std::vector<std::int16_t> samples((end - at) / 2);
          in.clear();
          in.seekg(static_cast<std::streamoff>(at));
          in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
          for (const auto sample : samples)
            if (std::abs(sample) > kLoud) {
              heard_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
              done_ = true;
              return;
            }
          at = end;
        }
        std::this_thread::sleep_for(1ms);
      }
      done_ = true;
    });
  }

  /// Seconds from `arm` to the first sound; none when nothing sounded within 30 s.
  std::optional<double> firstSound() {
    const auto tick = base::every(10ms, [] {});
    base::runUntil([&] { return done_.load(); }, 40s);
    watcher_.join();
    return heard_ > 0 ? std::optional(heard_.load()) : std::nullopt;
  }

  /// Waits until `seconds` more of the sink are recorded.
  void recordFor(double seconds) const {
    const auto until = recorded() + static_cast<std::uint64_t>(seconds * kBytesPerSecond);
    const auto tick = base::every(10ms, [] {});
    base::runUntil([&] { return recorded() >= until; }, 60s);
  }

  /// What the boundary between two tracks that continue one tone added, in ms: the longest silence between the
  /// first and the last sound recorded, or what the sounding stretch lasts beyond `length`, whichever is more;
  /// none unless the stretch holds most of both tracks.
  std::optional<double> addedMs(double length) const {
    const auto left = support::leftChannel(support::readPcm(file_));
    constexpr std::size_t kWindow = 44;  // 1 ms
    std::optional<std::size_t> first;
    std::size_t last = 0;
    std::vector<bool> silent;
    for (std::size_t at = 0; at + kWindow <= left.size(); at += kWindow) {
      silent.push_back(support::rms(left, at, at + kWindow) < 0.01);
      if (!silent.back()) {
        if (!first) first = silent.size() - 1;
        last = silent.size() - 1;
      }
    }
    if (!first) return std::nullopt;
    const auto stretch = static_cast<double>(last - *first + 1);
    if (stretch < length * 0.9) return std::nullopt;
    std::size_t run = 0;
    std::size_t longest = 0;
    for (std::size_t i = *first; i <= last; ++i) {
      run = silent[i] ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    return std::max(static_cast<double>(longest), stretch - length);
  }

 private:
  static constexpr int kLoud = 1000;
  static constexpr double kBytesPerSecond = 44100.0 * 4;

  std::filesystem::path file_;
  support::PulseRecorder recorder_;
  std::thread watcher_;
  std::atomic<bool> done_ = false;
  std::atomic<double> heard_ = 0;
};

/// Prints a figure's rounds for the cast and the bare client, `scale` times each, misses included.
void report(const std::string& what, const std::vector<double>& cast, const std::vector<double>& bare, double scale,
            const std::string& unit) {
  const auto rounds = [&](const std::vector<double>& values) {
    std::string out;
    for (const auto value : values) out += fmt::format(" {:.1f}", value * scale);
    return out.empty() ? std::string(" none") : out;
  };
  fmt::print("{} ({}): cast{}; bare client{}\n", what, unit, rounds(cast), rounds(bare));
}

/// The least a client needs to play a URL on a UPnP renderer: one SOAP action at a time on its AV transport.
class BareClient {
 public:
  explicit BareClient(const cast::UpnpTarget& target)
      : description_(target.description()),
        client_(base::make<net::HttpClient>(net::HttpClientOptions{.direct = true})) {}

  void act(const std::string& action, cast::UpnpArguments arguments = {}) {
    arguments.insert(arguments.begin(), {"InstanceID", "0"});
    base::runSync(
        cast::upnpCall(client_, description_.transport, description_.transportType, action, std::move(arguments)), 20s);
  }
  void play(const std::string& url) {
    act("SetAVTransportURI", {{"CurrentURI", url}, {"CurrentURIMetaData", ""}});
    act("Play", {{"Speed", "1"}});
  }

 private:
  cast::UpnpDescription description_;
  std::shared_ptr<net::HttpClient> client_;
};

}  // namespace

int main() {
  // The allocator as the program runs with it, so that the memory figures are the program's.
  base::useProgramAllocator();
  cast::testing::enterPrivateNetwork();
  const support::PrivateHome home;
  const support::TempFolder scratch;
  fmt::print("load average at the start: {:.2f}\n", support::loadAverage());

  PeerNetwork network;
  // The renderer plays into a sink of its own, which the first-sound and gap figures record.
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

  // From nothing playing to the first sound at the renderer: a cast of the tone (the speaker already listed, the
  // tone paused here at its start, then played), against the bare client setting lighttpd's copy and playing it.
  player::ensureInitialized();
  std::vector<double> castSound;
  std::vector<double> bareSound;
  BareClient bare(*target);
  // Rounds alternate, so that both meet the machine's load alike; the renderer's own start varies by tens of ms.
  for (int round = 0; round < 9; ++round) {
    {
      SinkWatch watch(pulse, scratch.path() / "bare.pcm");
      watch.arm();
      bare.play(fromLighttpd + "tone.flac");
      const auto heard = watch.firstSound();
      bare.act("Stop");
      if (heard) bareSound.push_back(*heard);
    }
    {
      auto queue = cast::testing::localQueue({tone}, 8s);
      SinkWatch watch(pulse, scratch.path() / "cast.pcm");
      watch.arm();
      cast::testing::castThrough(*queue.castable, target, scratch.path() / "cast", [](cast::CastEnd) {});
      base::runSync(queue.castable->play(), 20s);
      const auto heard = watch.firstSound();
      base::runSync(queue.castable->endCast(false), 30s);
      base::runSync(queue.bridge->disposeAllPlayers());
      if (heard) castSound.push_back(*heard);
    }
  }
  // A figure that could not be measured fails the run.
  bool measured = true;
  report("first sound", castSound, bareSound, 1000, "ms");
  measured = measured && !castSound.empty() && !bareSound.empty();
  if (!castSound.empty() && !bareSound.empty())
    support::reportFigure("cast_first_sound_ratio", support::median(castSound) / support::median(bareSound), "x",
                          support::Better::lower, 1.5);

  // What the renderer's going on by itself from one track to the next adds, the two continuing one tone: a cast of
  // both, against the bare client lining up lighttpd's copy of the second with SetNextAVTransportURI.
  const auto firstHalf = files / "first.flac";
  const auto secondHalf = files / "second.flac";
  constexpr int kHalf = 3;
  constexpr int kHalves = 2 * kHalf;
  support::makeTone(firstHalf, 660, kHalf);
  support::makeTone(secondHalf, 660, kHalf, kHalf);
  std::vector<double> castGap;
  std::vector<double> bareGap;
  for (int round = 0; round < 3; ++round) {
    {
      SinkWatch watch(pulse, scratch.path() / "bare-gap.pcm");
      bare.play(fromLighttpd + "first.flac");
      bare.act("SetNextAVTransportURI", {{"NextURI", fromLighttpd + "second.flac"}, {"NextURIMetaData", ""}});
      watch.recordFor(kHalves + 1);
      bare.act("Stop");
      if (const auto added = watch.addedMs(kHalves * 1000)) bareGap.push_back(*added);
    }
    {
      auto queue = cast::testing::localQueue({firstHalf, secondHalf}, std::chrono::seconds(kHalf));
      SinkWatch watch(pulse, scratch.path() / "cast-gap.pcm");
      cast::testing::castThrough(*queue.castable, target, scratch.path() / "cast", [](cast::CastEnd) {});
      base::runSync(queue.castable->play(), 20s);
      watch.recordFor(kHalves + 1);
      const bool followed = queue.local->currentIndex() == 1;
      base::runSync(queue.castable->endCast(false), 30s);
      base::runSync(queue.bridge->disposeAllPlayers());
      if (const auto added = watch.addedMs(kHalves * 1000); added && followed) castGap.push_back(*added);
    }
  }
  report("gap between lined-up tracks", castGap, bareGap, 1, "ms");
  measured = measured && !castGap.empty() && !bareGap.empty();
  if (!castGap.empty() && !bareGap.empty())
    support::reportFigure("cast_gap_beyond_bare_client", support::median(castGap) - support::median(bareGap), "ms",
                          support::Better::lower, 10);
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
  {
    // 50 more renderers beside the first, each its own gmediarender on a port of its own.
    std::vector<std::unique_ptr<cast::testing::Program>> fleet;
    for (int i = 0; i < kFleet; ++i)
      fleet.emplace_back(cast::testing::startGmediarender(network, kSink, fmt::format("Shelf {:02}", i),
                                                          fmt::format("5e1f0c2a-0000-4000-8000-1000000000{:02}", i),
                                                          kFleetPort + i));
    std::size_t found = 0;
    holding("search", [&] { found = base::runSync(cast::findUpnp(2s), 60s).size(); });
    fmt::print("the search of {} renderers found {}\n", kFleet + 1, found);
    measured = measured && found == static_cast<std::size_t>(kFleet) + 1;
  }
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
  // The same loop doing nothing, for the machine's own share: at high loads it too is held for milliseconds.
  {
    const LoopHold idle;
    base::runUntil([] { return false; }, 3s);
    fmt::print("UI thread held while idle for 3 s: {:.1f} ms\n", idle.longestMs());
  }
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
  if (!measured) fmt::print(stderr, "some figures could not be measured\n");
  return measured ? 0 : 1;
}
