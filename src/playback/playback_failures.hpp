// What happens when a queued track cannot be opened: a bad file is skipped; a source that does not answer (a
// server down, a drive gone) holds the player on the track at its place, tells the user, and is probed on a
// back-off schedule until it answers, when playback resumes. An audio output that does not open stops playback
// with a message, since every track would fail alike. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "kz_core/backend_sides.hpp"
#include "playback/player_service.hpp"

namespace playback {

class PlaybackFailures : public base::Object {
 public:
  explicit PlaybackFailures(std::shared_ptr<PlayerService> service);

  void attach();
  /// Texts for the user, shown as short notices.
  const base::Broadcast<std::string>& messages() const { return messages_; }
  static std::string messageFor(const std::optional<std::string>& title);
  /// Whether the player is held on a source that does not answer.
  bool holding() const { return hold_.has_value(); }
  /// Whether a failure is being handled now.
  bool handling() const { return handling_; }

 private:
  struct Hold {
    QueueEntry held;
    Micros position{0};
    QueueEntry failed;
    bool resume = false;
    /// The source is a saved server that is signed out, not one that does not answer.
    bool signedOut = false;
    std::optional<std::string> address;
    std::string where;
    base::TimePoint toldAt{};
  };
  struct Progress {
    Micros position{0};
    std::int64_t entryId = 0;
    base::TimePoint at{};
  };

  void onEvent(const player::PlaybackEvent& event);
  base::Task<> onError(int code, std::optional<std::string> message, int index);
  base::Task<> onLoadFailed(Entries entries, int index, bool wasPlaying);
  /// The entry opened but the audio output did not: every entry would fail alike, so playback stops on it.
  base::Task<> onOutputFailed(QueueEntry failed);
  void onPlayer();
  /// A play asked for after every entry failed starts a new round of tries.
  void retryAfterGivingUp();
  void scheduleRetry(bool now = false);
  base::Task<> look();
  void release();
  /// The sources of the library played from, when it combines several.
  const kz::CombinesSources* combined() const;
  /// Where to ask whether the entry's source answers; none when no connected source owns it.
  std::optional<std::string> probeAddressOf(const QueueEntry& entry) const;
  /// A saved server that is not connected now, when the entry is one of its tracks.
  std::optional<kz::AwaySource> awayOf(const QueueEntry& entry) const;
  std::string whereOf(const QueueEntry& entry, const std::string& address) const;
  /// The server's tag when the entry is a server's track in the combined library.
  std::optional<std::string> serverTagOf(const QueueEntry& entry) const;
  void send(std::string text) { messages_.add(std::move(text)); }

  std::shared_ptr<PlayerService> service_;
  base::Broadcast<std::string> messages_;
  std::vector<base::Subscription> subscriptions_;
  std::optional<Progress> progress_;
  std::optional<Hold> hold_;
  bool handling_ = false;
  /// The failure being handled plays on once it is skipped.
  bool handlingPlays_ = false;
  bool wasPlaying_ = false;
  /// The entries that failed since the player last made progress.
  std::set<std::int64_t> failedSince_;
  /// The entries loaded when the first of those failed.
  std::size_t runLength_ = 0;
  /// Every entry failed, or the audio output did not open: the player was stopped and the user told.
  bool gaveUp_ = false;
  bool nothingLeft_ = false;
  base::Timer retry_;
  std::size_t retries_ = 0;
};

}  // namespace playback
