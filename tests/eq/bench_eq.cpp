// What the equalizer costs while music plays: the processor time of the player playing a 30 s FLAC through ten
// bands and a manual preamp, beside a bare mpv that plays the same file at the same time with the same filter text
// on its command line, as our player holds it; then a band dragged for 2 s while the track plays on and the
// automatic preamp glides after it: how long the UI thread is held at a time, and the commands the player is sent.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "eq/eq_controller.hpp"
#include "eq/eq_curve.hpp"
#include "eq/eq_engine.hpp"
#include "eq/eq_engine_impl.hpp"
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

/// The player bridge as the engine sees it, counting what it is sent.
class CountingPlayers : public base::Object {
 public:
  explicit CountingPlayers(std::shared_ptr<player::PlayerBridge> bridge) : bridge_(std::move(bridge)) {}
  player::BridgeSettings& settings() { return bridge_->settings(); }
  bool anyPlaying() const { return bridge_->anyPlaying(); }
  base::Task<> setAudioFilters(std::string text) {
    ++sets;
    return bridge_->setAudioFilters(std::move(text));
  }
  base::Task<bool> audioFilterCommand(std::string key, std::string value, std::string target) {
    ++commands[target];
    return bridge_->audioFilterCommand(std::move(key), std::move(value), std::move(target));
  }
  int sets = 0;
  std::map<std::string, int> commands;

 private:
  std::shared_ptr<player::PlayerBridge> bridge_;
};

class OneOutput : public eq::EqOutputWatcher {
 public:
  OneOutput() : EqOutputWatcher(eq::EqOutput{.id = "bench", .name = "Bench", .kind = eq::EqOutputKind::speakers}) {}
  void dispose() override {}
};

/// Drags the first band's gain for 2 s, one update every 16 ms, while `track` plays; reports the figures.
bool dragWhilePlaying(const std::filesystem::path& dir, const std::filesystem::path& track) {
  player::BridgeSettings settings;
  settings.options = {{"ao", "null"}};
  settings.mpvProperties = player::programProperties();
  auto bridge = std::make_shared<player::PlayerBridge>(settings);
  auto players = base::make<CountingPlayers>(bridge);
  auto engine = base::make<eq::EqEngineOf<CountingPlayers>>(players);
  bridge->settings().onOutputRebuilt = [&engine] { engine->rebuilt(); };
  auto preferences = base::runSync(base::Preferences::open(dir / "preferences.db"));
  auto controller = base::make<eq::EqController>(preferences, eq::EqCapabilities::permissive(), engine,
                                                 std::make_shared<OneOutput>());
  controller->setOn(true);
  controller->setPreampAuto(true);
  auto ours = base::runSync(bridge->createPlayer("main"));
  base::runSync(ours->play());
  base::runSync(ours->load({player::Source{track.string(), {}, 0}}, std::nullopt, std::nullopt), 10s);
  if (!base::runUntil([&] { return ours->position() > 500ms && !engine->running(); }, 20s)) return false;
  const auto band = controller->editedBands().front();
  const auto before = players->commands;
  const int setsBefore = players->sets;

  constexpr int kUpdates = 125;  // every 16 ms for 2 s
  double heldMs = 0;
  int updates = 0;
  const auto start = std::chrono::steady_clock::now();
  std::vector<base::Timer> timers;
  for (int i = 0; i < kUpdates; ++i) {
    const auto due = start + std::chrono::milliseconds(16 * i);
    timers.push_back(base::after(std::chrono::milliseconds(16 * i), [&, i, due] {
      const auto at = std::chrono::steady_clock::now();
      auto next = band;
      next.gain = std::clamp(band.gain + 9 * std::sin(i / 20.0), -12.0, 12.0);
      controller->updateBand(0, next);
      const auto done = std::chrono::steady_clock::now();
      // Held: late for this update (the thread was busy with what came before), or busy with it.
      heldMs = std::max({heldMs, std::chrono::duration<double, std::milli>(at - due).count(),
                         std::chrono::duration<double, std::milli>(done - at).count()});
      ++updates;
    }));
  }
  if (!base::runUntil([&] { return updates == kUpdates; }, 20s)) return false;
  // The preamp glides on after the last update; wait until it has arrived.
  base::runUntil(
      [&] {
        return !engine->running() &&
               controller->preampDb() == controller->preampFor(controller->editedProfile(), "bench");
      },
      5s);
  (void)base::runUntil([] { return false; }, 500ms);
  int bandCommands = 0, otherCommands = 0;
  for (const auto& [target, count] : players->commands) {
    const int sent = count - (before.contains(target) ? before.at(target) : 0);
    (target.find("b0") != std::string::npos ? bandCommands : otherCommands) += sent;
  }
  fmt::print("drag: {} updates, {} band commands, {} other commands (the preamp's glide), {} full sets\n", updates,
             bandCommands, otherCommands, players->sets - setsBefore);
  support::reportFigure("eq.drag.uiHeldMax", heldMs, "ms", support::Better::lower, 8);
  support::reportFigure("eq.drag.bandCommandsPerUpdate", static_cast<double>(bandCommands) / updates, "",
                        support::Better::lower, 1.0);
  support::reportFigure("eq.drag.fullSets", players->sets - setsBefore, "", support::Better::lower, 0);
  base::runSync(controller->close());
  base::runSync(bridge->disposeAllPlayers());
  return true;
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
  const bool dragged = dragWhilePlaying(dir, track);
  fmt::print("load after the drag {}\n", loadAverage());
  return played && dragged && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
