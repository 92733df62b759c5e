// What the sidebar analyzer measures each display frame from a window of the playing track's stereo PCM: the
// spectrum's bars on a logarithmic axis from 50 Hz to 16 kHz, the scope's trace and the two level bars. Heights are
// fractions from 0 (empty) to 1 (full); nothing here draws. The window comes from the track's decode, or from the
// equalizer's filtered copy of it when the analyzer shows the sound after the equalizer: both are interleaved stereo
// floats at 44.1 kHz. UI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace visualizer {

/// Bars that jump up at once, fall at a set speed, and carry peak caps that are held, then fall ever faster.
class MeterBars {
 public:
  explicit MeterBars(std::size_t count);
  virtual ~MeterBars() = default;

  /// How far a bar may drop per second, in bar heights.
  double fallPerSecond = 1.8;
  /// How long a cap stays before it falls.
  double holdSeconds = 0.4;

  std::span<const double> values() const { return values_; }
  std::span<const double> peaks() const { return peaks_; }
  std::span<const double> targets() const { return targets_; }
  std::size_t count() const { return values_.size(); }

  /// Every target to 0; bars and caps are left to fall.
  void silence();
  /// Nothing on the bars can move any more: every cap and every target at 0.
  bool still() const;
  /// One display frame, `dt` seconds after the last (at most 0.1 s counts), after this frame's targets are set.
  void step(double dt);

 protected:
  /// (x − low) / (high − low), clamped to [0, 1].
  static double height(double x, double low, double high);
  std::vector<double> targets_;

 private:
  std::vector<double> values_, peaks_, holdTimers_, peakSpeeds_;
};

/// The spectrum: one bar per band, the bands sharing out 50 Hz to 16 kHz evenly on a logarithmic axis.
class Spectrum : public MeterBars {
 public:
  static constexpr double kRate = 44100;

  /// `bars` bands (the analyzer offers 20, 32, 48 and 64).
  explicit Spectrum(int bars);

  /// The transform length for a bar count: 2,048 up to 20 bars, else 4,096.
  static int sizeFor(int bars);
  int bars() const { return bars_; }
  int size() const { return size_; }
  /// Where each band's bins start, and the share of each bin's width inside the band.
  std::span<const int> startBins() const { return startBins_; }
  const std::vector<double>& weights(int band) const { return weights_[band]; }
  double tilt(int band) const { return tilts_[band]; }

  /// Sets the targets from interleaved stereo samples, normally `size` frames (fewer are padded with silence).
  void measure(std::span<const float> samples);

 private:
  int bars_;
  int size_;
  std::vector<double> window_, re_, im_;
  std::vector<int> startBins_;
  std::vector<std::vector<double>> weights_;
  std::vector<double> tilts_;
};

/// 512 frames of the window for an oscilloscope line, started on a rising zero crossing when there is one.
class ScopeTrace {
 public:
  static constexpr std::size_t kLength = 512;

  std::array<float, kLength> left{};
  std::array<float, kLength> right{};

  /// Interleaved stereo samples; under 1,024 frames the trace is flat.
  void measure(std::span<const float> samples);
  void silence();
};

/// The two level bars, left and right, from meter readings in dB.
class StereoLevels : public MeterBars {
 public:
  StereoLevels() : MeterBars(2) {}

  /// A bar is empty at −`rangeDb` dB and full at +3 dB; minus infinity is empty.
  void measure(int rangeDb, double leftDb, double rightDb);
};

}  // namespace visualizer
