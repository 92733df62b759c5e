// One cast, from its start on a speaker to its end: items put on the speaker through the file host, the next one
// lined up so that the speaker goes on by itself, the speaker's state read every 2 s (more often while a track
// starts) with a clock of the position in between, and the ways a speaker fails told apart. It owns the speaker's
// connection and the file host, and closes both when it ends. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "cast/cast_records.hpp"

namespace cast {

enum class CastPhase { idle, loading, ready, completed };

/// Why a session ended by itself: the speaker stopped answering, plays something else, never fetched from this
/// computer, or presented another key than the one trusted for it.
enum class CastEnd { unreachable, takenOver, blocked, untrusted };

/// What the castable player gives a session.
struct CastSessionHooks {
  /// The item after the current one in the queue, or none.
  std::function<std::optional<CastItem>()> following;
  /// The speaker moved on to this item by itself.
  std::function<base::Task<>(CastItem)> advanced;
  /// Anything the session reports may have changed.
  std::function<void()> changed;
};

class CastSession;
/// Makes the session of a cast from the hooks the castable player gives it.
using CastSessionOpener = std::function<std::shared_ptr<CastSession>(CastSessionHooks hooks)>;

class CastSession : public base::Object {
 public:
  /// How long a track may take to start, and how far from its end a stop still counts as its end.
  static constexpr base::Duration kStartLimit = std::chrono::seconds(4);
  static constexpr base::Duration kEndSlack = std::chrono::seconds(5);

  CastSession(std::shared_ptr<CastSpeaker> speaker, std::shared_ptr<CastFiles> files, CastSessionHooks hooks,
              std::function<void(CastEnd)> ended, std::function<void(CastItem)> cannotPlay);
  ~CastSession() override;

  /// Starts reading the speaker's state every 2 s.
  void start();
  /// Puts the item on the speaker at `at`, or at what `startAt` gives when the speaker is about to seek; plays
  /// when `playing`.
  base::Task<> load(CastItem item, bool playing, base::Duration at = base::Duration(0),
                    std::function<std::optional<base::Duration>()> startAt = {});
  /// Lines up the following item on the speaker.
  base::Task<> lineUp();
  base::Task<> play();
  base::Task<> pause();
  base::Task<> stop();
  base::Task<> seek(base::Duration position);
  /// 0 to 100; values that come while one is sent replace each other.
  void setVolume(int volume);
  /// Stops and gives back the speaker, then closes. Does not call `ended`.
  base::Task<> end();
  /// One reading of the speaker's state (the timers call it).
  base::Task<> read();

  base::Duration position() const;
  bool playing() const { return playing_; }
  CastPhase phase() const { return phase_; }
  const std::optional<CastItem>& item() const { return item_; }
  const std::optional<CastLoad>& current() const { return current_; }
  const std::optional<CastLoad>& next() const { return next_; }
  bool closed() const { return closed_; }
  CastSpeaker& speaker() const { return *speaker_; }

 private:
  base::Task<> queued(std::function<base::Task<>()> command);
  base::Task<CastReading> queuedRead();
  /// Queues the command and lets it run on; its failure is ignored.
  void attempt(std::function<base::Task<>()> command);
  base::Task<CastLoad> prepareTwice(CastItem item);
  base::Task<> begin(int generation, CastLoad load, base::Duration at,
                     std::function<std::optional<base::Duration>()> startAt);
  base::Task<> follow(CastReading reading);
  base::Task<> stopped();
  void failed(const CastItem& item);
  void stopFailed(const CastItem& item);
  void setPosition(base::Duration position);
  void readSoon();
  base::Task<> sendVolumes();
  base::Task<> closeAll();
  base::Task<> endWith(CastEnd why);
  base::Task<> handBack();
  /// Waits for the speaker's first fetch of the load of that generation; hands back when it never comes.
  base::Task<bool> reachedBy(int generation);

  std::shared_ptr<CastSpeaker> speaker_;
  std::shared_ptr<CastFiles> files_;
  CastSessionHooks hooks_;
  std::function<void(CastEnd)> ended_;
  std::function<void(CastItem)> cannotPlay_;

  std::optional<CastItem> item_;
  std::optional<CastLoad> current_;
  std::optional<CastLoad> next_;
  CastPhase phase_ = CastPhase::idle;
  bool playing_ = false;
  int generation_ = 0;
  bool closed_ = false;
  bool reading_ = false;
  int failedReads_ = 0;
  base::Timer readTimer_;
  base::Timer soonTimer_;
  base::TimePoint loadClock_{};
  bool nudged_ = false;
  /// Whether the start commands of the load told the speaker to play; a load that was only set waits for its
  /// first fetch from the first `play` (the generation it belongs to).
  bool startedLoad_ = false;
  std::optional<int> awaitingReach_;
  /// The load's start was sought before the speaker played: its first playing reading shows whether it held.
  bool seekedBeforePlay_ = false;
  /// The item being lined up now, and how many line-ups began: a later one supersedes an earlier.
  std::optional<std::string> liningUp_;
  int lineUps_ = 0;
  /// One speaker command at a time, in the order queued.
  base::FifoLock chain_;
  base::Duration positionBase_{0};
  base::TimePoint positionClock_{};
  std::optional<int> wantedVolume_;
  bool sendingVolume_ = false;
};

}  // namespace cast
