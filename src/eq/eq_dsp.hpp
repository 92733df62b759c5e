// The equalizer run by the program itself over a track's decoded PCM, wherever it must show or measure what the
// listener hears: `EqDsp`, the cascade of the chain's biquad sections over interleaved stereo floats; `EqTap`, a
// sliding window of filtered samples read by time span for the live views; and `EqDynamics`, one envelope follower
// per dynamic band for the band meters. The sections are those of `sections` and `soloBand`; nothing here designs
// a filter of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "eq/eq_chain.hpp"

namespace eq {

/// The rate of the decoded PCM every preview filter runs at.
inline constexpr int kEqPcmRate = 44100;

/// Which channel a section acts on. Plain sections (left, right, both) run before the mid and side ones.
enum class EqChannel : std::uint8_t { left = 0, right = 1, both = 2, mid = 3, side = 4 };

/// A stereo cascade of biquad sections built from a chain request, run in place. No shared state: one per user.
class EqDsp {
 public:
  EqDsp(const EqChainRequest& request, double rate);

  /// Rebuilds the sections and the input gain. The filter state carries on when the layout of sections (their
  /// channels, in order) is unchanged, so a gain or frequency change goes on without a jump; else it is zeroed.
  void retune(const EqChainRequest& request);
  /// Filters interleaved stereo samples in place; an odd value at the end is left as it is. Never allocates.
  /// Values too small to hear are flushed to zero, so a long silence after a sound costs no more than any other.
  void process(std::span<float> samples);
  /// Zeroes the filter state.
  void reset();

  double rate() const { return rate_; }
  double inputGain() const { return inputGain_; }
  /// Per section: b0, b1, b2, a1, a2, each divided by the section's a0.
  const std::vector<double>& coefficients() const { return coeffs_; }
  const std::vector<EqChannel>& channels() const { return channels_; }
  /// Four values per section: the pair of the left (or mid) signal, then the pair of the right (or side) one.
  const std::vector<double>& state() const { return state_; }

 private:
  double rate_;
  double inputGain_ = 1;
  std::vector<double> coeffs_;
  std::vector<EqChannel> channels_;
  size_t plain_ = 0;
  std::vector<double> state_;
};

/// Gives interleaved stereo samples at 44,100 frames a second for a span in seconds, zeros where there are none.
using EqPcmRead = std::function<std::vector<float>(double from, double to)>;

/// A window of filtered samples over one track's PCM, read by time span. It filters each frame once while reads
/// move forward and keeps about a second; a read before the window, well past it or longer than a second starts
/// it again with a short pre-roll that lets the filters settle. One per track and view; UI thread.
class EqTap {
 public:
  EqTap(EqPcmRead read, EqDsp dsp);

  /// The filtered samples from `from` to `to` seconds: (round(to·44,100) − round(from·44,100)) frames, none when
  /// that is not positive.
  std::vector<float> read(double from, double to);

  /// The filter, to be retuned when the equalizer changes.
  EqDsp& dsp() { return dsp_; }
  std::int64_t windowStart() const { return start_; }
  std::int64_t windowFrames() const { return static_cast<std::int64_t>(window_.size() / 2); }

 private:
  std::vector<float> filtered(std::int64_t from, std::int64_t to);

  EqPcmRead read_;
  EqDsp dsp_;
  std::vector<float> window_;
  std::int64_t start_ = 0;
};

/// One band meter reading, in dB: the gain change the band's dynamics make now, and the two envelope levels.
struct EqMeterReading {
  double gain = 0;
  double left = -120;
  double right = -120;

  friend bool operator==(const EqMeterReading&, const EqMeterReading&) = default;
};

/// One envelope follower per dynamic band of the chain in use (on, on both channels, a bell or shelf), fed with the
/// track's samples at the playback position. Bands are followed only while the player can play dynamic bands, since
/// otherwise they play at their set gain and a moving meter would show what is not heard. UI thread.
class EqDynamics {
 public:
  explicit EqDynamics(double rate = kEqPcmRate);

  /// Chooses the followed bands of the request (none without one); a band keeps its follower while its shape stays.
  void retune(const EqChainRequest* request);
  /// Feeds interleaved stereo samples to every follower.
  void add(std::span<const float> samples);
  /// Lets every envelope fall as if `seconds` of silence had been fed.
  void settle(double seconds);
  /// The reading of the band at this index of the request's bands, or none when it is not followed.
  std::optional<EqMeterReading> reading(int index) const;
  /// The gain change in dB of a dynamic band whose level is `levelDb`: as far over its threshold as the level is,
  /// up to its range and with the range's sign; 0 at or below the threshold.
  static double gainFor(const EqBand& band, double levelDb);
  /// Every envelope is at rest (below 3e-5), also when nothing is followed.
  bool still() const;
  /// Some band is followed.
  bool any() const { return !followers_.empty(); }

 private:
  struct Follower {
    EqBand band;
    std::vector<double> coeffs;
    size_t own = 0;
    std::vector<double> state;
    double inputGain = 1;
    double attack = 0;
    double release = 0;
    double envelope[2] = {0, 0};

    void tune(const EqBand& band, double rate, double preampDb);
    void add(std::span<const float> samples);
  };

  double rate_;
  std::optional<EqChainRequest> request_;
  std::map<int, Follower> followers_;
};

}  // namespace eq
