// What the equalizer costs while music plays: the processor time of the player playing a 30 s FLAC through ten
// bands and a manual preamp, beside a bare mpv that plays the same file at the same time with the same filter text
// on its command line, as our player holds it; then a band dragged for 2 s while the track plays on and the
// automatic preamp glides after it: how long the UI thread is held at a time, and the commands the player is sent;
// the panel open with both spectra while a track plays, drawn at 60 frames a second: how long a frame takes, how
// often the spectrum changes and whether the curves are painted with it, and whether frames stop once paused; and
// what 200 track changes with the panel open leave in memory and in the decodes' folder, beside the same changes
// with no panel. The process runs with the program's allocator setting (at most two malloc arenas), since every
// track change starts and ends the threads of a decode and with the allocator's default each of them may leave an
// arena of its own behind.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>  // mallinfo2
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/allocator.hpp"
#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "eq/eq_controller.hpp"
#include "eq/eq_curve.hpp"
#include "eq/eq_engine.hpp"
#include "eq/eq_engine_impl.hpp"
#include "eq/ui/eq_panel_state.hpp"
#include "eq/ui/eq_plot_painters.hpp"
#include "playback/player_service.hpp"
#include "playback/track_pcm.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"
#include "player/program_properties.hpp"
#include "support/bench.hpp"
#include "support/fake_source.hpp"
#include "support/media_files.hpp"
#include "support/private_home.hpp"
#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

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

/// The decodes the live views left in the private temporary folder.
int pcmFilesLeft() {
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(base::privateTempDir(), error))
    if (entry.path().extension() == ".pcm") ++count;
  return count;
}

/// The panel over a real player service playing `tracks` (one distinct decode each), drawn as a window draws it:
/// the tester's clock is moved on with the wall clock, one frame every 16 or 17 ms. Without `panel` the window
/// shows nothing, and the player plays on alone.
class PanelWhilePlaying {
 public:
  PanelWhilePlaying(const std::filesystem::path& dir, std::vector<kz::Track> tracks, bool panel = true)
      : source_(base::make<support::FakeSource>(tracks)), tracks_(std::move(tracks)) {
    player::BridgeSettings settings;
    settings.options = {{"ao", "null"}};
    settings.mpvProperties = player::programProperties();
    bridge_ = std::make_shared<player::PlayerBridge>(settings);
    auto local = base::runSync(bridge_->createPlayer("main"));
    service_ = base::make<playback::PlayerService>(base::make<cast::CastablePlayer>(local));
    service_->start();
    engine_ = base::make<eq::EqEngine>(bridge_);
    bridge_->settings().onOutputRebuilt = [this] { engine_->rebuilt(); };
    auto preferences = base::runSync(base::Preferences::open(dir / "panel.db"));
    controller_ = base::make<eq::EqController>(preferences, eq::EqCapabilities::permissive(), engine_,
                                               std::make_shared<OneOutput>());
    controller_->setOn(true);
    for (const double freq : {60.0, 250.0, 1000.0, 4000.0, 12000.0})
      (void)controller_->addBand(eq::EqBand{.freq = freq, .gain = freq < 1000 ? 4.0 : -3.0, .q = 1});
    tester_ = std::make_unique<view::Tester>(
        view::Overlay{.child =
                          view::Box{.fill = theme::builtInTheme().colors.window,
                                    .child =
                                        view::ProvideService<playback::PlayerService>{
                                            .service = service_,
                                            .child =
                                                view::ProvideService<eq::EqController>{
                                                    .service = controller_,
                                                    .child = panel ? view::View(eq::ui::EqPanel{}) : view::View()}}}},
        view::TesterOptions{.size = {960, 680}, .clock = &clock_});
    base::runSync(service_->playContext(source_, tracks_, "Bench", {}, {}), 30s);
    origin_ = std::chrono::steady_clock::now();
  }
  ~PanelWhilePlaying() {
    tester_.reset();
    controller_->dispose();
    service_.reset();
    base::runSync(bridge_->disposeAllPlayers());
  }

  view::Tester& tester() { return *tester_; }
  base::TestClock& clock() { return clock_; }
  playback::PlayerService& service() { return *service_; }
  eq::ui::EqPanelState& panel() { return tester_->stateOf<eq::ui::EqPanelState>(view::By::type<eq::ui::EqPanel>()); }

  /// Waits for the next frame's moment while the loop runs, then draws it; answers how long drawing took, in ms.
  double frame() {
    ++frames_;
    const auto due = origin_ + std::chrono::microseconds(frames_ * 1'000'000 / 60);
    (void)base::runUntil([] { return false; },
                         std::max(std::chrono::duration_cast<base::Duration>(due - std::chrono::steady_clock::now()),
                                  base::Duration(0)));
    const auto wanted = std::chrono::duration_cast<base::Duration>(std::chrono::steady_clock::now() - origin_);
    const auto step = std::max(wanted - moved_, base::Duration(1));
    moved_ += step;
    drawStart_ = std::chrono::steady_clock::now();
    return support::millisecondsOf([&] { tester_->advance(step, step); });
  }
  /// When the last frame began drawing.
  std::chrono::steady_clock::time_point drawStart() const { return drawStart_; }
  /// Draws frames for `seconds` of the wall clock, or until `done`.
  void frames(double seconds, const std::function<bool()>& done = [] { return false; }) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until && !done()) (void)frame();
  }

 private:
  base::TestClock clock_;
  std::shared_ptr<support::FakeSource> source_;
  std::vector<kz::Track> tracks_;
  std::shared_ptr<player::PlayerBridge> bridge_;
  std::shared_ptr<playback::PlayerService> service_;
  std::shared_ptr<eq::EqEngine> engine_;
  std::shared_ptr<eq::EqController> controller_;
  std::unique_ptr<view::Tester> tester_;
  std::chrono::steady_clock::time_point origin_;
  std::int64_t frames_ = 0;
  base::Duration moved_{0};
  std::chrono::steady_clock::time_point drawStart_;
};

std::vector<kz::Track> tracksOf(const std::filesystem::path& file, int count, double seconds) {
  std::vector<kz::Track> out;
  for (int i = 0; i < count; ++i)
    out.push_back(kz::Track({.id = fmt::format("f~t{}", i),
                             .title = fmt::format("Track {}", i),
                             .duration = std::chrono::milliseconds(static_cast<int>(seconds * 1000)),
                             .mediaKey = file.string(),
                             .file = file.string()}));
  return out;
}

/// The panel open with both spectra for 10 s of a playing track, then paused until everything has settled.
bool panelFrames(const std::filesystem::path& dir, const std::filesystem::path& track) {
  PanelWhilePlaying rig(dir, tracksOf(track, 1, 30));
  rig.frames(20, [&] { return rig.service().positionNow() > 500ms; });
  if (rig.service().positionNow() <= 500ms) return false;
  rig.frames(0.5);  // the spectrum's decode and first readings
  std::vector<base::TimePoint> spectra;
  // When each spectrum was ready within its frame: the measuring before it, the painting after.
  std::vector<double> measured;
  auto heard = rig.panel().spectrum()->listen([&] {
    spectra.push_back(rig.clock().now());
    measured.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - rig.drawStart()).count());
  });
  const auto curvesBefore = eq::ui::EqCurvesPainter::paintCount();
  std::vector<double> times, withSpectrum, without;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    const auto count = spectra.size();
    times.push_back(rig.frame());
    (spectra.size() > count ? withSpectrum : without).push_back(times.back());
  }
  const auto curvesPainted = eq::ui::EqCurvesPainter::paintCount() - curvesBefore;
  heard.reset();
  const auto spread = [](std::vector<double> v) {
    if (v.empty()) return std::string("none");
    std::sort(v.begin(), v.end());
    return fmt::format("p50 {:.2f}, p90 {:.2f}, p99 {:.2f}, max {:.2f} ms of {}", v[v.size() / 2], v[v.size() * 9 / 10],
                       v[v.size() * 99 / 100], v.back(), v.size());
  };
  fmt::print("frames with a new spectrum: {}; its measuring: {}; frames without: {}\n", spread(withSpectrum),
             spread(measured), spread(without));
  std::sort(times.begin(), times.end());
  double closest = 1e9;
  for (std::size_t i = 1; i < spectra.size(); ++i)
    closest = std::min(closest, std::chrono::duration<double, std::milli>(spectra[i] - spectra[i - 1]).count());

  base::runSync(rig.service().pause(), 10s);
  rig.frames(5, [&] { return !rig.panel().spectrum()->ticking(); });
  const bool settled = !rig.panel().spectrum()->ticking();
  const auto drawnBefore = rig.tester().framesDrawn();
  rig.frames(2);
  const auto idleFrames = rig.tester().framesDrawn() - drawnBefore;

  fmt::print("panel: {} frames, {} spectra, {} curve paints; settled after the pause: {}\n", times.size(),
             spectra.size(), curvesPainted, settled);
  support::reportFigure("eq.panel.frameP99", times[times.size() * 99 / 100], "ms", support::Better::lower, 8);
  support::reportFigure("eq.panel.spectrumIntervalMin", closest, "ms", support::Better::higher, 30);
  support::reportFigure("eq.panel.spectraIn10s", static_cast<double>(spectra.size()), "", support::Better::higher, 200);
  support::reportFigure("eq.panel.curvePaints", static_cast<double>(curvesPainted), "", support::Better::lower, 0);
  support::reportFigure("eq.panel.framesPausedSettled", static_cast<double>(idleFrames), "", support::Better::lower, 0);
  return settled;
}

/// The heap in use, in MB: what the allocator has handed out and not had back, in every arena and mapping.
double heapInUseMb() {
  const auto info = ::mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024 * 1024);
}

/// Memory held more after 200 track changes than after the first ten, in MB, of it the heap in use, and the
/// decodes left on disk while the rig is up and once it is gone.
struct Changes {
  double grownMb = 0;
  double heapGrownMb = 0;
  int leftWhileOpen = 0;
  int leftAfter = 0;
};

std::optional<Changes> trackChanges(const std::filesystem::path& dir, const std::filesystem::path& track, bool panel) {
  constexpr int kChanges = 200;
  Changes out;
  std::filesystem::create_directories(dir);
  {
    PanelWhilePlaying rig(dir, tracksOf(track, kChanges + 1, 8), panel);
    double baseline = 0, heapBaseline = 0;
    std::vector<double> steps, heapSteps;
    for (int i = 1; i <= kChanges; ++i) {
      base::spawn(rig.service().next());
      const std::string id = fmt::format("f~t{}", i);
      rig.frames(10, [&] {
        const auto current = rig.service().current();
        return current && (*current)->id == id && rig.service().positionNow() > 100ms;
      });
      rig.frames(0.1);
      const auto current = rig.service().current();
      if (!current || (*current)->id != id) {
        fmt::print("track change {} did not arrive\n", i);
        return std::nullopt;
      }
      if (i == 10) {
        baseline = support::memoryOf(::getpid())->unshared;
        heapBaseline = heapInUseMb();
      }
      if (i % 50 == 0) {
        steps.push_back(support::memoryOf(::getpid())->unshared - baseline);
        heapSteps.push_back(heapInUseMb() - heapBaseline);
      }
    }
    fmt::print("{}: grown by {:.1f} MB after 50, 100, 150 and 200 changes; the heap in use by {:.1f} MB\n",
               panel ? "panel open" : "no panel", fmt::join(steps, ", "), fmt::join(heapSteps, ", "));
    out.grownMb = support::memoryOf(::getpid())->unshared - baseline;
    out.heapGrownMb = heapInUseMb() - heapBaseline;
    out.leftWhileOpen = pcmFilesLeft();
  }
  (void)base::runUntil([] { return pcmFilesLeft() == 0; }, 5s);
  out.leftAfter = pcmFilesLeft();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // The allocator as the program runs with it, before any thread starts.
  base::useProgramAllocator();
  const support::PrivateHome home;
  const auto dir = home.path() / "bench";
  std::filesystem::create_directories(dir);
  player::ensureInitialized();
  // The panel's frames alone, for a profiler.
  if (argc == 2 && std::string_view(argv[1]) == "--panel") {
    const auto track = dir / "music.flac";
    support::makeChord(track, {110, 440, 1760, 7040}, 30);
    return panelFrames(dir, track) ? 0 : 1;
  }
  if (argc == 3 && std::string_view(argv[1]) == "--track-changes") {
    const bool panel = std::string_view(argv[2]) == "open";
    const auto shortTrack = dir / "short.flac";
    support::makeChord(shortTrack, {220, 880, 3520}, 8);
    const auto changes = trackChanges(dir, shortTrack, panel);
    if (!changes) return 1;
    if (panel) {
      support::reportFigure("eq.trackChanges200.growth", changes->grownMb, "MB", support::Better::lower, 32);
      support::reportFigure("eq.trackChanges200.pcmWhileOpen", changes->leftWhileOpen, "", support::Better::lower, 1);
      support::reportFigure("eq.trackChanges200.pcmLeft", changes->leftAfter, "", support::Better::lower, 0);
    } else {
      fmt::print("peer: 200 track changes with no panel: {:.1f} MB more, the heap in use {:.1f} MB\n", changes->grownMb,
                 changes->heapGrownMb);
    }
    return 0;
  }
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
  const bool drawn = panelFrames(dir, track);
  fmt::print("load after the panel {}\n", loadAverage());
  // Each run of track changes in a process of its own, so that neither inherits what the other left to the
  // allocator: first with no panel, what the player itself comes to hold beside it.
  std::fflush(stdout);
  const auto inFreshProcess = [](const char* panel) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::execl("/proc/self/exe", "bench_eq", "--track-changes", panel, nullptr);
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  const bool changed = inFreshProcess("closed") && inFreshProcess("open");
  fmt::print("load after the track changes {}\n", loadAverage());
  return played && dragged && drawn && changed && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
