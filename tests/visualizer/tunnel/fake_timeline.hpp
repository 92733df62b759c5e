// A track's analysis written out frame by frame, 100 frames a second, for driving the tunnel scene in tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "visualizer/tunnel/features_timeline.hpp"

namespace visualizer::tunnel::testing {

class FakeTimeline : public FeaturesTimeline {
 public:
  /// `frames` frames whose low bands (0 to 3) read low(t), the others and the level `rest`.
  FakeTimeline(int frames, std::function<double(double)> low, double rest = 0.5) : frames_(frames) {
    for (int k = 0; k < frames; ++k) {
      lows_.push_back(low(k / 100.0));
    }
    rest_ = rest;
    strengths_.assign(static_cast<std::size_t>(frames), 0);
  }

  /// A beat of this strength at every given time.
  void addBeats(const std::vector<double>& times, double strength) {
    for (double t : times) {
      auto k = static_cast<std::size_t>(std::lround(t * 100));
      if (k < strengths_.size()) strengths_[k] = strength;
    }
  }
  void setGrid(BeatGrid grid) { grid_ = std::move(grid); }

  bool covers(double t) const override { return t >= 0 && t * 100 < frames_ - 1; }
  double band(int i, double t) const override {
    if (t < 0 || std::floor(t * 100) >= frames_ - 1) return 0;
    if (i > 3) return rest_;
    double x = t * 100;
    auto f = static_cast<std::size_t>(std::floor(x));
    return lows_[f] + (lows_[f + 1] - lows_[f]) * (x - std::floor(x));
  }
  double level(double t) const override { return covers(t) ? rest_ : 0; }
  double beat(double a, double b) const override {
    double best = 0;
    auto last = std::min<long>(frames_ - 1, static_cast<long>(std::floor(b * 100)));
    for (long k = std::max<long>(static_cast<long>(std::floor(a * 100)) + 1, 0); k <= last; ++k) {
      best = std::max(best, strengths_[static_cast<std::size_t>(k)]);
    }
    return best;
  }
  const BeatGrid* grid() const override { return grid_ ? &*grid_ : nullptr; }

 private:
  int frames_;
  double rest_ = 0.5;
  std::vector<double> lows_;
  std::vector<double> strengths_;
  std::optional<BeatGrid> grid_;
};

/// Beat times every 60 / bpm seconds from `first` up to `until`.
inline std::vector<double> beatTimes(double bpm, double first, double until) {
  std::vector<double> times;
  for (int i = 0; first + i * 60 / bpm <= until; ++i) times.push_back(first + i * 60 / bpm);
  return times;
}

/// Low bands that kick on every beat of a 120 bpm grid starting at 0.25 s.
inline double kick(double t) {
  double phase = std::fmod(t - 0.25 + 100, 0.5);
  return phase < 0.12 ? 0.95 : 0.55;
}

}  // namespace visualizer::tunnel::testing
