/*
 * Takes each channel sample by sample and answers readings from what has gathered. A sample passes
 * a peak interpolator, the two weighting filters and the needle filter; sums and peaks build up
 * over 441 samples, and the finished hop then goes into 3-second rings. Readings sum the newest
 * hops, while the integrated one gates a list of 400 ms blocks that grows until the reset. The
 * filters carry state between calls, so samples must come in order and without repeats.
 */
#include "visualizer/stereo_meters.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace visualizer {
namespace {

constexpr int kHop = 441;       // 10 ms
constexpr int kVuBlock = 44;    // the VU filter runs once per block of samples
constexpr int kRing = 300;      // 3 s of hops
constexpr int kMomentary = 40;  // 400 ms of hops
constexpr int tpLength = 13;
constexpr double kAbsoluteGate = -70;
constexpr double kRelativeGate = -10;
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

using Coefficients = std::array<double, 5>;

/// The K-weighting's high shelf (stage 1) and high pass (stage 2) for sample rate `fs`.
Coefficients kShelf(double fs) {
  // Dividing by a0 scales the leading feedback coefficient to one, which Biquad::run relies on, as
  // its five values have no place for it.
  const double k = std::tan(5284.078578647628 / fs);
  const double vh = std::pow(10.0, 0.19999219269866736);
  const double vb = std::pow(vh, 0.4996667741545416);
  const double q = 0.7071752369554196;
  const double a0 = 1 + k / q + k * k;
  return {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0, 2 * (k * k - 1) / a0,
          (1 - k / q + k * k) / a0};
}

Coefficients kHighPass(double fs) {
  const double k = std::tan(119.8061151453059 / fs);
  const double q = 0.5003270373238773;
  const double a0 = 1 + k / q + k * k;
  return {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
}

/// The VU needle's ballistics: a damped second-order low pass at the VU block rate.
Coefficients vuBallistics(double fs) {
  const double w = 2 * fs;
  // The tangent prewarps the corner for the bilinear transform. At zero frequency the gain comes
  // to 4b / 4b = 1, so a steady level passes unchanged.
  const double wa = w * std::tan(40.26639 / w);
  const double b = wa * wa;
  const double a = 1.62 * wa * w;
  const double c = w * w + a + b;
  return {b / c, 2 * b / c, b / c, 2 * (b - w * w) / c, (w * w - a + b) / c};
}

/// The three in-between phases of a 49-tap 4× interpolator, 13 taps each.
const std::array<double, 3 * tpLength>& tpCoef() {
  static const auto taps = [] {
    std::array<double, 3 * tpLength> out{};
    for (int i = 0; i <= 48; ++i) {
      if (i % 4 == 0) continue;  // that phase is the sample itself
      const double x = i - 24;
      const double s = std::abs(x) <= 1e-6 ? 1.0 : std::sin(x * std::numbers::pi / 4) / (x * std::numbers::pi / 4);
      const double w = 0.5 * (1 - std::cos(2 * std::numbers::pi * i / 48));
      // i = 25 lands in phase 0, slot 6, with s ≈ 0.90, next to the window's centre. Slot 12 of
      // each phase stays 0, as i = 48 is skipped.
      out[tpLength * (i % 4 - 1) + i / 4] = s * w;
    }
    return out;
  }();
  return taps;
}

double amplitudeDb(double v) { return v > 0 ? 20 * std::log10(v) : kMinusInfinity; }
double loudness(double meanSquare) { return meanSquare > 0 ? 10 * std::log10(meanSquare) - 0.691 : kMinusInfinity; }

}  // namespace

double StereoMeters::Biquad::run(double x) {
  const double y = c[0] * x + z1;
  // Needs the old z2, so it must run before z2 is replaced.
  z1 = c[1] * x - c[3] * y + z2;
  z2 = c[2] * x - c[4] * y;
  return y;
}

StereoMeters::Channel::Channel()
    : shelf_{kShelf(kRate)}, highPass_{kHighPass(kRate)}, vu_{vuBallistics(kRate / kVuBlock)} {}

void StereoMeters::Channel::add(double x) {
  std::copy_backward(history_.begin(), history_.end() - 1, history_.end());
  history_[0] = x;
  const auto& taps = tpCoef();
  double peak = std::abs(x);
  for (int p = 0; p < 3; ++p) {
    double v = 0;
    for (int j = 0; j < tpLength; ++j) v += taps[tpLength * p + j] * history_[j];
    peak = std::max(peak, std::abs(v));
  }
  hopPeak_ = std::max(hopPeak_, peak);
  const double y = highPass_.run(shelf_.run(x));
  hopSquares_ += x * x;
  hopWeighted_ += y * y;
  vuSum_ += std::abs(x);
  if (++vuCount_ == kVuBlock) {
    vuOut_ = vu_.run(vuSum_ / kVuBlock);
    vuSum_ = 0;
    vuCount_ = 0;
  }
  if (++hopSamples_ == kHop) endHop();
}

void StereoMeters::Channel::endHop() {
  const auto slot = static_cast<std::size_t>(hops_ % kRing);
  squares_[slot] = hopSquares_;
  weighted_[slot] = hopWeighted_;
  peaks_[slot] = hopPeak_;
  // Counted before the block below is summed, so that recent() includes the hop just stored.
  ++hops_;
  hopSamples_ = 0;
  hopSquares_ = hopWeighted_ = hopPeak_ = 0;
  // From hop 40 on, every tenth hop adds a 400 ms mean square: hops 1 to 40, then 11 to 50, so
  // neighbours share 300 ms.
  if (hops_ % 10 == 0 && hops_ >= kMomentary) blocks_.push_back(recent(weighted_, kMomentary) / (kHop * kMomentary));
}

double StereoMeters::Channel::recent(const std::array<double, 300>& ring, std::int64_t count) const {
  // Hops not yet heard add nothing, while callers divide by the full window, so the missing time
  // counts as silence. A count above 300 would sum slots twice.
  double sum = 0;
  for (std::int64_t h = hops_ - 1; h >= std::max<std::int64_t>(0, hops_ - count); --h)
    sum += ring[static_cast<std::size_t>(h % kRing)];
  return sum;
}

double StereoMeters::Channel::integrated() const {
  const auto gatedMean = [&](double threshold) {
    double sum = 0;
    int count = 0;
    for (double block : blocks_)
      if (loudness(block) > threshold) {
        sum += block;
        ++count;
      }
    return count ? sum / count : 0.0;
  };
  // A block that passes is above zero, so a mean of 0 tells that none did. A first loudness of -20
  // puts the second gate at -30.
  const double first = gatedMean(kAbsoluteGate);
  if (first == 0) return kMinusInfinity;
  // The relative gate never lets in what the absolute one keeps out.
  return loudness(gatedMean(std::max(kAbsoluteGate, loudness(first) + kRelativeGate)));
}

double StereoMeters::Channel::reading(LevelMeter meter) const {
  switch (meter) {
    case LevelMeter::truePeak: {
      double peak = hopPeak_;
      for (std::int64_t h = hops_ - 1; h >= std::max<std::int64_t>(0, hops_ - kMomentary); --h)
        peak = std::max(peak, peaks_[static_cast<std::size_t>(h % kRing)]);
      return amplitudeDb(peak);
    }
    // The filter is underdamped and can swing below zero as the needle falls back; the clamp turns
    // that into minus infinity.
    case LevelMeter::vu:
      // For a sine, π/2 times the mean magnitude is its peak.
      return amplitudeDb(std::numbers::pi / 2 * std::max(vuOut_, 0.0));
    case LevelMeter::rms:
      return amplitudeDb(std::sqrt(recent(squares_, kRing) / (kHop * kRing)));
    case LevelMeter::momentary:
      return loudness(recent(weighted_, kMomentary) / (kHop * kMomentary));
    case LevelMeter::shortTerm:
      return loudness(recent(weighted_, kRing) / (kHop * kRing));
    case LevelMeter::integrated:
      return integrated();
  }
  return kMinusInfinity;
}

// Pairing starts afresh at the left channel on each call, so a buffer must not end inside a pair.
void StereoMeters::add(std::span<const float> samples) {
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
    channels_[0].add(samples[i]);
    channels_[1].add(samples[i + 1]);
  }
}

double StereoMeters::reading(LevelMeter meter, int channel) const {
  if (channel < 0 || channel > 1) return kMinusInfinity;
  return channels_[static_cast<std::size_t>(channel)].reading(meter);
}

void StereoMeters::reset() { channels_ = {}; }

}  // namespace visualizer
