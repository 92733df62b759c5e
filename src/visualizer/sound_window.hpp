// The sound the live displays measure: windows of the playing track's decoded PCM, as it is or, after the
// equalizer, through the equalizer's own filters, so that a display shows what the listener hears. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "eq/eq_chain.hpp"
#include "eq/eq_dsp.hpp"

namespace visualizer {

class SoundWindow {
 public:
  /// Interleaved stereo samples at 44,100 frames a second for a span in seconds, zeros where there are none (the
  /// track's decode, `TrackPcm::read`).
  using Read = std::function<std::vector<float>(double from, double to)>;

  explicit SoundWindow(Read pcm);

  /// Follows the equalizer: with a chain, reads go through its filters (retuned in place, so a change of a gain
  /// goes on without a jump); with none (the equalizer off, or the display before it), they read the PCM as it is.
  void setChain(const std::optional<eq::EqChainRequest>& request);
  bool filtered() const { return tap_.has_value(); }

  /// The samples from `from` to `to` seconds.
  std::vector<float> read(double from, double to);

 private:
  Read pcm_;
  std::optional<eq::EqTap> tap_;
};

}  // namespace visualizer
