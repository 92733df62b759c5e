// The equalizer panel's live measurements of the playing track, read from its shared decode slightly ahead of what
// is heard: `EqSpectrum`, the spectrum on the curve grid before the equalizer with the level by which the equalized
// signal goes over full scale and where; and `EqBandMeter`, the level and gain change of every dynamic band. Both
// run once per frame only while something can change. UI thread only.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "eq/eq_chain.hpp"
#include "eq/eq_curve.hpp"
#include "eq/eq_dsp.hpp"
#include "eq/eq_live.hpp"
#include "playback/loudness.hpp"

namespace eq {

class EqController;

/// The spectrum's measurements of one block, shared by every spectrum.
struct EqSpectrumMeasure {
  /// The levels in dB at the 160 grid frequencies of a block of interleaved stereo samples: the mono mix of its
  /// first 4096 frames (padded with silence) under a Hann window, its power summed over a sixth of an octave around
  /// each frequency. Silence measures −120 dB. Not reentrant: it works in buffers shared by every spectrum.
  static std::vector<double> measure(std::span<const float> samples);
  /// How many dB the block's peak times `gain` lies above full scale, or none when it does not.
  static std::optional<double> overDbOf(std::span<const float> samples, double gain);
  /// The weight of each grid frequency in an over: 1 at the loudest, down to 0 at 12 dB below it; none when the
  /// block is not over.
  static std::optional<std::vector<double>> clipBands(std::span<const float> samples, double gain);

  /// The first FFT bin and the bin weights of each grid frequency.
  struct Band {
    int first = 0;
    std::vector<double> weights;
  };
  static const std::vector<Band>& bands();
};

/// A held over-level that notifies only when it changes.
class EqOverLevel : public base::ChangeNotifier {
 public:
  const std::optional<double>& value() const { return value_; }
  void set(std::optional<double> value) {
    if (value == value_) return;
    value_ = value;
    notifyListeners();
  }

 private:
  std::optional<double> value_;
};

template <class Player, class Controller>
class EqSpectrumOf : public EqLiveOf<Player, Controller>, public EqSpectrumMeasure {
  using Live = EqLiveOf<Player, Controller>;

 public:
  /// The live kind: it retunes its tap on the next measured frame after the controller changes.
  EqSpectrumOf(std::shared_ptr<Player> player, std::shared_ptr<Controller> eq, EqPcmStart start)
      : Live(std::move(player), std::move(eq), std::move(start), "equalizer spectrum: ") {
    if (this->eq_) this->eqChanges_ = this->eq_->listen([this] { retuneDue_ = true; });
  }
  /// The fixed kind, for a panel shown where no player exists: it never measures.
  static std::shared_ptr<EqSpectrumOf> fixed() { return std::make_shared<EqSpectrumOf>(nullptr, nullptr, nullptr); }

  /// The smoothed levels in dB on the curve grid; none when there is nothing to draw.
  const std::optional<std::vector<double>>& levels() const { return levels_; }
  /// The clip highlight's weight on the curve grid, faded; none when there is none.
  const std::optional<std::vector<double>>& clip() const { return clip_; }
  /// The level in dB by which the equalized track went over full scale lately, held 1.5 s; none when it did not.
  const std::optional<double>& over() const { return over_->value(); }
  /// Tells its listeners only when `over` changes, for what shows it (the panel's footer rebuilds with it).
  std::shared_ptr<const EqOverLevel> overLevel() const { return over_; }

 private:
  void wake() override {
    if (this->following_ && (this->player_->playing() || levels_)) this->startTicker();
  }

  void release() override {
    tap_.reset();
    tapPcm_.reset();
    Live::release();
  }

  void setOver(std::optional<double> over) { over_->set(over); }

  /// The equalized samples of the span, or none while the equalizer is off.
  std::optional<std::vector<float>> heard(double from, double to) {
    const auto request = this->eq_ ? this->eq_->chainRequest() : std::nullopt;
    if (!request) {
      tap_.reset();
      tapPcm_.reset();
      return std::nullopt;
    }
    if (!tap_ || tapPcm_ != this->pcm_) {
      tap_.emplace([pcm = this->pcm_](double a, double b) { return pcm->read(a, b); }, EqDsp(*request, kEqPcmRate));
      tapPcm_ = this->pcm_;
    } else if (retuneDue_) {
      tap_->dsp().retune(*request);
    }
    retuneDue_ = false;
    return tap_->read(from, to);
  }

  void tick(base::Duration elapsed) override {
    if (this->lastTick_.count() != 0 && elapsed - this->lastTick_ < base::Duration(30)) return;
    const double dt = this->stepOf(elapsed, 1.0 / 30);
    this->followTrack();

    const auto& grid = curveGrid();
    std::vector<double> targets(grid.size(), -120.0);
    const bool playing = this->player_->playing();
    bool overNow = false;
    if (playing && this->pcm_) {
      const double centre = this->position() + kEqLookAhead;
      const double half = 2048.0 / kEqPcmRate;
      targets = measure(this->pcm_->read(centre - half, centre + half));
      const auto track = this->player_->current();
      if (const auto samples = heard(centre - half, centre + half); samples && track) {
        const auto& player = *this->player_;
        const double volume =
            playback::engineVolume(player.loudness().levelDbFor(player.levelTrack(*track)), player.volume());
        const double gain = volume * volume * volume;
        if (const auto v = overDbOf(*samples, gain)) {
          overNow = true;
          rawClip_ = clipBands(*samples, gain);
          fade_ = 1;
          sinceOver_ = 0;
          setOver(std::ceil(std::max(over_->value().value_or(*v), *v) * 10) / 10);
        }
      }
    }
    // The frame of an over shows it at full strength; the hold and the fade count from the frames after it.
    if (!overNow) {
      sinceOver_ += dt;
      if (sinceOver_ >= 1.5) setOver(std::nullopt);
      fade_ = std::max(0.0, fade_ - dt / 0.5);
    }
    if (fade_ > 0 && rawClip_) {
      clip_ = *rawClip_;
      for (auto& w : *clip_) w *= fade_;
    } else {
      clip_.reset();
    }

    const size_t n = targets.size();
    std::vector<double> smooth(n);
    for (size_t i = 0; i < n; ++i)
      smooth[i] = (targets[i == 0 ? 0 : i - 1] + 2 * targets[i] + targets[i + 1 == n ? i : i + 1]) / 4;
    if (!levels_) {
      levels_ = std::move(smooth);
    } else {
      const double rise = 1 - std::exp(-dt / 0.03);
      const double fall = 1 - std::exp(-dt / 0.18);
      for (size_t i = 0; i < n; ++i) {
        auto& level = (*levels_)[i];
        level += (smooth[i] - level) * (smooth[i] > level ? rise : fall);
      }
    }
    this->notifyListeners();
    if (!playing && std::ranges::all_of(*levels_, [](double v) { return v < -80; })) {
      levels_.reset();
      this->stopTicker();
      this->notifyListeners();
    }
  }

  std::optional<std::vector<double>> levels_;
  std::optional<std::vector<double>> clip_;
  std::optional<std::vector<double>> rawClip_;
  std::shared_ptr<EqOverLevel> over_ = std::make_shared<EqOverLevel>();
  double fade_ = 0;
  double sinceOver_ = 0;
  std::optional<EqTap> tap_;
  std::shared_ptr<playback::TrackPcm> tapPcm_;
  bool retuneDue_ = true;
};

template <class Player, class Controller>
class EqBandMeterOf : public EqLiveOf<Player, Controller> {
  using Live = EqLiveOf<Player, Controller>;

 public:
  /// The live kind: its followers are retuned from the controller's chain now and on every change.
  EqBandMeterOf(std::shared_ptr<Player> player, std::shared_ptr<Controller> eq, EqPcmStart start)
      : Live(std::move(player), std::move(eq), std::move(start), "equalizer band meter: ") {
    if (!this->eq_) return;
    this->eqChanges_ = this->eq_->listen([this] { retune(); });
    retune();
  }
  /// The fixed kind: no readings, ever.
  static std::shared_ptr<EqBandMeterOf> fixed() { return std::make_shared<EqBandMeterOf>(nullptr, nullptr, nullptr); }

  /// The reading of the band at this index of the chain in use; none when it is not followed, and while another
  /// output than the one in use is edited, since the followers belong to the chain in use.
  std::optional<EqMeterReading> reading(int index) const {
    if (!this->eq_ || this->eq_->editingAnother()) return std::nullopt;
    return dynamics_.reading(index);
  }
  const EqDynamics& dynamics() const { return dynamics_; }

 private:
  void retune() {
    const auto request = this->eq_->chainRequest();
    dynamics_.retune(request ? &*request : nullptr);
    wake();
  }

  void wake() override {
    if (this->player_ && dynamics_.any() && (this->player_->playing() || !dynamics_.still())) this->startTicker();
  }

  void release() override {
    readEnd_.reset();
    Live::release();
  }

  void tick(base::Duration elapsed) override {
    const double dt = this->stepOf(elapsed, 1.0 / 60);
    this->followTrack();
    const bool playing = this->player_->playing();
    if (!playing || !this->pcm_) {
      readEnd_.reset();
      dynamics_.settle(dt);
    } else {
      const double end = this->position() + kEqLookAhead;
      double start = end - 1.0 / 60;
      // Read on from the last block, unless playback jumped back, ahead or stalled.
      if (readEnd_ && end >= *readEnd_ && end - *readEnd_ <= 0.25) start = *readEnd_;
      dynamics_.add(this->pcm_->read(start, end));
      readEnd_ = end;
    }
    this->notifyListeners();
    if (!dynamics_.any() || (!playing && dynamics_.still())) this->stopTicker();
  }

  EqDynamics dynamics_;
  std::optional<double> readEnd_;
};

}  // namespace eq

namespace playback {
class PlayerService;
}

namespace eq {
using EqSpectrum = EqSpectrumOf<playback::PlayerService, EqController>;
using EqBandMeter = EqBandMeterOf<playback::PlayerService, EqController>;
}  // namespace eq
