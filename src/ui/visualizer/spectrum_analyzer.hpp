// The small live display at the foot of the sidebar: a spectrum of what plays (or an oscilloscope line) in the
// wide sidebar, two LED level bars, left and right, in the collapsed one. Each frame it reads the playing track's
// decode slightly ahead of the playback position, optionally through the equalizer's filters, so that what it shows
// lines up with what is heard; it runs only while something plays or its bars still fall. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "eq/eq_controller.hpp"
#include "eq/eq_live.hpp"
#include "playback/player_service.hpp"
#include "state/setting_enums.hpp"
#include "view/core.hpp"
#include "visualizer/meter_bars.hpp"
#include "visualizer/sound_window.hpp"
#include "visualizer/stereo_meters.hpp"

namespace ui::visualizer {

using state::AnalyzerColors;
using state::AnalyzerSpeed;
using state::LevelMeter;
using state::PeakHold;

/// What the analyzer shows and how; a change takes effect at once.
struct AnalyzerInputs {
  /// The two LED level bars instead of the spectrum or scope.
  bool levels = false;
  /// The scope line instead of the spectrum; ignored with `levels`.
  bool scope = false;
  AnalyzerSpeed speed = AnalyzerSpeed::medium;
  PeakHold peaks = PeakHold::mediumHold;
  AnalyzerColors colors = AnalyzerColors::classic;
  LevelMeter meter = LevelMeter::vu;
  /// The level bars span −`rangeDb` dB to +3 dB.
  int rangeDb = 36;
  /// Spectrum bars: 20, 32, 48 or 64.
  int bands = 20;
  /// Measure the sound after the equalizer.
  bool postEq = true;
  friend bool operator==(const AnalyzerInputs&, const AnalyzerInputs&) = default;
};

/// How far the spectrum bars fall per second, and how long the caps hang.
double fallRateOf(AnalyzerSpeed speed);
double holdSecondsOf(PeakHold peaks);

/// How far ahead of the heard position the analyzer reads, in seconds.
inline constexpr double kAnalyzerLookAhead = 0.08;

/// The analyzer's live part: follows the player and the track, reads and measures once a frame, and notifies its
/// listeners after every frame.
class AnalyzerFeed final : public eq::EqLiveOf<playback::PlayerService, eq::EqController> {
  using Live = eq::EqLiveOf<playback::PlayerService, eq::EqController>;

 public:
  AnalyzerFeed(std::shared_ptr<playback::PlayerService> player, std::shared_ptr<eq::EqController> eq,
               eq::EqPcmStart start);

  void setInputs(const AnalyzerInputs& inputs);
  const AnalyzerInputs& inputs() const { return inputs_; }

  const ::visualizer::Spectrum& spectrum() const { return *spectrum_; }
  const ::visualizer::StereoLevels& levelBars() const { return levelBars_; }
  const ::visualizer::ScopeTrace& trace() const { return trace_; }
  const ::visualizer::StereoMeters& meters() const { return meters_; }
  /// Frames measured since it was made.
  std::int64_t frames() const { return frames_; }
  /// Whether the sound it reads goes through the equalizer's filters now.
  bool filtered() const { return window_ && window_->filtered(); }

  /// One frame at `elapsed` since the ticker started (the ticker calls it; tests may too).
  void tick(base::Duration elapsed) override;

 private:
  void wake() override;
  void release() override;
  /// The sound to measure from `from` to `to` seconds: the decode as it is, or through the equalizer.
  std::vector<float> read(double from, double to);

  AnalyzerInputs inputs_;
  std::unique_ptr<::visualizer::Spectrum> spectrum_;
  ::visualizer::StereoLevels levelBars_;
  ::visualizer::ScopeTrace trace_;
  ::visualizer::StereoMeters meters_;
  std::optional<::visualizer::SoundWindow> window_;
  bool eqDirty_ = true;
  std::optional<double> readEnd_;
  std::int64_t frames_ = 0;
};

/// The analyzer view: fills the space it is given, in a layer of its own that repaints every frame.
struct SpectrumAnalyzer {
  AnalyzerInputs inputs;
  friend bool operator==(const SpectrumAnalyzer&, const SpectrumAnalyzer&) = default;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::visualizer
