// The preamp side of the equalizer: what the playing track allows (its headroom after levelling and the peaks its
// scans measured for each curve), the automatic preamp of a profile from that, and the glide that moves the heard
// preamp and the limiter's level towards their targets in 20 ms steps instead of jumping.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/clock.hpp"
#include "eq/eq_profile.hpp"
#include "eq/eq_state.hpp"

namespace eq {

/// Every band of both layers (the correction's only while on) is off, or carries a gain of less than 0.05 dB.
bool isFlat(const EqProfile& profile);

/// A preamp in dB as the user sets it: to the nearest 0.5 dB (halves away from zero), held to −12..12.
double roundPreampDb(double db);

class EqPreamp {
 public:
  static constexpr base::Duration kGlideStep{20};
  /// The share of the remaining distance the preamp covers in one step.
  static constexpr double kGlideShare = 0.18;
  /// How far the limiter's level moves in one step, in dB.
  static constexpr double kLevelStepDb = 0.5;

  /// Reads the controller's state; `stepped` runs after every glide step (the owner applies the chain and
  /// notifies). Both outlive this object.
  EqPreamp(const EqState& state, std::function<void()> stepped);

  /// The preamp `profile` plays with on output `outputId`: its manual value, the gliding value for the profile
  /// stored for the output in use, else the automatic value.
  double preampFor(const EqProfilePtr& profile, std::string_view outputId) const;
  /// The automatic value of a profile on an output.
  double autoFor(const EqProfile& profile, std::string_view outputId) const;
  /// The limiter's level in dB now (gliding), never above 0.
  double limiterLevelDb() const;

  /// Takes the playing track's headroom and levelling gain; a new track forgets every measurement. False when
  /// nothing changed.
  bool setHeadroom(const std::optional<std::string>& trackId, double headroomDb, double levelDb);
  /// Records a whole-track scan of `profile`; false when the track is not the playing one.
  bool setScanned(const std::string& trackId, const EqProfile& profile, double peakDb, double quickDb, double flatDb);
  /// Records a quick estimate; false when dropped (another track, no whole-track scan yet, the curve scanned).
  bool setEstimated(const std::string& trackId, const EqProfile& profile, double quickDb);
  bool hasScanned(const EqProfile& profile) const;
  bool hasEstimated(const EqProfile& profile) const;

  /// Lets the glide follow the state after a change: sets the values it starts from and starts or stops the
  /// 20 ms steps.
  void follow();
  /// Stops the glide's steps.
  void stop();
  bool gliding() const { return gliding_; }

  const std::optional<std::string>& trackId() const { return trackId_; }
  double roomDb() const { return roomDb_; }
  double levelDb() const { return levelDb_; }

 private:
  std::optional<double> peakFor(const EqProfile& profile) const;
  /// The headroom the automatic value may use on an output: the playing track's on the output in use, else none.
  double roomFor(std::string_view outputId) const;
  bool settled() const;
  void step();

  const EqState& state_;
  std::function<void()> stepped_;

  std::optional<std::string> trackId_;
  double roomDb_ = 0;
  double levelDb_ = 0;
  std::optional<double> flatPeakDb_;
  std::optional<double> lastPeakDb_;
  std::unordered_map<std::string, double> scannedPeaks_;
  std::unordered_map<std::string, double> estimatedPeaks_;
  double biasDb_ = 0;
  std::optional<double> glidePreampDb_;
  std::optional<double> manualPreampDb_;
  std::optional<double> glideLevelDb_;
  base::Timer glideTimer_;
  bool gliding_ = false;
};

}  // namespace eq
