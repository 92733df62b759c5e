// What the visualizers cost, on OpenGL off screen (Mesa's software renderer where there is no graphics processor).
// The tunnel: a seeded flight recorded on this thread and rasterised, at full detail, at 640 x 360 and 1440 x 900. A
// frame's cost is the larger of its recording (the UI thread's share) and its rasterising, as the level of detail
// counts it; the same at 640 x 360 once the level of detail has followed those costs for ten seconds of frames; and
// the memory the process holds after 1,000 and after 10,000 frames (at 320 x 180). MilkDrop: what its render thread
// does for one frame (render and read back) at 640 x 360 and at its cap of 921,600 pixels; then over a real player
// playing a track, how long the view takes from appearing to its first frame, and the processor time of playing
// with it against playing without it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <vector>

#include <epoxy/gl.h>
#include <glib.h>

#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "playback/player_service.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"
#include "player/program_properties.hpp"
#include "plugins/presetview/engine.hpp"
#include "plugins/presetview/frames.hpp"
#include "plugins/presetview/gl_context.hpp"
#include "plugins/presetview/render_fixture.hpp"
#include "state/app_settings.hpp"
#include "support/audio_fixtures.hpp"
#include "support/bench.hpp"
#include "support/fake_source.hpp"
#include "support/media_files.hpp"
#include "support/private_home.hpp"
#include "ui/visualizer/tunnel_loop.hpp"
#include "ui/visualizer/tunnel_painter.hpp"
#include "view/mesh_canvas.hpp"
#include "visualizer/milkdrop_driver.hpp"

namespace {

using namespace std::chrono_literals;
namespace tunnel = visualizer::tunnel;

double p99(std::vector<double> v) {
  std::ranges::sort(v);
  return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

/// Resident memory in MB.
double residentMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024;
    }
    std::getline(status, key);
  }
  std::printf("load average %.1f at the end\n", support::loadAverage());
  return 0;
}

/// The processor time this thread has used, in ms.
double threadMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Costs {
  /// Wall times; the recording's also as the processor time it took, and the scene's step before it.
  std::vector<double> frame, record, recordCpu, step;
  double detail = 1;
  bool ok = true;
};

/// Flies `frames` frames of 1/60 s and draws each; `onFrame` sees the frame's number. With `adaptive` the level of
/// detail follows the frames' costs in batches of ten, as the view's does.
template <class F>
Costs fly(view::Size size, int frames, F onFrame, bool adaptive = false) {
  auto renderer = base::make<view::MeshRenderer>();
  tunnel::TunnelScene scene(20260101, 0);
  Costs costs;
  std::vector<view::MeshTiming> batch;
  double target = 1;
  for (int i = 0; i < frames; ++i) {
    if (adaptive) scene.detail = ui::visualizer::slewDetail(scene.detail, target, 1.0 / 60);
    const auto stepStart = std::chrono::steady_clock::now();
    scene.advance(std::nullopt, false, 1.0 / 60);
    costs.step.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stepStart).count());
    const double cpu = threadMs();
    auto frame = ui::visualizer::TunnelPainter(scene).paint(size, 1, renderer->takeSpare());
    costs.recordCpu.push_back(threadMs() - cpu);
    auto timing = base::runSync(renderer->render(std::move(frame)), 60s);
    if (!timing) {
      costs.ok = false;
      return costs;
    }
    costs.frame.push_back(static_cast<double>(std::max(timing->record, timing->raster).count()) / 1000);
    costs.record.push_back(static_cast<double>(timing->record.count()) / 1000);
    batch.push_back(*timing);
    if (batch.size() == 10) {
      target = ui::visualizer::detailAfter(target, batch);
      batch.clear();
    }
    costs.detail = scene.detail;
    onFrame(i + 1);
  }
  return costs;
}

double processorMs() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

/// What MilkDrop's render thread does for each of `frames` frames at `width` x `height`, in ms: a video frame's
/// sound handed over, the frame rendered and read back. None when no renderer starts here.
std::optional<std::vector<double>> milkdropFrames(std::uint64_t width, std::uint64_t height, int frames) {
  presetview::GlContext context;
  if (!context.make()) {
    std::fprintf(stderr, "MilkDrop: %s\n", context.problem().c_str());
    return std::nullopt;
  }
  std::vector<double> costs;
  {
    const std::atomic<bool> running{true};
    auto engine = presetview::makeEngine({.width = width, .height = height, .fps = 60, .transition = 0}, running);
    if (!engine) return std::nullopt;
    auto preset = presetview::testing::stockPreset();
    std::vector<char> text(preset.begin(), preset.end());
    text.push_back('\0');
    if (engine->load(text, false).failed) return std::nullopt;
    presetview::RenderTargets targets;
    targets.make(width, height);
    presetview::Frame frame;
    int clock = 0;
    for (int i = 0; i < frames; ++i) {
      const auto sound = presetview::testing::sound(true, clock);
      const auto start = std::chrono::steady_clock::now();
      engine->addStereo(sound.data(), sound.size() / 2);
      glBindFramebuffer(GL_FRAMEBUFFER, targets.framebuffer());
      glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
      engine->render(targets.framebuffer());
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      targets.readBack(frame);
      costs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  context.destroy();
  return costs;
}

/// Calls back every 16 ms on the loop while it runs, as a window's frames would.
class LoopTicker : public eq::EqTicker {
 public:
  explicit LoopTicker(std::function<void(base::Duration)> onFrame) : onFrame_(std::move(onFrame)) {}
  ~LoopTicker() override { stop(); }
  void start() override {
    if (timer_) return;
    started_ = std::chrono::steady_clock::now();
    timer_ = g_timeout_add(16, &LoopTicker::tick, this);
  }
  void stop() override {
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
  }
  bool active() const override { return timer_ != 0; }

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<LoopTicker*>(data);
    self->onFrame_(std::chrono::duration_cast<base::Duration>(std::chrono::steady_clock::now() - self->started_));
    return G_SOURCE_CONTINUE;
  }
  std::function<void(base::Duration)> onFrame_;
  std::chrono::steady_clock::time_point started_;
  guint timer_ = 0;
};

/// Runs the loop for `seconds` and answers the processor time the process used meanwhile, in ms.
double processorOver(double seconds) {
  const double before = processorMs();
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  base::runUntil([&] { return std::chrono::steady_clock::now() >= until; }, std::chrono::seconds(120));
  return processorMs() - before;
}

struct Playing {
  double firstFrameMs = 0;
  double withoutMs = 0, withMs = 0;
};

/// A real player plays a track; the processor time over some seconds of it, then the MilkDrop view appears over a
/// library of one stock preset, and once it shows its first frame the same again.
std::optional<Playing> milkdropWhilePlaying(const std::filesystem::path& dir) {
  constexpr double kSeconds = 10;
  const auto track = dir / "music.flac";
  support::makeChord(track, {55, 110, 440, 1760}, 60);
  const auto presetsFolder = dir / "presets";
  std::filesystem::create_directories(presetsFolder);
  const auto stock = presetview::testing::stockPreset();
  fixtures::writeBytes(presetsFolder / "Stock.milk", stock);

  player::BridgeSettings settings;
  settings.options = {{"ao", "null"}};
  settings.mpvProperties = player::programProperties();
  auto bridge = std::make_shared<player::PlayerBridge>(settings);
  auto local = base::runSync(bridge->createPlayer("main"), 30s);
  auto service = base::make<playback::PlayerService>(base::make<cast::CastablePlayer>(local));
  service->start();
  const kz::Track song({.id = "f~music",
                        .title = "Music",
                        .duration = std::chrono::seconds(60),
                        .mediaKey = track.string(),
                        .file = track.string()});
  auto source = base::make<support::FakeSource>(std::vector<kz::Track>{song});
  base::runSync(service->playContext(source, {song}, "Bench", {}, {}), 30s);
  if (!base::runUntil([&] { return service->playing(); }, 30s)) return std::nullopt;

  Playing out;
  out.withoutMs = processorOver(kSeconds);

  auto appSettings = base::make<state::AppSettings>();
  base::runSync(appSettings->load(base::Preferences::inMemory()));
  auto presets = base::make<visualizer::MilkdropPresets>(
      appSettings,
      visualizer::MilkdropSources{.folder = [presetsFolder] { return presetsFolder; }, .archive = {}, .own = {}});
  auto driver = base::make<visualizer::MilkdropDriver>(service, presetview_plugin_channel(), playback::TrackPcm::start);
  const auto opened = std::chrono::steady_clock::now();
  driver->appear(presets, false, [](auto onFrame) { return std::make_unique<LoopTicker>(std::move(onFrame)); });
  driver->want(640, 360);
  const bool shown = base::runUntil(
      [&] { return driver->view() && driver->view()->loaded() > 0 && driver->view()->texture()->latest(); }, 60s);
  out.firstFrameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opened).count();
  if (shown) out.withMs = processorOver(kSeconds);
  driver->close();
  driver.reset();
  service.reset();
  base::runSync(bridge->disposeAllPlayers());
  if (!shown) {
    std::fprintf(stderr, "the MilkDrop view showed no frame in 60 s\n");
    return std::nullopt;
  }
  return out;
}

/// The tunnel's figures; false when there is no off-screen OpenGL.
bool tunnelFigures() {
  const auto none = [](int) {};
  const auto small = fly({640, 360}, 600, none);
  if (!small.ok) {
    std::fprintf(stderr, "no off-screen OpenGL here\n");
    return false;
  }
  support::reportFigure("tunnel.frame_p99_640x360", p99(small.frame), "ms", support::Better::lower, 11);
  support::reportFigure("tunnel.ui_thread_per_frame_p99_640x360", p99(small.record), "ms", support::Better::lower, 2);
  support::reportFigure("tunnel.ui_thread_longest_640x360", *std::ranges::max_element(small.record), "ms",
                        support::Better::lower, 8);
  std::printf(
      "640 x 360: frame median %.1f ms; recording median %.2f ms, its own processor time p99 %.2f ms; the "
      "scene's step p99 %.2f ms\n",
      support::median(small.frame), support::median(small.record), p99(small.recordCpu), p99(small.step));
  const auto large = fly({1440, 900}, 300, none);
  support::reportFigure("tunnel.frame_p99_1440x900", p99(large.frame), "ms", support::Better::lower, 11);
  support::reportFigure("tunnel.ui_thread_per_frame_p99_1440x900", p99(large.record), "ms", support::Better::lower, 2);
  std::printf("1440 x 900: frame median %.1f ms; recording median %.2f ms, its own processor time p99 %.2f ms\n",
              support::median(large.frame), support::median(large.record), p99(large.recordCpu));
  auto settled = fly({640, 360}, 900, none, true);
  settled.frame.erase(settled.frame.begin(), settled.frame.begin() + 600);
  std::printf("the level of detail settled at %.2f\n", settled.detail);
  support::reportFigure("tunnel.frame_p99_640x360_settled_detail", p99(settled.frame), "ms", support::Better::lower,
                        11);

  double at1000 = 0, at10000 = 0;
  // Small, so that ten thousand frames take little time: what could grow is kept per frame, not per pixel.
  fly({320, 180}, 10'000, [&](int n) {
    if (n == 1000) at1000 = residentMb();
    if (n == 10'000) at10000 = residentMb();
  });
  support::reportFigure("tunnel.memory_growth_1k_to_10k_frames", at10000 - at1000, "MB", support::Better::lower, 8);
  return true;
}

/// MilkDrop's figures; false when it does not render here.
bool milkdropFigures() {
  for (const auto [w, h] : {std::pair<std::uint64_t, std::uint64_t>{640, 360}, {1280, 720}}) {
    const auto costs = milkdropFrames(w, h, 600);
    if (!costs) return false;
    // The first frames compile the preset's shaders and fill its feedback; what a running view costs comes after.
    const std::vector<double> running(costs->begin() + 60, costs->end());
    const auto name = "milkdrop.frame_p99_" + std::to_string(w) + "x" + std::to_string(h);
    std::printf("%s median %.1f ms\n", name.c_str(), support::median(running));
    support::reportFigure(name, p99(running), "ms", support::Better::lower, 11);
  }
  const support::PrivateHome home;
  const auto dir = home.path() / "bench";
  std::filesystem::create_directories(dir);
  player::ensureInitialized();
  const auto playing = milkdropWhilePlaying(dir);
  if (!playing) return false;
  support::reportFigure("milkdrop.first_frame_after_appearing", playing->firstFrameMs, "ms", support::Better::lower,
                        3000);
  std::printf("processor time over 10 s of playing: %.0f ms without a visualizer, %.0f ms with MilkDrop (%.2f x)\n",
              playing->withoutMs, playing->withMs, playing->withMs / playing->withoutMs);
  return true;
}

}  // namespace

/// With "tunnel" or "milkdrop", only that visualizer's figures.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  std::printf("load average %.1f at the start\n", support::loadAverage());
  if (only != "milkdrop" && !tunnelFigures()) return 1;
  std::printf("load average %.1f\n", support::loadAverage());
  if (only != "tunnel" && !milkdropFigures()) return 1;
  std::printf("load average %.1f at the end\n", support::loadAverage());
  return 0;
}
