/*
 * Serves each read from the raw PCM source or, while a chain is set, from one lasting filter tap
 * laid over that source.
 */
#include "visualizer/sound_window.hpp"

namespace visualizer {

SoundWindow::SoundWindow(Read pcm) : pcm_(std::move(pcm)) {}

void SoundWindow::setChain(const std::optional<eq::EqChainRequest>& request) {
  if (!request) {
    tap_.reset();
  } else if (tap_) {
    tap_->dsp().retune(*request);
  } else {
    tap_.emplace(pcm_, eq::EqDsp(*request, eq::kEqPcmRate));
  }
}

std::vector<float> SoundWindow::read(double from, double to) { return tap_ ? tap_->read(from, to) : pcm_(from, to); }

}  // namespace visualizer
