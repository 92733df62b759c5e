// How quickly playback starts and how the UI thread fares with a long queue: the time from asking to play until
// the first sample reaches the output, beside a bare libmpv handle in the same run, and the longest hold of the
// UI thread while 10,000 tracks are queued and shuffled.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "base/async.hpp"
#include "base/loop.hpp"
#include "playback/player_service.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"
#include "player/program_properties.hpp"
#include "support/bench.hpp"
#include "support/fake_source.hpp"
#include "support/media_files.hpp"
#include "support/private_home.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTracks = 10'000;
constexpr int kRuns = 5;

std::vector<std::pair<std::string, std::string>> pcmTo(const std::filesystem::path& file) {
  return {{"ao", "pcm"},           {"ao-pcm-file", file.string()}, {"ao-pcm-waveheader", "no"},
          {"audio-format", "s16"}, {"audio-samplerate", "44100"},  {"audio-channels", "stereo"}};
}

bool hasSound(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::file_size(file, error) >= 4 && !error;
}

/// Milliseconds from loadfile on a bare libmpv handle until its PCM output holds a sample.
double bareStart(const std::filesystem::path& track, const std::filesystem::path& out) {
  void* library = ::dlopen(player::libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  using Create = void* (*)();
  using SetOption = int (*)(void*, const char*, const char*);
  using Initialize = int (*)(void*);
  using Command = int (*)(void*, const char**);
  using Destroy = void (*)(void*);
  auto create = reinterpret_cast<Create>(::dlsym(library, "mpv_create"));
  auto setOption = reinterpret_cast<SetOption>(::dlsym(library, "mpv_set_option_string"));
  auto initialize = reinterpret_cast<Initialize>(::dlsym(library, "mpv_initialize"));
  auto command = reinterpret_cast<Command>(::dlsym(library, "mpv_command"));
  auto destroy = reinterpret_cast<Destroy>(::dlsym(library, "mpv_terminate_destroy"));
  void* mpv = create();
  setOption(mpv, "config", "no");
  setOption(mpv, "video", "no");
  for (const auto& [name, value] : pcmTo(out)) setOption(mpv, name.c_str(), value.c_str());
  initialize(mpv);
  const auto start = Clock::now();
  const std::string path = track.string();
  const char* load[] = {"loadfile", path.c_str(), nullptr};
  command(mpv, load);
  while (!hasSound(out)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  destroy(mpv);
  ::dlclose(library);
  return ms;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const support::PrivateHome home;
  const auto dir = home.path() / "bench";
  std::filesystem::create_directories(dir);
  player::ensureInitialized();
  const auto tone = dir / "tone.flac";
  support::makeTone(tone, 440, 30);
  const kz::Track track({.id = "f~tone",
                         .title = "Tone",
                         .duration = std::chrono::seconds(30),
                         .mediaKey = tone.string(),
                         .file = tone.string()});
  auto source = base::make<support::FakeSource>(std::vector<kz::Track>{track});

  std::vector<double> ours, bare;
  for (int run = 0; run < kRuns; ++run) {
    const auto bareOut = dir / fmt::format("bare{}.pcm", run);
    bare.push_back(bareStart(tone, bareOut));

    const auto out = dir / fmt::format("ours{}.pcm", run);
    player::BridgeSettings settings;
    settings.options = pcmTo(out);
    // The properties the program's start gives its players; libmpv's disk cache, for one, is off there.
    settings.mpvProperties = player::programProperties();
    auto bridge = std::make_shared<player::PlayerBridge>(settings);
    auto local = base::runSync(bridge->createPlayer("bench"));
    auto service = base::make<playback::PlayerService>(base::make<cast::CastablePlayer>(local));
    service->start();
    const auto start = Clock::now();
    // The output is looked at as the bare handle's is, every 200 us on a thread of its own: the UI thread's loop
    // wakes only for events, and none need come just after the first sample.
    std::atomic<bool> heard{false};
    Clock::time_point heardAt;
    std::thread watch([&] {
      while (!hasSound(out) && Clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      heardAt = Clock::now();
      heard = true;
      base::post([] {});
    });
    base::spawn(service->playContext(source, {track}, "Bench", {}, {}));
    base::runUntil([&] { return heard.load(); }, std::chrono::seconds(10));
    watch.join();
    ours.push_back(std::chrono::duration<double, std::milli>(heardAt - start).count());
    service.reset();
    base::runSync(bridge->disposeAllPlayers());
  }

  // The longest stretch the UI thread is held while a queue of 10,000 tracks is loaded and shuffled: a timer that
  // should tick every millisecond notes the largest gap between its ticks.
  std::vector<kz::Track> many;
  for (int i = 0; i < kTracks; ++i)
    many.push_back(track.copyWith([&](kz::TrackData& d) {
      d.id = fmt::format("f~t{}", i);
      d.artistId = fmt::format("a{}", i % 300);
      d.albumId = fmt::format("al{}", i % 900);
    }));
  player::BridgeSettings quiet;
  quiet.options = {{"ao", "null"}};
  auto bridge = std::make_shared<player::PlayerBridge>(quiet);
  auto local = base::runSync(bridge->createPlayer("queue"));
  auto service = base::make<playback::PlayerService>(base::make<cast::CastablePlayer>(local));
  service->start();
  double longest = 0;
  auto last = Clock::now();
  auto ticker = base::every(std::chrono::milliseconds(1), [&] {
    const auto now = Clock::now();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  });
  double totalMs = support::millisecondsOf(
      [&] { base::runSync(service->playContext(source, many, "Many", {}, {}), std::chrono::minutes(5)); });
  const double queueHold = longest;
  longest = 0;
  last = Clock::now();
  totalMs += support::millisecondsOf([&] { base::runSync(service->setShuffle(true), std::chrono::minutes(5)); });
  const double shuffleHold = longest;
  ticker.cancel();
  const bool complete = service->entries().size() == static_cast<std::size_t>(kTracks);
  service.reset();
  base::runSync(bridge->disposeAllPlayers());

  support::reportFigure("playback.firstSample", median(ours), "ms", support::Better::lower, 1.5 * median(bare));
  support::reportFigure("playback.firstSample.bareMpv", median(bare), "ms", support::Better::lower, 1000);
  support::reportFigure("playback.queue10k.longestHold", queueHold, "ms", support::Better::lower, 16);
  support::reportFigure("playback.shuffle10k.longestHold", shuffleHold, "ms", support::Better::lower, 16);
  support::reportFigure("playback.queue10k.total", totalMs, "ms", support::Better::lower, 60'000);
  return complete ? 0 : 1;
}
