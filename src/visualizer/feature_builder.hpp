// Cuts a track's mono 12 kHz samples into 10 ms frames of levels, band levels and beats, as they are decoded. Used on
// one thread at a time (the analysis worker's).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "visualizer/track_features.hpp"

namespace visualizer {

/// The analysis sample rate, and the samples of one frame.
inline constexpr int kAnalysisRate = 12000;
inline constexpr int kFrameSamples = 120;

/// A second-order section in direct form I.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  /// The 150 Hz low pass, Q = 1/√2.
  static Biquad lowPass(double sampleRate);
  double run(double x);
};

class FeatureBuilder {
 public:
  static constexpr int kWindow = 512;

  FeatureBuilder();

  /// Signed 16-bit mono samples, in order.
  void add(std::span<const std::int16_t> block);
  /// The frames that became ready; with `end`, every frame left, and the chunk marked as the last.
  FeatureChunk take(bool end = false);

  /// FFT bin edges of the 16 bands (17 values).
  static const std::array<int, kBands + 1>& bandEdges();
  std::int64_t sampleCount() const { return sampleCount_; }

 private:
  double sampleAt(std::int64_t index) const;
  void updateRange(bool end);
  int beatStrength(std::int64_t k) const;

  std::array<double, kWindow> window_{};
  std::vector<double> re_, im_;
  /// The samples not yet dropped; `dropped_` is how many went before them.
  std::vector<double> samples_;
  std::int64_t dropped_ = 0;
  std::int64_t sampleCount_ = 0;
  Biquad lp1_, lp2_;
  std::vector<double> bassPower_, fullPower_;
  std::vector<double> bassDb_, fullDb_, bassRise_;
  std::int64_t emitted_ = 0;
  std::int64_t beatCursor_ = 0;
  std::int64_t lastBeat_ = -1000;
  std::vector<std::pair<std::int64_t, std::uint8_t>> lateBeats_;
  double floorDb_ = -60;
  double ceilingDb_ = -10;
  double peakDb_ = -100;
  std::size_t rangeMark_ = 0;
};

}  // namespace visualizer
