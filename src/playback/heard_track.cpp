#include "playback/heard_track.hpp"

namespace playback {
namespace {
/// A resume waits for the entry to be ready; by then a position past this means the person already moved.
constexpr player::Micros kResumeWithin = std::chrono::seconds(2);
/// An entry found this close to its kept place was opened there: it is not sought again.
constexpr player::Micros kAtPlace = std::chrono::milliseconds(250);
/// A heard position jumping back below this is a reload or a late event, not a move.
constexpr player::Micros kHeardFloor = std::chrono::seconds(1);
}  // namespace

void HeardTrack::keep(TrackPlaces* places) const {
  if (heard_ && places) places->keep(heard_->track, heardAt_);
}

void HeardTrack::leave(TrackPlaces* places) {
  if (!heard_) return;
  keep(places);
  heard_.reset();
}

void HeardTrack::follow(const std::optional<QueueEntry>& current, player::Micros position, TrackPlaces* places,
                        bool resumes) {
  if (!(current && heard_ && current->id == heard_->id)) {
    leave(places);
    if (current) {
      heard_ = current;
      heardAt_ = position;
      resumeAt_.reset();
      if (!loadedAtPlace_ && places && resumes) {
        if (auto place = places->placeOf(current->track)) {
          resumeAt_ = std::pair(*place, current->id);
          heardAt_ = *place;
        }
      }
    }
  }
  loadedAtPlace_ = false;
}

std::optional<player::Micros> HeardTrack::onEvent(const player::PlaybackEvent& event, const QueueEntry& entry,
                                                  bool inBook) {
  if (resumeAt_ && !inBook && resumeAt_->second == entry.id &&
      event.processingState == player::ProcessingState::ready) {
    const auto place = resumeAt_->first;
    resumeAt_.reset();
    if (event.updatePosition < kResumeWithin && event.updatePosition + kAtPlace < place) {
      heardAt_ = place;
      return place;
    }
  }
  if (heard_ && heard_->id == entry.id && (event.updatePosition >= heardAt_ || event.updatePosition >= kHeardFloor))
    heardAt_ = event.updatePosition;
  return std::nullopt;
}

}  // namespace playback
