/*
 * Turns interleaved stereo samples, or levels in decibels, into target heights from 0 to 1.
 * Measuring only sets the targets; `step` then moves the bars and their caps towards them. The
 * scope trace has no such motion: it copies a stretch of the waveform as it is.
 */
#include "visualizer/meter_bars.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/fft.hpp"

namespace visualizer {
namespace {
constexpr double kLowest = 50;
/// 16 kHz over 50 Hz.
constexpr double kSpan = 320;
constexpr double kMaxStep = 0.1;
/// How fast a falling cap speeds up, in heights per second².
constexpr double kCapAcceleration = 3;
}  // namespace

MeterBars::MeterBars(std::size_t count)
    : targets_(count, 0.0), values_(count, 0.0), peaks_(count, 0.0), holdTimers_(count, 0.0), peakSpeeds_(count, 0.0) {}

void MeterBars::silence() { std::fill(targets_.begin(), targets_.end(), 0.0); }

// The values need no check, since `step` keeps each peak at or above its value.
bool MeterBars::still() const {
  return std::all_of(peaks_.begin(), peaks_.end(), [](double v) { return v <= 0; }) &&
         std::all_of(targets_.begin(), targets_.end(), [](double v) { return v <= 0; });
}

double MeterBars::height(double x, double low, double high) { return std::clamp((x - low) / (high - low), 0.0, 1.0); }

void MeterBars::step(double dt) {
  // After a long pause the bars fall by 0.1 s worth at most, rather than dropping all at once.
  dt = std::min(dt, kMaxStep);
  for (std::size_t i = 0; i < values_.size(); ++i) {
    // A bar jumps up to a higher target at once but falls to a lower one at a steady rate.
    const double value = std::max(targets_[i], values_[i] - fallPerSecond * dt);
    if (value >= peaks_[i]) {
      peaks_[i] = value;
      holdTimers_[i] = 0;
      peakSpeeds_[i] = 0;
    } else if (holdTimers_[i] < holdSeconds) {
      holdTimers_[i] += dt;
    } else {
      peakSpeeds_[i] += kCapAcceleration * dt;
      peaks_[i] = std::max(value, peaks_[i] - peakSpeeds_[i] * dt);
    }
    values_[i] = value;
  }
}

int Spectrum::sizeFor(int bars) { return bars <= 20 ? 2048 : 4096; }

Spectrum::Spectrum(int bars)
    : MeterBars(static_cast<std::size_t>(bars)),
      bars_(bars),
      size_(sizeFor(bars)),
      window_(size_),
      re_(size_),
      im_(size_),
      startBins_(bars),
      weights_(bars),
      tilts_(bars) {
  const double n = size_;
  for (int k = 0; k < size_; ++k) window_[k] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * k / (n - 1));
  const double binWidth = kRate / n;
  for (int i = 0; i < bars; ++i) {
    const double lo = kLowest * std::pow(kSpan, static_cast<double>(i) / bars) / binWidth;
    const double hi = kLowest * std::pow(kSpan, static_cast<double>(i + 1) / bars) / binWidth;
    startBins_[i] = static_cast<int>(std::floor(lo + 0.5));
    const int last = std::min(static_cast<int>(std::floor(hi + 0.5)), size_ / 2);
    // Each bin weighs as much as it overlaps the bar: a bar from 2.2 to 3.0 takes 0.3 of bin 2 and
    // 0.5 of bin 3.
    for (int j = startBins_[i]; j <= last; ++j)
      weights_[i].push_back(std::max(0.0, std::min(hi, j + 0.5) - std::max(lo, j - 0.5)));
    const double centre = kLowest * std::pow(kSpan, (i + 0.5) / bars);
    // Lifts the level by 2.5 dB per octave above 1 kHz and lowers it below. The second term makes
    // up for narrower bars gathering less power: 40 bars get about 3 dB more than 20.
    tilts_[i] = 2.5 * std::log2(centre / 1000) + 10 * std::log10(bars / 20.0);
  }
}

void Spectrum::measure(std::span<const float> samples) {
  const auto frames = std::min<std::size_t>(samples.size() / 2, static_cast<std::size_t>(size_));
  for (std::size_t k = 0; k < static_cast<std::size_t>(size_); ++k) {
    // Mixes both channels to mono; a short block is filled up with zeros.
    re_[k] = k < frames ? (samples[2 * k] + samples[2 * k + 1]) * 0.5 * window_[k] : 0.0;
    im_[k] = 0;
  }
  dsp::fft(re_, im_);
  // The power of a full-scale sine's bin comes out near 0 dB.
  const double scale = 16.0 / (static_cast<double>(size_) * size_) / 1.5;
  for (int i = 0; i < bars_; ++i) {
    double power = 0;
    const auto& weights = weights_[i];
    for (std::size_t t = 0; t < weights.size(); ++t) {
      const auto bin = static_cast<std::size_t>(startBins_[i]) + t;
      power += weights[t] * (re_[bin] * re_[bin] + im_[bin] * im_[bin]);
    }
    const double level = 10 * std::log10(power * scale + 1e-12);
    // After the tilt, -60 dB is an empty bar and -15 dB a full one.
    targets_[i] = std::clamp((level + tilts_[i] + 60) / 45, 0.0, 1.0);
  }
}

void ScopeTrace::measure(std::span<const float> samples) {
  const auto frames = samples.size() / 2;
  if (frames < 2 * kLength) return silence();
  std::size_t start = (frames - kLength) / 2;
  const auto sum = [&](std::size_t i) { return samples[2 * i] + samples[2 * i + 1]; };
  // Starts at a rising zero crossing, if there is one in the half length before the middle, so
  // that a steady tone does not jitter from one trace to the next. The search begins at 1 or later
  // because it reads the frame before.
  for (std::size_t i = std::max<std::size_t>(start - kLength / 2, 1); i < start; ++i) {
    if (sum(i - 1) < 0 && sum(i) >= 0) {
      start = i;
      break;
    }
  }
  for (std::size_t k = 0; k < kLength; ++k) {
    left[k] = samples[2 * (start + k)];
    right[k] = samples[2 * (start + k) + 1];
  }
}

void ScopeTrace::silence() {
  left.fill(0);
  right.fill(0);
}

void StereoLevels::measure(int rangeDb, double leftDb, double rightDb) {
  // With a range of 60, -60 dB is empty, 3 dB full and 0 dB about 0.95.
  targets_[0] = height(leftDb, -rangeDb, 3);
  targets_[1] = height(rightDb, -rangeDb, 3);
}

}  // namespace visualizer
