// What the equalizer's own filtering costs: one measured frame of the live spectrum and of the band meters with a
// ten-band curve (each must fit well within a frame), the preview filter's speed against real time, and a whole
// scan of a three-minute track after a curve change.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <vector>

#include "base/object.hpp"
#include "eq/eq_curve.hpp"
#include "eq/eq_dsp.hpp"
#include "eq/eq_spectrum.hpp"
#include "eq/eq_track_scan.hpp"
#include "eq/live_stand_ins.hpp"
#include "support/bench.hpp"

namespace eq {
namespace {

using testing::HandTickers;
using testing::StandInController;
using testing::StandInPlayer;

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double p99(std::vector<double> values) {
  std::ranges::sort(values);
  return values[static_cast<size_t>(0.99 * static_cast<double>(values.size() - 1))];
}

// Three minutes of noise shaped like music (louder low end), as the decoder writes it.
std::filesystem::path writeTrack(const std::filesystem::path& folder, double seconds) {
  const auto path = folder / "track.pcm";
  std::ofstream out(path, std::ios::binary);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 0.08);
  double low = 0;
  const auto frames = static_cast<size_t>(seconds * kEqPcmRate);
  std::vector<char> bytes;
  bytes.reserve(frames * 4);
  for (size_t i = 0; i < frames; ++i) {
    const double white = noise(random);
    low += (white - low) * 0.02;
    const double v = std::clamp(white * 0.5 + low * 6, -1.0, 0.99);
    const auto s = static_cast<std::int16_t>(std::lround(v * 32767));
    for (int c = 0; c < 2; ++c) {
      bytes.push_back(static_cast<char>(s & 0xff));
      bytes.push_back(static_cast<char>((s >> 8) & 0xff));
    }
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

EqBands tenBands(bool dynamic) {
  auto bands = graphicBands(10, std::vector<double>{4, 3, 1, -2, -1, 0, 2, 3, 5, 6});
  if (dynamic)
    for (size_t i = 0; i < bands.size(); i += 3) bands[i].dyn = true;
  return bands;
}

}  // namespace
}  // namespace eq

int main() {
  using namespace eq;
  const auto folder = std::filesystem::temp_directory_path() / "kestrune-bench-eq-dsp";
  std::filesystem::create_directories(folder);
  const auto track = writeTrack(folder, 180);

  auto player = std::make_shared<StandInPlayer>();
  auto controller = std::make_shared<StandInController>();
  controller->request = EqChainRequest{.bands = tenBands(true), .preampDb = -6, .dynamicOk = true};
  player->track = kz::Track({.id = "f~bench", .file = track.string()});
  player->isPlaying = true;
  player->at = 10;
  // Each view holds its own hold of one decode object, as the shared decode gives it.
  const EqPcmStart open = [&track](playback::PcmKey key, std::string) {
    return base::make<playback::TrackPcm>(std::move(key), track);
  };

  // The preview filter over ten seconds of the track, as many times faster than real time.
  {
    std::vector<float> samples(static_cast<size_t>(10 * kEqPcmRate) * 2);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.01) * 0.3);
    EqDsp dsp(*controller->request, kEqPcmRate);
    const double start = threadCpuMs();
    dsp.process(samples);
    const double ms = threadCpuMs() - start;
    support::reportFigure("eq filter, 10 bands", 10000 / ms, "x real", support::Better::higher, 200);
  }
  // A whole scan of the three-minute track, loud blocks included, as it runs after the curve has settled.
  {
    const auto request = eqScanRequest(*EqProfile::make("Bench", tenBands(false)));
    const double start = threadCpuMs();
    const auto peaks = trackPeaks(track, request);
    loudestPeak(track, request, peaks.loud);
    const double whole = threadCpuMs() - start;
    const double quickStart = threadCpuMs();
    loudestPeak(track, request, peaks.loud);
    const double quick = threadCpuMs() - quickStart;
    support::reportFigure("eq whole scan, 3 min", whole, "ms", support::Better::lower, 3000);
    support::reportFigure("eq quick estimate", quick, "ms", support::Better::lower, 50);
  }
  // The views let go of the decode last: the last hold deletes its file.
  // The spectrum measures every 30 ms; each measured frame reads, filters and transforms 4096 frames.
  {
    HandTickers tickers;
    auto spectrum = base::make<EqSpectrumOf<StandInPlayer, StandInController>>(player, controller, open);
    spectrum->follow(tickers.maker(), true);
    std::vector<double> steps;
    for (int frame = 0; frame < 400; ++frame) {
      const double start = threadCpuMs();
      tickers.last->onTick(base::Duration(frame * 34));
      steps.push_back(threadCpuMs() - start);
      player->at += 0.034;
    }
    support::reportFigure("eq spectrum frame p99", p99(steps), "ms", support::Better::lower, 2);
    spectrum->dispose();
  }
  // The band meters feed a sixtieth of a second to each dynamic band every frame.
  {
    HandTickers tickers;
    player->at = 10;
    auto meter = base::make<EqBandMeterOf<StandInPlayer, StandInController>>(player, controller, open);
    meter->follow(tickers.maker(), true);
    std::vector<double> steps;
    for (int frame = 0; frame < 600; ++frame) {
      const double start = threadCpuMs();
      tickers.last->onTick(base::Duration(frame * 17));
      steps.push_back(threadCpuMs() - start);
      player->at += 0.017;
    }
    support::reportFigure("eq band meter frame p99", p99(steps), "ms", support::Better::lower, 1);
    meter->dispose();
  }
  std::filesystem::remove_all(folder);
  return 0;
}
