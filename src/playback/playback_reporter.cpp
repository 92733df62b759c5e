#include "playback/playback_reporter.hpp"

#include "base/log.hpp"

namespace playback {
namespace {
constexpr auto kPeriod = std::chrono::seconds(10);
/// A position that drops below this is a player that already stopped or reset, not a move.
constexpr Micros kTrustedFloor = std::chrono::seconds(1);
/// How far into a track a play must have come for a return to its start to begin another play of it.
constexpr double kPlayedShare = 0.9;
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
    if (const auto entry = self->service_->currentEntry(); entry && entry->id == self->reportedEntry_)
      (void)self->follow();
  });
}

void PlaybackReporter::changed() {
  const auto track = service_->current();
  const auto library = service_->backend();
  const bool playing = service_->playing();
  const bool atEnd = service_->player().processingState() == player::ProcessingState::completed;
  const auto state = [](bool playing) { return playing ? kz::PlaybackState::playing : kz::PlaybackState::paused; };

  // A play is of a queue entry: the same track queued twice, one after the other, is two plays.
  const auto entry = service_->currentEntry();
  const auto entryId = entry ? std::optional(entry->id) : std::nullopt;
  if (entryId != reportedEntry_) {
    stopReported();
    reported_ = track;
    reportedEntry_ = entryId;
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
    if (playing != wasPlaying_ && !follow()) report(*track, library, state(playing), service_->player().position());
  }
  wasPlaying_ = playing;
  (void)follow();
  timer_.cancel();
  if (!playing || !track || !library) return;
  auto weak = base::weakFrom(this);
  timer_ = base::every(kPeriod, [weak, track = *track, library] {
    auto self = weak.lock();
    if (!self || self->follow()) return;
    self->report(track, library, kz::PlaybackState::playing, self->service_->player().position());
  });
}

bool PlaybackReporter::follow() {
  const auto position = service_->player().position();
  const auto length = reported_ ? std::chrono::duration_cast<Micros>((*reported_)->duration) : Micros(0);
  const bool roundAgain =
      !ended_ && length.count() > 0 && position < kTrustedFloor &&
      static_cast<double>(lastPosition_.count()) >= kPlayedShare * static_cast<double>(length.count());
  if (!roundAgain) {
    notePosition();
    return false;
  }
  // Back at the start of the same entry after its end (repeat one, a queue of one under repeat all, or a move to
  // its start): the play that came that far stops there, and a new one begins.
  stopReported();
  ended_ = false;
  lastPosition_ = position;
  if (reportedLibrary_)
    report(*reported_, reportedLibrary_, service_->playing() ? kz::PlaybackState::playing : kz::PlaybackState::paused,
           position);
  return true;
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
