/*
 * Sends each transport command to the local player or, once a cast session is attached, to the
 * speaker, while the queue stays in the local player. `cast` opens a session; when this computer
 * is playing, the session stays pending until it reports that it plays, and `handOver` then
 * attaches it and fades the local player out. While attached, local queue changes reach the
 * speaker through `queueMoved`, and the speaker's own advances come back through `advanced`.
 * `moving_` keeps those two paths from answering each other. `endCast` detaches the session and
 * puts the local player at the speaker's position.
 */
#include "cast/castable_player.hpp"

#include <chrono>

#include "base/async.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"

namespace cast {

using namespace std::chrono_literals;

namespace {

constexpr auto kHandoverLimit = 60s;
constexpr auto kAheadAtStart = 2s;
// Bounds each wait separately: `advanced` has two, so it can take about 10 s before it gives up on
// both.
constexpr auto kFollowLimit = 5s;
constexpr auto kPositionSlack = 4s;
constexpr int kFadeSteps = 10;
constexpr auto kSpeakerTicks = 200ms;

base::Duration toDuration(player::Micros micros) { return std::chrono::duration_cast<base::Duration>(micros); }
player::Micros toMicros(base::Duration duration) { return std::chrono::duration_cast<player::Micros>(duration); }

// Runs spawned, with nobody awaiting it, so a failure is logged here. The player is taken by
// shared pointer and lives until the task ends.
base::Task<> resumeHere(std::shared_ptr<player::AudioPlayer> local) {
  try {
    co_await local->play();
  } catch (const std::exception& error) {
    base::log("cast: did not resume: {}", error.what());
  }
}

}  // namespace

CastablePlayer::CastablePlayer(std::shared_ptr<player::AudioPlayer> local) : local_(std::move(local)) {}

CastablePlayer::~CastablePlayer() = default;

// ---- items of the local queue ----

std::optional<CastItem> CastablePlayer::itemAt(std::optional<int> index) const {
  // Any index outside the sequence gives no item, and the negative test comes before the cast to
  // an unsigned type.
  const auto& sequence = local_->sequence();
  if (!itemOf_ || !index || *index < 0 || *index >= static_cast<int>(sequence.size())) return std::nullopt;
  return itemOf_(sequence[static_cast<std::size_t>(*index)]);
}

std::optional<CastItem> CastablePlayer::currentItem() const {
  return local_->sequence().empty() ? std::nullopt : itemAt(local_->currentIndex());
}

std::optional<CastItem> CastablePlayer::followingItem() const { return itemAt(local_->nextIndex()); }

// ---- transport ----

base::Task<> CastablePlayer::play() {
  // Keeps the player alive over the waits; the other coroutines here that use members after a
  // `co_await` do the same.
  const auto self = base::sharedFrom(this);
  if (!session_) co_return co_await local_->play();
  const auto current = currentItem();
  if (!current) co_return;
  const auto session = session_;
  // A speaker that has this item, or is loading it, only needs to play. Otherwise the item is
  // loaded, from the session's position if the session already names it, else from the local one.
  if ((session->current() || session->phase() == CastPhase::loading) && session->item() == current) {
    co_await session->play();
    co_return;
  }
  const auto at = session->item() == current ? session->position() : toDuration(local_->position());
  co_await session->load(*current, true, at);
}

base::Task<> CastablePlayer::pause() {
  if (session_) return session_->pause();
  return local_->pause();
}

base::Task<> CastablePlayer::stop() {
  const auto self = base::sharedFrom(this);
  if (session_) co_await session_->stop();
  co_await local_->clear();
}

base::Task<> CastablePlayer::seek(player::Micros position, std::optional<int> index) {
  const auto self = base::sharedFrom(this);
  // The local player is moved too, so both hold the same place. The session is looked at after the
  // wait and sought only if it is on the current entry's item, as the position means nothing in
  // another one.
  if (!session_ || !index) {
    co_await local_->seek(position, index);
    if (session_ && session_->item() && session_->item() == currentItem())
      co_await session_->seek(toDuration(position));
    co_return;
  }
  // To a place in another entry while casting: the entry is the one at `index` now, before the local player
  // moves, and the speaker gets it at the place itself. The queue's moves meanwhile are this seek's own, not
  // news for the speaker: the local index follows libmpv's report a moment after the jump.
  const auto target = itemAt(index);
  // A count rather than a flag, as this seek and `advanced` can overlap; `queueMoved` does nothing
  // until it is back at 0. The catch block lowers it as well, or one failed seek would stop the
  // speaker from following the queue for good.
  ++moving_;
  try {
    co_await local_->seek(position, index);
    co_await followTo(*index);
    // Read only now, as the cast may have ended or changed speakers during the waits. When the
    // target entry holds the item already on the speaker, a seek is enough and nothing is loaded
    // again.
    const auto session = session_;
    if (session && target) {
      if (session->item() == target)
        co_await session->seek(toDuration(position));
      else
        co_await session->load(*target, session->playing(), toDuration(position));
    }
  } catch (...) {
    --moving_;
    throw;
  }
  --moving_;
}

base::Task<> CastablePlayer::followTo(int index) {
  const auto self = base::sharedFrom(this);
  // Looks every 50 ms for up to 5 s. Running out of time is only logged, and the caller carries
  // on.
  const auto until = base::now() + kFollowLimit;
  while (local_->currentIndex() != index && base::now() < until) co_await base::sleepFor(50ms);
  if (local_->currentIndex() != index) base::log("cast: the queue did not get to {}", index);
}

base::Task<> CastablePlayer::seekToNext() {
  if (auto next = local_->nextIndex()) co_await seek(player::Micros(0), next);
}

base::Task<> CastablePlayer::seekToPrevious() {
  if (auto previous = local_->previousIndex()) co_await seek(player::Micros(0), previous);
}

base::Task<> CastablePlayer::setVolume(double factor) {
  if (session_) return base::completed();
  return local_->setVolume(factor);
}

bool CastablePlayer::playing() const { return session_ ? session_->playing() : local_->playing(); }

player::ProcessingState CastablePlayer::processingState() const {
  if (!session_) return local_->processingState();
  switch (session_->phase()) {
    case CastPhase::loading:
      return player::ProcessingState::loading;
    case CastPhase::completed:
      return player::ProcessingState::completed;
    // Both `idle` and `ready` land here, so a session with nothing loaded still reports ready.
    default:
      return player::ProcessingState::ready;
  }
}

player::Micros CastablePlayer::position() const {
  return session_ ? toMicros(session_->position()) : local_->position();
}

base::Subscription CastablePlayer::positionStream(std::function<void(player::Micros)> onPosition) const {
  struct Following {
    std::function<void(player::Micros)> onPosition;
    base::Subscription reports;
    base::Timer ticks;
    base::Subscription sources;
  };
  auto following = std::make_shared<Following>(Following{.onPosition = std::move(onPosition)});
  const auto weak = base::weakFrom(this);
  // The callbacks hold the listener weakly: `following` owns the subscriptions that own them, so a
  // strong reference would be a cycle. The returned subscription has the lasting one.
  const std::weak_ptr<Following> listener = following;
  const auto choose = [weak, listener] {
    auto self = weak.lock();
    auto held = listener.lock();
    if (!self || !held) return;
    // Both old sources go first, so a listener never hears the local player and the speaker
    // together.
    held->reports.reset();
    held->ticks.cancel();
    if (!self->session_) {
      held->reports = self->local_->playbackEvents().listen([listener](const player::PlaybackEvent& event) {
        if (auto held = listener.lock()) held->onPosition(event.updatePosition);
      });
      return;
    }
    const auto tick = [weak, listener] {
      auto self = weak.lock();
      auto held = listener.lock();
      if (self && held) held->onPosition(self->position());
    };
    held->ticks = base::every(kSpeakerTicks, tick);
    tick();
  };
  following->sources = sourceChanges_.listen(choose);
  choose();
  // Ended by hand, as `onPosition` may drop this subscription while the running callback still
  // holds `following`.
  return base::Subscription([following = std::move(following)] {
    following->sources.reset();
    following->reports.reset();
    following->ticks.cancel();
  });
}

// ---- hand-over to a speaker ----

base::Task<> CastablePlayer::cast(CastSessionOpener open) {
  const auto self = base::sharedFrom(this);
  const bool wasPlaying = playing();
  const auto at = toDuration(position());
  // Switching speakers keeps the old one's playing flag and position.
  if (session_) co_await endCast(false);
  const std::weak_ptr<CastablePlayer> weak = std::static_pointer_cast<CastablePlayer>(self);
  // The hooks exist before the session does, so `changed` finds it through this box, filled right
  // after `open` returns; reports before that are ignored. The box is weak because the session may
  // hold the hooks, and so itself.
  auto changed = std::make_shared<std::weak_ptr<CastSession>>();
  auto session = open(CastSessionHooks{.following = [weak]() -> std::optional<CastItem> {
                                         if (auto player = weak.lock()) return player->followingItem();
                                         return std::nullopt;
                                       },
                                       .advanced = [weak](CastItem item) -> base::Task<> {
                                         if (auto player = weak.lock()) return player->advanced(std::move(item));
                                         return base::completed();
                                       },
                                       .changed =
                                           [weak, changed] {
                                             auto player = weak.lock();
                                             auto session = changed->lock();
                                             if (player && session) player->speakerChanged(session);
                                           }});
  *changed = session;
  const auto current = currentItem();
  session->start();
  if (current && local_->playing()) {
    pendingSession_ = session;
    // A fresh completer for each start; `handOver` completes it after the fade, or `endCast` when
    // the start is called off.
    handover_ = base::Completer<>();
    changes_.emit();
    // The speaker starts 2 s ahead of where this computer is when it is about to seek.
    base::spawn(session->load(*current, true, at, [weak]() -> std::optional<base::Duration> {
      // Asked late, as this computer plays on meanwhile: a cast begun at 60 s whose speaker seeks
      // 6 s later starts at 68 s, not 60 s.
      if (auto player = weak.lock()) return toDuration(player->local_->position()) + kAheadAtStart;
      return std::nullopt;
    }));
    bool tookOver = true;
    try {
      co_await base::withTimeout(handover_.task(), kHandoverLimit);
    } catch (const base::TimeoutError&) {
      tookOver = false;
    }
    // The local player never stopped: it simply plays on.
    if (!tookOver && pendingSession_ == session) {
      base::log("cast: the speaker did not take over within a minute");
      co_await endCast(false);
    }
    co_return;
  }
  // Nothing plays here, so there is nothing to fade and the session is attached at once.
  // `wasPlaying` can still be true, when another speaker was playing until now.
  attach(session);
  if (!current) co_return;
  co_await session->load(*current, wasPlaying, at);
}

void CastablePlayer::speakerChanged(const std::shared_ptr<CastSession>& session) {
  if (session != pendingSession_) {
    changes_.emit();
    return;
  }
  // Loading is not enough: this computer falls silent only once the speaker really plays.
  if (session->playing() && session->phase() == CastPhase::ready) base::spawn(handOver());
}

base::Task<> CastablePlayer::handOver() {
  const auto self = base::sharedFrom(this);
  // Taking the session out makes this run once. Several changes may each spawn a hand-over, and
  // the later ones find nothing pending.
  auto session = std::move(pendingSession_);
  pendingSession_.reset();
  if (!session) co_return;
  // The listener may have paused here, or the queue may have moved on, while the speaker was
  // starting. The speaker is brought in line with that before the fade.
  const bool wasPlaying = local_->playing();
  const auto localAt = toDuration(local_->position());
  attach(session);
  if (wasPlaying) {
    const auto current = currentItem();
    if (current && session->item() == current) {
      // A small difference is left, as a seek would interrupt the sound: with 70 s here and 72 s
      // there nothing happens, with 76 s there the speaker is sent back to 70 s.
      if (std::chrono::abs(session->position() - localAt) > kPositionSlack) co_await session->seek(localAt);
    } else {
      co_await queueMoved();
    }
  } else {
    co_await session->pause();
  }
  co_await fadeOutHere();
  if (!handover_.done()) handover_.complete();
}

base::Task<> CastablePlayer::fadeOutHere() {
  const auto self = base::sharedFrom(this);
  if (!local_->playing()) co_return;
  const double volume = local_->volume();
  for (int i = 1; i <= kFadeSteps; ++i) {
    // From a volume of 0.8 the steps go 0.72, 0.64 and so on down to 0, 30 ms apart.
    co_await local_->setVolume(volume * (kFadeSteps - i) / kFadeSteps);
    co_await base::sleepFor(kHandoverFade / kFadeSteps);
  }
  co_await local_->pause();
  // Restored only after the pause, or the track would be heard again at full volume.
  co_await local_->setVolume(volume);
}

void CastablePlayer::attach(std::shared_ptr<CastSession> session) {
  session_ = std::move(session);
  // Emitted after `session_` is set, because `positionStream` picks its source from it.
  sourceChanges_.emit();
  const std::weak_ptr<CastablePlayer> weak = std::static_pointer_cast<CastablePlayer>(base::sharedFrom(this));
  queueWatch_ = local_->sequenceChanged().listen([weak] {
    // Posted, so the queue is looked at on a later turn of the loop and not from inside the local
    // player's signal.
    base::post([weak] {
      if (auto player = weak.lock()) base::spawn(player->queueMoved());
    });
  });
  // One look at the queue follows every attach, as the queue may have moved meanwhile.
  base::post([weak] {
    if (auto player = weak.lock()) base::spawn(player->queueMoved());
  });
  changes_.emit();
}

base::Task<> CastablePlayer::queueMoved() {
  const auto self = base::sharedFrom(this);
  const auto session = session_;
  if (!session || moving_ > 0) co_return;
  const auto current = currentItem();
  // With the same current item only what follows can have changed, so the next one is lined up
  // again. Another item is loaded from its start, keeping the playing state, and no item stops the
  // speaker.
  if (current && session->item() == current) {
    co_await session->lineUp();
  } else if (current) {
    co_await session->load(*current, session->playing());
  } else if (session->current() || session->phase() == CastPhase::loading) {
    co_await session->stop();
  }
}

base::Task<> CastablePlayer::advanced(CastItem item) {
  const auto self = base::sharedFrom(this);
  std::optional<int> index;
  // The next entry is tried first because an item can be queued twice: in A, B, A with B current,
  // a search from the front would go back to the first A instead of on to the last.
  const auto next = local_->nextIndex();
  if (next && itemAt(next) == item) {
    index = next;
  } else {
    for (int i = 0; i < static_cast<int>(local_->sequence().size()); ++i)
      if (itemAt(i) == item) {
        index = i;
        break;
      }
  }
  if (!index || *index == local_->currentIndex()) co_return;
  ++moving_;
  try {
    // Waits out a load in the local player before seeking, but seeks anyway after 5 s.
    for (const auto until = base::now() + kFollowLimit;
         local_->processingState() == player::ProcessingState::loading && base::now() < until;)
      co_await base::sleepFor(50ms);
    co_await local_->seek(player::Micros(0), index);
    // `moving_` stays raised until the new index is reported; with the old one, `queueMoved` would
    // load the previous track on the speaker again.
    co_await followTo(*index);
  } catch (...) {
    --moving_;
    throw;
  }
  --moving_;
}

// ---- back to this computer ----

base::Task<> CastablePlayer::endCast(bool resume, bool ended) {
  const auto self = base::sharedFrom(this);
  // A session that never took over leaves nothing to restore here. Completing `handover_` releases
  // the `cast` call that waits on it.
  if (pendingSession_) {
    auto session = std::move(pendingSession_);
    pendingSession_.reset();
    if (!ended) co_await session->end();
    if (!handover_.done()) handover_.complete();
    changes_.emit();
    co_return;
  }
  if (!session_) co_return;
  // Detached before the first wait, so commands go to the local player from here on and a second
  // call finds no session.
  auto session = std::move(session_);
  session_.reset();
  const auto at = session->position();
  // A queue that ran out on the speaker does not count as playing, so its last track does not
  // start again here.
  const bool wasPlaying = session->playing() && session->phase() != CastPhase::completed;
  queueWatch_.reset();
  if (!ended) co_await session->end();
  sourceChanges_.emit();
  try {
    // A failed seek does not hold up the return: listeners are still told and playback may still
    // resume.
    co_await local_->seek(toMicros(at));
  } catch (const std::exception& error) {
    base::log("cast: could not go back to {}: {}", at.count(), error.what());
  }
  changes_.emit();
  if (resume && wasPlaying) base::spawn(resumeHere(local_));
}

}  // namespace cast
