/*
 * Turns what is known of the playing track into the preamp heard on the output in use.
 * Measurements come in through setHeadroom, setScanned and setEstimated; peakFor picks the best
 * one for a curve, autoFor makes a target of it, and follow and step move the heard values there.
 * A track has to be announced with setHeadroom before its scans are taken, and a scan has to come
 * before estimates. The setters only store, so a glide starts with the next call to follow.
 */
#include "eq/eq_preamp.hpp"

#include <algorithm>
#include <cmath>

namespace eq {

namespace {

constexpr double kMaxPreampDb = 12;
/// The predicted or measured peak is held this far below full scale.
constexpr double kPeakMarginDb = 0.5;
/// Differences below this are not heard.
constexpr double kSettleDb = 0.05;

// A band that is on with a shape carrying no gain is never flat, whatever its gain field says.
bool flatBand(const EqBand& band) { return !band.on || (carriesGain(band.shape) && std::abs(band.gain) < kSettleDb); }

}  // namespace

bool isFlat(const EqProfile& profile) {
  return std::ranges::all_of(profile.bands, flatBand) && std::ranges::all_of(profile.activeCorrectionBands(), flatBand);
}

// For example 3.3 doubles to 6.6, rounds to 7 and gives 3.5.
double roundPreampDb(double db) { return std::clamp(std::round(db * 2) / 2, -kMaxPreampDb, kMaxPreampDb); }

EqPreamp::EqPreamp(const EqState& state, std::function<void()> stepped) : state_(state), stepped_(std::move(stepped)) {}

// Profiles are compared by pointer, so an equal copy that is not the stored one gets the automatic
// value, not the gliding one.
double EqPreamp::preampFor(const EqProfilePtr& profile, std::string_view outputId) const {
  if (!profile) return 0;
  if (!profile->preampAuto) return profile->preampDb;
  if (glidePreampDb_ && outputId == state_.inUse.id && profile == state_.inUseProfile()) return *glidePreampDb_;
  return autoFor(*profile, outputId);
}

double EqPreamp::autoFor(const EqProfile& profile, std::string_view outputId) const {
  const bool inUse = outputId == state_.inUse.id;
  const double lift = profile.liftDb;
  const auto peak = inUse ? peakFor(profile) : std::nullopt;
  double value = 0;
  if (!peak) {
    const double cut = profile.autoDb;
    // With a cut of -6, room of 4 and lift of 3 this is min(3, -2.5) = -2.5.
    value = std::min(lift, cut + roomFor(outputId) - kPeakMarginDb);
    // Without this a flat curve with no room would be turned down by the 0.5 dB margin alone.
    if (cut >= -kSettleDb) value = std::max(value, 0.0);  // the curve boosts by nothing that counts
  } else {
    // With a level of -3, a peak of 1 and a lift of 2 this is min(2, 1.5) = 1.5.
    value = std::min(lift, -(std::min(levelDb_, 0.0) + *peak) - kPeakMarginDb);
    // peakFor gives a peak only while flatPeakDb_ is set, so it can be read here.
    if (*peak <= *flatPeakDb_ + kSettleDb) value = std::max(value, 0.0);  // the curve does not raise the peak
  }
  return std::clamp(value, -kMaxPreampDb, kMaxPreampDb);
}

std::optional<double> EqPreamp::peakFor(const EqProfile& profile) const {
  if (!flatPeakDb_) return std::nullopt;
  if (isFlat(profile)) return flatPeakDb_;
  if (auto found = scannedPeaks_.find(profile.curveKey); found != scannedPeaks_.end()) return found->second;
  if (auto found = estimatedPeaks_.find(profile.curveKey); found != estimatedPeaks_.end()) return found->second;
  // A curve not measured yet borrows the latest peak of this track until its own arrives.
  return lastPeakDb_;
}

double EqPreamp::roomFor(std::string_view outputId) const { return outputId == state_.inUse.id ? roomDb_ : 0; }

double EqPreamp::limiterLevelDb() const { return glideLevelDb_.value_or(std::min(levelDb_, 0.0)); }

bool EqPreamp::setHeadroom(const std::optional<std::string>& trackId, double headroomDb, double levelDb) {
  const double room = std::round(headroomDb * 10) / 10;
  // Headroom is compared after rounding to 0.1 dB, so smaller wobbles do not count as a change.
  if (room == roomDb_ && levelDb == levelDb_ && trackId == trackId_) return false;
  roomDb_ = room;
  levelDb_ = levelDb;
  if (trackId != trackId_) {
    trackId_ = trackId;
    flatPeakDb_.reset();
    scannedPeaks_.clear();
    estimatedPeaks_.clear();
    lastPeakDb_.reset();
    biasDb_ = 0;
  }
  return true;
}

bool EqPreamp::setScanned(const std::string& trackId, const EqProfile& profile, double peakDb, double quickDb,
                          double flatDb) {
  if (trackId != trackId_) return false;
  // How far the quick estimate fell short: a scan of 1.2 against 0.9 adds 0.3 to later estimates
  // of this track.
  biasDb_ = std::max(peakDb - quickDb, 0.0);
  flatPeakDb_ = flatDb;
  scannedPeaks_[profile.curveKey] = peakDb;
  lastPeakDb_ = peakDb;
  return true;
}

bool EqPreamp::setEstimated(const std::string& trackId, const EqProfile& profile, double quickDb) {
  if (trackId != trackId_ || !flatPeakDb_ || hasScanned(profile)) return false;
  estimatedPeaks_[profile.curveKey] = quickDb + biasDb_;
  lastPeakDb_ = quickDb + biasDb_;
  return true;
}

bool EqPreamp::hasScanned(const EqProfile& profile) const { return scannedPeaks_.contains(profile.curveKey); }

bool EqPreamp::hasEstimated(const EqProfile& profile) const {
  return estimatedPeaks_.contains(profile.curveKey) || hasScanned(profile);
}

void EqPreamp::follow() {
  const auto& profile = state_.inUseProfile();
  // The first call starts at the target, so the level does not glide in from nowhere.
  if (!glideLevelDb_) glideLevelDb_ = std::min(levelDb_, 0.0);
  if (!profile->preampAuto) {
    // A manual preamp is heard at once; dropping the glide lets the next switch to automatic start
    // from it.
    glidePreampDb_.reset();
    manualPreampDb_ = profile->preampDb;
  } else if (!glidePreampDb_) {
    // The glide starts from the manual value last heard, so switching to automatic is heard as a glide.
    glidePreampDb_ = manualPreampDb_ ? *manualPreampDb_ : autoFor(*profile, state_.inUse.id);
  }
  if (settled()) {
    stop();
  } else if (!gliding_) {
    gliding_ = true;
    glideTimer_ = base::every(kGlideStep, [this] { step(); });
  }
}

// The glide values stay, so a later follow goes on from what is heard.
void EqPreamp::stop() {
  glideTimer_.cancel();
  gliding_ = false;
}

bool EqPreamp::settled() const {
  // An exact comparison works because step ends on the target itself.
  if (glideLevelDb_ != std::min(levelDb_, 0.0)) return false;
  if (!glidePreampDb_) return true;
  return std::abs(autoFor(*state_.inUseProfile(), state_.inUse.id) - *glidePreampDb_) < kSettleDb;
}

void EqPreamp::step() {
  const double level = std::min(levelDb_, 0.0);
  const double current = glideLevelDb_.value_or(level);
  glideLevelDb_ =
      std::abs(level - current) > kLevelStepDb ? current + std::copysign(kLevelStepDb, level - current) : level;
  const auto& profile = state_.inUseProfile();
  if (profile->preampAuto && glidePreampDb_) {
    const double target = autoFor(*profile, state_.inUse.id);
    const double next = *glidePreampDb_ + (target - *glidePreampDb_) * kGlideShare;
    // Shares of the distance alone would never arrive, so the last 0.05 dB is jumped; 6 dB takes
    // 25 steps, about half a second.
    glidePreampDb_ = std::abs(target - next) >= kSettleDb ? next : target;
  }
  // Stopping comes first so that the callback of the last step already sees gliding() as false.
  if (settled()) stop();
  stepped_();
}

}  // namespace eq
