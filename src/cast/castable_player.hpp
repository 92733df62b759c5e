// The transport the playback engine drives: the local player, or, while a cast session is attached, the speaker,
// which then follows the local queue. The sequence, its index and its modes always live in the local player,
// reached through `local()`; it stays paused while casting and is moved along when the speaker advances by
// itself. It also makes the two hand-overs: to a speaker (a fade-out here once the speaker plays) and back (the
// local player put at the speaker's position). UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "cast/cast_session.hpp"
#include "player/audio_player.hpp"

namespace cast {

class CastablePlayer : public base::Object {
 public:
  /// The fade-out here at a hand-over to a speaker.
  static constexpr base::Duration kHandoverFade = std::chrono::milliseconds(300);

  explicit CastablePlayer(std::shared_ptr<player::AudioPlayer> local);
  ~CastablePlayer() override;

  /// The local player: its sequence, current index, modes and notifications.
  player::AudioPlayer& local() const { return *local_; }
  /// Turns a queue entry's source into what a speaker plays; until it is set no entry has an item.
  void setItemOf(std::function<std::optional<CastItem>(const player::Source&)> itemOf) { itemOf_ = std::move(itemOf); }

  base::Task<> play();
  base::Task<> pause();
  /// Stops playback and lets the current file go: the sequence is emptied. Used before a file is rewritten.
  base::Task<> stop();
  /// Seeks in the current entry, or to `position` in the entry at `index`.
  base::Task<> seek(player::Micros position, std::optional<int> index = std::nullopt);
  /// To the start of the entry after the current one under the loop mode; nothing without one.
  base::Task<> seekToNext();
  /// To the start of the entry before the current one under the loop mode; nothing without one.
  base::Task<> seekToPrevious();
  /// The local volume; while casting the speaker's volume goes through the session instead.
  base::Task<> setVolume(double factor);

  // The queue and the modes: the local player's alone, also while casting, when the speaker learns of their effect
  // from the queue's changes.
  /// Replaces the queue, starting at `index` and `position`; answers the duration once the first entry is ready.
  base::Task<std::optional<player::Micros>> setAudioSources(std::vector<player::Source> sources,
                                                            std::optional<int> index,
                                                            std::optional<player::Micros> position,
                                                            std::function<void()> handedOver = {}) {
    return local_->load(std::move(sources), position, index, std::move(handedOver));
  }
  /// Inserts the sources before `index`, in their order; the current entry plays on.
  base::Task<> insertAudioSources(int index, std::vector<player::Source> sources) {
    return local_->insert(index, std::move(sources));
  }
  /// Removes the entries from `start` up to, not including, `end`.
  base::Task<> removeAudioSourceRange(int start, int end) { return local_->removeRange(start, end); }
  base::Task<> moveAudioSource(int from, int to) { return local_->move(from, to); }
  base::Task<> clearAudioSources() { return local_->clear(); }
  base::Task<> setSpeed(double factor) { return local_->setSpeed(factor); }
  base::Task<> setLoopMode(player::LoopMode mode) { return local_->setLoopMode(mode); }

  std::optional<int> nextIndex() const { return local_->nextIndex(); }
  std::optional<int> previousIndex() const { return local_->previousIndex(); }
  bool hasPrevious() const { return local_->hasPrevious(); }
  std::optional<player::Micros> duration() const { return local_->duration(); }
  /// The local volume, which casting leaves as it was.
  double volume() const { return local_->volume(); }

  bool playing() const;
  player::ProcessingState processingState() const;
  player::Micros position() const;
  /// Follows the playing position: the local player's reports while no session is attached, else the session's
  /// position at once and every 200 ms; it changes source as a session is attached or let go. Each listener has a
  /// subscription of its own.
  base::Subscription positionStream(std::function<void(player::Micros)> onPosition) const;
  /// Whether a speaker has taken over playback.
  bool casting() const { return session_ != nullptr; }
  /// Whether a speaker is starting while this computer still plays.
  bool castConnecting() const { return pendingSession_ != nullptr; }
  /// The attached session, or the starting one.
  const std::shared_ptr<CastSession>& session() const { return session_ ? session_ : pendingSession_; }

  /// Hands playback to the session `open` makes: returns once the speaker took over, the start gave up, or (when
  /// nothing plays here) as soon as the item is loaded.
  base::Task<> cast(CastSessionOpener open);
  /// Back to this computer at the speaker's position; plays here when `resume` and the speaker played. With
  /// `ended` the session has ended itself and is not ended again.
  base::Task<> endCast(bool resume = true, bool ended = false);

  /// A cast session started, ended or changed.
  base::Signal<>& changes() { return changes_; }
  /// A session was attached or let go: the position comes from elsewhere from now on.
  base::Signal<>& sourceChanges() { return sourceChanges_; }

 private:
  std::optional<CastItem> itemAt(std::optional<int> index) const;
  std::optional<CastItem> currentItem() const;
  std::optional<CastItem> followingItem() const;
  void speakerChanged(const std::shared_ptr<CastSession>& session);
  base::Task<> handOver();
  base::Task<> fadeOutHere();
  void attach(std::shared_ptr<CastSession> session);
  base::Task<> queueMoved();
  base::Task<> advanced(CastItem item);
  /// Waits, a few seconds at most, until the local player reports the entry at `index` as its current one.
  base::Task<> followTo(int index);

  std::shared_ptr<player::AudioPlayer> local_;
  std::function<std::optional<CastItem>(const player::Source&)> itemOf_;
  std::shared_ptr<CastSession> session_;
  std::shared_ptr<CastSession> pendingSession_;
  base::Completer<> handover_;
  base::Subscription queueWatch_;
  int moving_ = 0;
  base::Signal<> changes_;
  base::Signal<> sourceChanges_;
};

}  // namespace cast
