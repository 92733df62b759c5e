/*
 * Turns snapshots of the player into heard time and hands each play on once it has enough. Player
 * changes and playback events both lead to observe, which decides whether the play goes on,
 * restarts or ends; tick adds the time and does the counting. Time is added before a play is
 * replaced or dropped, so its last stretch still counts.
 */
#include "scrobble/play_counter.hpp"

#include <algorithm>

#include "playback/player_service.hpp"

namespace scrobble {

namespace {

/// A return to the start after this share of the track was passed begins a new play of the same entry (repeat one).
constexpr double kRoundAgainShare = 0.9;
constexpr std::chrono::microseconds kStartZone = std::chrono::seconds(2);

}  // namespace

PlayCounter::PlayCounter(std::vector<std::shared_ptr<ScrobbleService>> scrobblers, base::Duration tick)
    : scrobblers_(std::move(scrobblers)), tickEvery_(tick) {}

// A track of 300 s needs 150 s; one of 600 s would need 300 s and is capped at 240 s.
base::Duration PlayCounter::neededFor(std::chrono::milliseconds length) {
  if (length.count() <= 0) return kMostNeeded;
  return std::min<base::Duration>(length / 2, kMostNeeded);
}

void PlayCounter::follow(std::shared_ptr<playback::PlayerService> player) {
  player_ = std::move(player);
  // The listeners hold only a weak reference, so the subscriptions do not keep the counter alive.
  auto weak = base::weakFrom(this);
  auto look = [weak] {
    auto self = weak.lock();
    if (!self || !self->player_) return;
    const auto& player = *self->player_;
    const auto entry = player.currentEntry();
    self->observe({.entry = entry ? std::optional(entry->id) : std::nullopt,
                   .track = entry ? std::optional(entry->track) : std::nullopt,
                   .playing = player.playing() && player.currentStarted(),
                   .position = player.positionNow()});
  };
  changes_ = player_->listen(look);
  progress_ = player_->player().local().playbackEvents().listen([look](const player::PlaybackEvent&) { look(); });
  look();
}

// Replaces the whole record, so heard time, start time and the counted mark begin anew, and since
// is empty until observe sees it playing.
void PlayCounter::begin(std::int64_t entry, const kz::Track& track) {
  current_ = Current{.entry = entry, .track = track};
}

void PlayCounter::observe(const PlayerView& view) {
  if (!view.entry || !view.track) {
    tick();
    current_.reset();
    ticker_.cancel();
    return;
  }
  if (!current_ || current_->entry != *view.entry) {
    tick();
    begin(*view.entry, *view.track);
  } else {
    const auto length = std::chrono::duration_cast<std::chrono::microseconds>((*view.track)->duration);
    // With a track of 200 s, going from 185 s to 0.5 s starts a new play, since 185 is at least
    // 180; going back from 100 s continues the same one.
    const bool roundAgain =
        length.count() > 0 && view.position < kStartZone &&
        static_cast<double>(current_->lastPosition.count()) >= kRoundAgainShare * static_cast<double>(length.count());
    if (roundAgain) {
      tick();
      begin(*view.entry, *view.track);
    }
  }
  auto& current = *current_;
  current.lastPosition = view.position;
  if (view.playing && !current.since) {
    // Set only on the first start, so a play resumed after a pause keeps the time it began.
    if (!current.startedAtMs) current.startedAtMs = base::wallMs();
    current.since = base::now();
    startTicking();
  } else if (!view.playing && current.since) {
    // Adds the stretch up to the pause; since must be cleared after this, because tick sets it
    // again.
    tick();
    current_->since.reset();
    ticker_.cancel();
  }
}

void PlayCounter::startTicking() {
  auto weak = base::weakFrom(this);
  ticker_ = base::every(tickEvery_, [weak] {
    if (auto self = weak.lock()) self->tick();
  });
}

void PlayCounter::tick() {
  if (!current_) return;
  auto& current = *current_;
  if (current.since) {
    const auto now = base::now();
    current.heard += now - *current.since;
    // Moving the mark forward keeps the next tick from adding the same stretch twice.
    current.since = now;
  }
  if (current.counted || current.heard < neededFor(current.track->duration)) return;
  // Marked before the hand-over, so later ticks of this play send nothing more.
  current.counted = true;
  const auto& track = current.track;
  const Play play{.artist = track->artistName,
                  .title = track->title,
                  .album = track->albumTitle,
                  .albumArtist = track->albumArtist.value_or(""),
                  .length = track->duration,
                  .trackNumber = track->index,
                  .startedAtMs = current.startedAtMs.value_or(base::wallMs())};
  for (const auto& scrobbler : scrobblers_) scrobbler->played(play);
}

}  // namespace scrobble
