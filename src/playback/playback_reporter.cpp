#include "playback/playback_reporter.hpp"

#include "base/log.hpp"

namespace playback {
namespace {
constexpr auto kPeriod = std::chrono::seconds(10);
/// A position that drops below this is a player that already stopped or reset, not a move.
constexpr Micros kTrustedFloor = std::chrono::seconds(1);
}  // namespace

PlaybackReporter::PlaybackReporter(std::shared_ptr<PlayerService> service) : service_(std::move(service)) {}

void PlaybackReporter::attach() {
  auto weak = base::weakFrom(this);
  changes_ = service_->listen([weak] {
    if (auto self = weak.lock()) self->changed();
  });
  // The place a play reaches is followed as it moves: the periodic reports alone would leave the place where a
  // short track ended somewhere before its last ten seconds.
  progress_ = service_->player().local().playbackEvents().listen([weak](const player::PlaybackEvent&) {
    auto self = weak.lock();
    if (!self || !self->reported_ || self->ended_) return;
    if (const auto track = self->service_->current(); track && (*track)->id == (*self->reported_)->id)
      self->notePosition();
  });
}

void PlaybackReporter::changed() {
  const auto track = service_->current();
  const auto library = service_->backend();
  const bool playing = service_->playing();
  const bool atEnd = service_->player().processingState() == player::ProcessingState::completed;
  const auto state = [](bool playing) { return playing ? kz::PlaybackState::playing : kz::PlaybackState::paused; };

  const auto id = track ? std::optional((*track)->id) : std::nullopt;
  const auto reportedId = reported_ ? std::optional((*reported_)->id) : std::nullopt;
  if (id != reportedId) {
    stopReported();
    reported_ = track;
    reportedLibrary_ = library;
    lastPosition_ = Micros(0);
    ended_ = false;
    if (track && library) report(*track, library, state(playing), service_->player().position());
  } else if (track && library && atEnd) {
    // The queue played out: its last track stopped where it ended, not merely paused.
    stopReported();
  } else if (track && library) {
    if (ended_) {
      // Started again after the queue's end: a new play of the same track.
      ended_ = false;
      lastPosition_ = Micros(0);
    }
    if (playing != wasPlaying_) report(*track, library, state(playing), service_->player().position());
  }
  wasPlaying_ = playing;
  notePosition();
  timer_.cancel();
  if (!playing || !track || !library) return;
  auto weak = base::weakFrom(this);
  timer_ = base::every(kPeriod, [weak, track = *track, library] {
    auto self = weak.lock();
    if (!self) return;
    self->notePosition();
    self->report(track, library, kz::PlaybackState::playing, self->service_->player().position());
  });
}

void PlaybackReporter::notePosition() {
  const auto position = service_->player().position();
  if (position >= lastPosition_ || position >= kTrustedFloor) lastPosition_ = position;
}

void PlaybackReporter::stopReported() {
  if (reported_ && reportedLibrary_ && !ended_)
    report(*reported_, reportedLibrary_, kz::PlaybackState::stopped, lastPosition_);
  ended_ = true;
}

void PlaybackReporter::report(const kz::Track& track, const BackendPtr& library, kz::PlaybackState state,
                              Micros position) const {
  const auto length = std::chrono::duration_cast<Micros>(track->duration);
  if (length.count() > 0 && position > length) position = length;
  if (position.count() < 0) position = Micros(0);
  base::spawn(
      [](BackendPtr library, kz::Track track, kz::PlaybackState state, std::chrono::milliseconds at) -> base::Task<> {
        try {
          co_await library->reportPlayback(std::move(track), state, at);
        } catch (const std::exception& error) {
          base::log("timeline report failed: {}", error.what());
        }
      }(library, track, state, std::chrono::duration_cast<std::chrono::milliseconds>(position)));
}

}  // namespace playback
