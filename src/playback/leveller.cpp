/*
 * Steers one loudness level from entry to entry. A move either switches at once or, near the end
 * of the levelled track, arms a timer that switches later; both paths meet in a recomputation of
 * the target, which is set directly or approached by a timed glide. Playback events keep the
 * position and length that the near-end test reads. Both timers hold weak pointers, so a late tick
 * after destruction does nothing.
 */
#include "playback/leveller.hpp"

#include <cmath>

namespace playback {
namespace {
/// Within this of its end a track is about to hand over gaplessly to the next one.
constexpr player::Micros kNearEnd = std::chrono::milliseconds(1500);
/// How long a gapless hand-over waits before the new level applies: the old track still sounds.
constexpr auto kLevelDelay = std::chrono::milliseconds(200);
/// A level change smaller than this is applied at once.
constexpr double kLeastGlide = 0.01;
// Fifty steps of 30 ms make a glide of 1.5 s.
constexpr auto kGlideStep = std::chrono::milliseconds(30);
constexpr int kGlideSteps = 50;
}  // namespace

Leveller::Leveller(std::function<bool()> playing, std::function<void()> changed)
    : playing_(std::move(playing)), changed_(std::move(changed)) {}

bool Leveller::setSettings(LoudnessSettings settings) {
  if (settings == settings_) return false;
  settings_ = settings;
  apply();
  return true;
}

void Leveller::setStore(std::shared_ptr<LoudnessStore> store) {
  store_ = std::move(store);
  apply();
}

kz::Track Leveller::filled(const kz::Track& track) const { return store_ ? store_->fill(track) : track; }

// Album progress is dropped when no track is given, so it is never held without a track.
void Leveller::setMeasuring(std::optional<std::string> trackId, std::optional<MeasuringAlbum> album) {
  measuringId_ = std::move(trackId);
  measuringAlbum_ = measuringId_ ? std::move(album) : std::nullopt;
  if (!measuringId_) apply();
}

// Asked to glide to the target already being approached, it leaves the running glide alone instead
// of restarting it; the callback still sends the volume.
void Leveller::apply(bool glide) {
  const double target = levelled_ ? levelDbFor(levelled_->track).value_or(0) : 0;
  if (!glide)
    glideTo(false, target);
  else if (target != glideTarget_)
    glideTo(true, target);
  changed_();
}

// The track's own length comes first, the player's reported one second; with neither, the answer
// is no. A 200 s track at 198.6 s has 1.4 s left and counts, at 198.5 s it does not.
bool Leveller::nearEnd() const {
  if (!levelled_) return false;
  auto length = std::chrono::duration_cast<player::Micros>(levelled_->track->duration);
  if (length.count() <= 0) length = levelledLength_.value_or(player::Micros(0));
  return length.count() > 0 && length - levelledAt_ < kNearEnd;
}

void Leveller::switchTo(const QueueEntry& entry) {
  pending_.reset();
  switchTimer_.cancel();
  levelled_ = entry;
  levelledAt_ = player::Micros(0);
  levelledLength_.reset();
  apply(false);
}

void Leveller::moveTo(const QueueEntry& entry, bool skipped, bool handsOver) {
  // A repeated report of the awaited entry must not restart its delay.
  if (!skipped && pending_ == entry.id) return;
  pending_.reset();
  switchTimer_.cancel();
  if (levelled_ && levelled_->id == entry.id) return;
  if (!skipped && handsOver && playing_() && nearEnd()) {
    pending_ = entry.id;
    auto weak = base::weakFrom(this);
    switchTimer_ = base::after(kLevelDelay, [weak, next = entry] {
      if (auto self = weak.lock()) self->switchTo(next);
    });
    return;
  }
  switchTo(entry);
}

void Leveller::onEvent(const QueueEntry& entry, const player::PlaybackEvent& event) {
  if (!levelled_ || levelled_->id != entry.id) return;
  // A zero position near the end is ignored: taking it would make the near-end test fail just when
  // the hand-over is judged.
  if (event.updatePosition.count() != 0 || !nearEnd()) levelledAt_ = event.updatePosition;
  if (event.duration) levelledLength_ = event.duration;
}

void Leveller::stop() {
  pending_.reset();
  switchTimer_.cancel();
  glideTimer_.cancel();
}

void Leveller::glideTo(bool glide, double target) {
  glideTimer_.cancel();
  // Starting from the level of this moment lets an interrupted glide continue without a jump.
  glideFrom_ = levelDb_;
  glideTarget_ = target;
  if (!glide || !playing_() || std::abs(target - levelDb_) < kLeastGlide) {
    levelDb_ = target;
    return;
  }
  glideStep_ = 0;
  auto weak = base::weakFrom(this);
  glideTimer_ = base::every(kGlideStep, [weak] {
    auto self = weak.lock();
    if (!self) return;
    const double t = static_cast<double>(++self->glideStep_) / kGlideSteps;
    // Cubic ease in and out.
    const double eased = t < 0.5 ? 4 * t * t * t : 1 - std::pow(2 - 2 * t, 3) / 2;
    self->levelDb_ = self->glideFrom_ + (self->glideTarget_ - self->glideFrom_) * eased;
    if (self->glideStep_ >= kGlideSteps) {
      self->levelDb_ = self->glideTarget_;
      self->glideTimer_.cancel();
    }
    self->changed_();
  });
}

}  // namespace playback
