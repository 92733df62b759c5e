// What the equalizer costs while music plays: the processor time of the player playing a 30 s FLAC through ten
// bands and a manual preamp, beside a bare mpv that plays the same file at the same time with the same filter text
// on its command line, as our player holds it.
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "base/loop.hpp"
#include "eq/eq_curve.hpp"
#include "eq/eq_engine.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"
#include "player/program_properties.hpp"
#include "support/bench.hpp"
#include "support/media_files.hpp"
#include "support/private_home.hpp"

namespace {

using namespace std::chrono_literals;

double cpuMs(const rusage& usage) {
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double ownCpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return cpuMs(usage);
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return fmt::format("{} {} {} on {} processors", one, five, fifteen, ::sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace

int main() {
  const support::PrivateHome home;
  const auto dir = home.path() / "bench";
  std::filesystem::create_directories(dir);
  player::ensureInitialized();
  const auto track = dir / "music.flac";
  support::makeChord(track, {110, 440, 1760, 7040}, 30);

  // Ten graphic bands with a manual preamp: no scans run, and the graph holds every filter of a usual profile.
  const std::array<double, 10> gains{4, 3, 1, -1, -2, 0, 2, 3, 4, 5};
  const auto chain = eq::buildEqChain(
      eq::EqChainRequest{.bands = eq::graphicBands(10, gains), .preampDb = -6, .limiterGain = 1.0, .latencyOk = true});

  // Each side counts from before its libmpv starts, so that both pay for their start-up alike.
  const double before = ownCpuMs();
  player::BridgeSettings settings;
  settings.options = {{"ao", "null"}};
  settings.mpvProperties = player::programProperties();
  auto bridge = std::make_shared<player::PlayerBridge>(settings);
  auto engine = base::make<eq::EqEngine>(bridge);
  bridge->settings().onOutputRebuilt = [&engine] { engine->rebuilt(); };
  auto ours = base::runSync(bridge->createPlayer("main"));
  engine->apply(chain);
  if (!base::runUntil([&] { return !engine->running() && engine->current() == chain; })) return 1;
  const std::string af = base::runSync(ours->property("af"));
  if (af.empty()) return 1;

  // Both play at once, so that the machine's load weighs on both alike.
  const std::string afOption = "--af=" + af;
  const pid_t bare = ::fork();
  if (bare == 0) {
    ::execlp("mpv", "mpv", "--no-config", "--no-video", "--no-terminal", "--load-scripts=no", "--ytdl=no", "--ao=null",
             afOption.c_str(), track.c_str(), nullptr);
    ::_exit(127);
  }
  const auto started = std::chrono::steady_clock::now();
  base::runSync(ours->play());
  base::runSync(ours->load({player::Source{track.string(), {}, 0}}, std::nullopt, std::nullopt), 10s);
  const bool played =
      base::runUntil([&] { return ours->processingState() == player::ProcessingState::completed; }, 60s);
  const double oursMs = ownCpuMs() - before;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  int status = 0;
  rusage usage{};
  ::wait4(bare, &status, 0, &usage);
  const double bareMs = cpuMs(usage);
  base::runSync(bridge->disposeAllPlayers());

  fmt::print("load {}; played {:.1f} s; filters {}\n", loadAverage(), wall, af);
  support::reportFigure("eq.play30s.cpu", oursMs, "ms", support::Better::lower, 1.2 * bareMs);
  support::reportFigure("eq.play30s.cpu.bareMpv", bareMs, "ms", support::Better::lower, 30'000);
  return played && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
