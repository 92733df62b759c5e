// The level meters behind the analyzer's two level bars: true peak, VU, RMS, and the momentary, short-term and
// integrated loudness with K-weighting and gating, each channel measured on its own from the playing track's
// samples in order (44.1 kHz interleaved stereo). UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "state/setting_enums.hpp"

namespace visualizer {

using state::LevelMeter;

class StereoMeters {
 public:
  static constexpr double kRate = 44100;

  /// Interleaved stereo values, pair by pair (a trailing odd value is ignored).
  void add(std::span<const float> samples);
  /// The channel's (0 left, 1 right) reading in dB; minus infinity when there is nothing to measure.
  double reading(LevelMeter meter, int channel) const;
  /// Forgets everything heard, as at a new track.
  void reset();

  /// A second-order section in transposed direct form II.
  struct Biquad {
    std::array<double, 5> c{};  // b0, b1, b2, a1, a2
    double z1 = 0, z2 = 0;
    double run(double x);
  };

 private:
  class Channel {
   public:
    Channel();
    void add(double x);
    double reading(LevelMeter meter) const;

   private:
    void endHop();
    /// The sum of one of the rings over the last `count` finished hops.
    double recent(const std::array<double, 300>& ring, std::int64_t count) const;
    double integrated() const;

    Biquad shelf_, highPass_, vu_;
    std::int64_t hopSamples_ = 0;
    double hopSquares_ = 0, hopWeighted_ = 0, hopPeak_ = 0;
    std::array<double, 300> squares_{}, weighted_{}, peaks_{};
    std::int64_t hops_ = 0;
    std::vector<double> blocks_;
    double vuSum_ = 0;
    int vuCount_ = 0;
    double vuOut_ = 0;
    std::array<double, 13> history_{};
  };

  std::array<Channel, 2> channels_;
};

}  // namespace visualizer
