/*
 * Turns a block of stereo samples into one level per grid frequency and works out which
 * frequencies stand out when the block goes over full scale. `measure` windows the mono mix,
 * transforms it in place in the shared buffers and sums the bins through the weights of `bands`, a
 * table built once. `clipBands` first asks `overDbOf` whether there is an over and only then pays
 * for a `measure`.
 */
#include "eq/eq_spectrum.hpp"

#include <numbers>

#include "dsp/fft.hpp"
#include "eq/eq_curve.hpp"

namespace eq {
namespace {

constexpr int kSize = 4096;
constexpr double kBinWidth = static_cast<double>(kEqPcmRate) / kSize;
// Scales the power of a full-scale sine under the window to 0 dB: (2 / Σ window)², Σ window = 2047.5.
constexpr double kPowerScale = 6.357828776041666e-7;

struct Buffers {
  std::vector<double> re = std::vector<double>(kSize);
  std::vector<double> im = std::vector<double>(kSize);
  std::vector<double> window = [] {
    std::vector<double> w(kSize);
    for (int i = 0; i < kSize; ++i) w[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (kSize - 1));
    return w;
  }();
};

Buffers& buffers() {
  static Buffers shared;
  return shared;
}

}  // namespace

const std::vector<EqSpectrumMeasure::Band>& EqSpectrumMeasure::bands() {
  static const std::vector<Band> table = [] {
    std::vector<Band> out;
    const double r = std::pow(2.0, 1.0 / 12);
    for (const double f : curveGrid()) {
      // The band's edges are fractions of a bin, and bin k spans k − 0.5 to k + 0.5, so each
      // weight is the part of the bin inside the band. With lo 2.3 and hi 2.6, bin 2 weighs 0.2
      // and bin 3 weighs 0.1. Low bands narrower than one bin thus still get a value.
      const double lo = f / r / kBinWidth;
      const double hi = f * r / kBinWidth;
      Band band{.first = static_cast<int>(std::floor(lo + 0.5))};
      const int last = std::min(static_cast<int>(std::floor(hi + 0.5)), kSize / 2);
      for (int k = band.first; k <= last; ++k)
        band.weights.push_back(std::max(0.0, std::min(hi, k + 0.5) - std::max(lo, k - 0.5)));
      out.push_back(std::move(band));
    }
    return out;
  }();
  return table;
}

std::vector<double> EqSpectrumMeasure::measure(std::span<const float> samples) {
  auto& b = buffers();
  const size_t frames = std::min<size_t>(samples.size() / 2, kSize);
  // Both arrays are refilled over their full length, since the transform left the last block's
  // result in them.
  for (size_t i = 0; i < kSize; ++i) {
    b.re[i] = i < frames ? (samples[2 * i] + samples[2 * i + 1]) * 0.5 * b.window[i] : 0.0;
    b.im[i] = 0;
  }
  dsp::fft(b.re, b.im);
  std::vector<double> levels;
  levels.reserve(bands().size());
  for (const auto& band : bands()) {
    double power = 0;
    for (size_t k = 0; k < band.weights.size(); ++k) {
      const auto bin = static_cast<size_t>(band.first) + k;
      power += band.weights[k] * (b.re[bin] * b.re[bin] + b.im[bin] * b.im[bin]);
    }
    // The added 1e-12 keeps the logarithm finite and sets the floor of −120 dB.
    levels.push_back(10 * std::log10(power * kPowerScale + 1e-12));
  }
  return levels;
}

std::optional<double> EqSpectrumMeasure::overDbOf(std::span<const float> samples, double gain) {
  float peak = 0;
  for (const float v : samples) peak = std::max(peak, std::abs(v));
  const double level = peak * gain;
  if (level > 1) return 20 * std::log10(level);
  return std::nullopt;
}

std::optional<std::vector<double>> EqSpectrumMeasure::clipBands(std::span<const float> samples, double gain) {
  if (!overDbOf(samples, gain)) return std::nullopt;
  auto levels = measure(samples);
  const double loudest = *std::ranges::max_element(levels);
  // The levels are taken without `gain`, which would move them all alike. With the loudest at −20
  // dB, a level of −26 gives 0.5 and one of −32 or less gives 0.
  for (auto& level : levels) level = std::clamp((level - (loudest - 12)) / 12, 0.0, 1.0);
  return levels;
}

}  // namespace eq
