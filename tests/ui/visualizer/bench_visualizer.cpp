// What the tunnel visualizer costs: a seeded flight recorded on this thread and rasterised off screen by OpenGL
// (Mesa's software renderer where there is no graphics processor), at full detail, at 640 x 360 and 1440 x 900. A
// frame's cost is the larger of its recording (the UI thread's share) and its rasterising, as the level of detail
// counts it; the same at 640 x 360 once the level of detail has followed those costs for ten seconds of frames; and
// the memory the process holds after 1,000 and after 10,000 frames (at 320 x 180).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/loop.hpp"
#include "support/bench.hpp"
#include "ui/visualizer/tunnel_loop.hpp"
#include "ui/visualizer/tunnel_painter.hpp"
#include "view/mesh_canvas.hpp"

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

struct Costs {
  std::vector<double> frame, record;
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
  std::shared_ptr<const view::MeshFrame> last;
  std::vector<view::MeshTiming> batch;
  double target = 1;
  for (int i = 0; i < frames; ++i) {
    if (adaptive) scene.detail = ui::visualizer::slewDetail(scene.detail, target, 1.0 / 60);
    scene.advance(std::nullopt, false, 1.0 / 60);
    auto frame = ui::visualizer::TunnelPainter(scene).paint(size, 1, last.get());
    last = frame;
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

}  // namespace

int main() {
  std::printf("load average %.1f at the start\n", support::loadAverage());
  const auto none = [](int) {};
  const auto small = fly({640, 360}, 600, none);
  if (!small.ok) {
    std::fprintf(stderr, "no off-screen OpenGL here\n");
    return 1;
  }
  support::reportFigure("tunnel.frame_p99_640x360", p99(small.frame), "ms", support::Better::lower, 11);
  support::reportFigure("tunnel.ui_thread_per_frame_p99_640x360", p99(small.record), "ms", support::Better::lower, 2);
  support::reportFigure("tunnel.ui_thread_longest_640x360", *std::ranges::max_element(small.record), "ms",
                        support::Better::lower, 8);
  const auto large = fly({1440, 900}, 300, none);
  support::reportFigure("tunnel.frame_p99_1440x900", p99(large.frame), "ms", support::Better::lower, 11);
  support::reportFigure("tunnel.ui_thread_per_frame_p99_1440x900", p99(large.record), "ms", support::Better::lower, 2);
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
  std::printf("load average %.1f at the end\n", support::loadAverage());
  return 0;
}
