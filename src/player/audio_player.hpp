// One player of the playback engine: a sequence of sources, each with the caller's tag, played by one libmpv
// player. It carries out the engine's requests (load, play, pause, seek, edit the sequence, modes, volume), and
// turns libmpv's reports into playback events with their processing state, load-failure codes and player data.
// UI thread only.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "player/media.hpp"
#include "player/output_report.hpp"

namespace player {

class NativePlayer;
struct PlayerShared;

/// What every player of one bridge reads when it is made; set by the start routine before the first player.
struct BridgeSettings {
  /// libmpv properties set on every new player, in this order.
  std::vector<std::pair<std::string, std::string>> mpvProperties;
  /// libmpv options set before a handle is initialised (an output driver for tests, for example).
  std::vector<std::pair<std::string, std::string>> options;
  std::string logLevel = "error";
  std::int64_t bufferSize = 32 * 1024 * 1024;
  std::vector<std::string> protocolWhitelist{"udp", "rtp", "tcp", "tls", "data", "file", "http", "https", "crypto"};
  std::string title;
  /// Rate and pitch through the scaletempo filter; off: pitch changes are refused.
  bool pitch = false;
  bool prefetchPlaylist = true;
  /// The audio filter text every new player starts with (the equaliser keeps it current).
  std::string audioFilters;
  /// Called when a player moves to another entry, gets new audio parameters, or seeks: libmpv then builds its
  /// filter graph again from the filter text, and live changes sent since are lost.
  std::function<void()> onOutputRebuilt;
  /// Receives every output report.
  std::function<void(const OutputReport&)> onOutputReport;
};

/// One entry of a player's sequence: its location, the HTTP header fields to open it with, and the caller's tag,
/// which stays with the entry when the sequence is reordered.
struct Source {
  std::string uri;
  Headers headers;
  std::any tag;
  /// A length the caller knows better than the decoder.
  std::optional<Micros> overrideDuration;
};

enum class ProcessingState { idle, loading, buffering, ready, completed };
enum class LoopMode { off, one, all };

/// One report of the player's progress.
struct PlaybackEvent {
  ProcessingState processingState = ProcessingState::idle;
  /// Wall-clock milliseconds since the epoch when the event was made.
  std::int64_t updateTimeMs = 0;
  /// The position at that time, relative to the entry's start.
  Micros updatePosition{0};
  Micros bufferedPosition{0};
  std::optional<Micros> duration;
  int currentIndex = 0;
  /// 2: the entry whose index is `errorMessage` could not be opened (then cleared at once); 3: the entry at that
  /// index opened but the audio output did not (cleared at once too); 1: nothing left to play, `errorMessage` says so.
  std::optional<int> errorCode;
  std::optional<std::string> errorMessage;
};

/// One changed setting of the player; exactly one field is set.
struct PlayerData {
  std::optional<double> volume;  // 1 is unity
  std::optional<double> speed;
  std::optional<double> pitch;
  std::optional<LoopMode> loopMode;
  std::optional<bool> shuffle;
};

/// The failure of a load that found nothing it could open (code 1, or "error" for bridge misuse).
class PlayerError : public std::runtime_error {
 public:
  PlayerError(std::string code, const std::string& message) : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

class AudioPlayer : public base::Object {
 public:
  /// Made by PlayerBridge::createPlayer; starts making its libmpv player at once.
  static std::shared_ptr<AudioPlayer> make(std::string id, std::shared_ptr<BridgeSettings> settings,
                                           std::shared_ptr<PlayerShared> shared);
  AudioPlayer(std::string id, std::shared_ptr<BridgeSettings> settings);
  ~AudioPlayer() override;

  const std::string& id() const { return id_; }

  /// Replaces the sequence and starts at `initialIndex` (0) and `initialPosition`; plays when play was asked.
  /// Answers the duration known when the first entry is ready. Fails with PlayerError code "1" when nothing
  /// could be opened; ends with base::Cancelled when a newer load or a release supersedes it. `handedOver` runs
  /// once libmpv has the new sequence, before the wait for its first entry: a request made from then on reaches
  /// libmpv after the sequence.
  base::Task<std::optional<Micros>> load(std::vector<Source> sources, std::optional<Micros> initialPosition,
                                         std::optional<int> initialIndex, std::function<void()> handedOver = {});
  base::Task<> play();
  base::Task<> pause();
  /// Seeks in the current entry, or in the entry at `index`. A jump to another entry ends once libmpv has told of
  /// the entry it went to (the one asked for, or one after it when that could not be opened), so that the caller
  /// reads that entry as the current one and its position.
  base::Task<> seek(Micros position, std::optional<int> index = std::nullopt);
  /// Pauses on the entry at `index` at `position` without opening it; the next play opens it there. For an entry
  /// that cannot be opened now, where a seek to it would go on to the next entry.
  base::Task<> park(int index, Micros position);
  /// The entry at `index` opens at `position` when libmpv goes on to it by itself (the next entry of a gapless run):
  /// nothing of it before the place is heard. A jump to it, a load or a shuffle forgets the place.
  void openAheadAt(int index, Micros position);
  base::Task<> setVolume(double factor);
  base::Task<> setSpeed(double factor);
  base::Task<> setPitch(double factor);
  base::Task<> setLoopMode(LoopMode mode);
  base::Task<> setShuffle(bool on);
  /// Inserts the sources before `index`, in their order; the current entry plays on.
  base::Task<> insert(int index, std::vector<Source> sources);
  /// Removes the entries from `start` up to, not including, `end`.
  base::Task<> removeRange(int start, int end);
  /// Moves the entry at `from` so that it ends at `to`.
  base::Task<> move(int from, int to);
  /// Stops and empties the sequence; a load still waiting ends with a cancellation.
  base::Task<> clear();

  /// A libmpv property of this player as text; empty when libmpv has no value.
  base::Task<std::string> property(std::string name);

  const std::vector<Source>& sequence() const { return sources_; }
  int currentIndex() const { return currentIndex_; }
  /// The entry that plays after the current one under the loop mode (the current one when it repeats), if any.
  std::optional<int> nextIndex() const;
  /// The entry before the current one under the loop mode, if any.
  std::optional<int> previousIndex() const;
  bool hasNext() const { return nextIndex().has_value(); }
  bool hasPrevious() const { return previousIndex().has_value(); }
  ProcessingState processingState() const { return processingState_; }
  bool playing() const { return playing_; }
  Micros position() const { return position_; }
  std::optional<Micros> duration() const { return duration_; }
  /// Whether libmpv has said that it can seek anywhere in the current entry (see PlayerState::seekable).
  bool seekable() const;
  /// libmpv's error code for the last entry it could not open or decode since the last load, if any.
  std::optional<int> entryError() const;
  double volume() const { return volume_; }
  double speed() const { return speed_; }
  LoopMode loopMode() const { return loopMode_; }
  bool shuffle() const { return shuffle_; }
  bool released() const { return released_; }
  /// The normalised location of the current entry, or empty.
  std::string currentUri() const;

  /// Every progress report, in order.
  base::Signal<PlaybackEvent>& playbackEvents() { return playbackEvents_; }
  /// Every changed setting.
  base::Signal<PlayerData>& playerData() { return playerData_; }
  /// The sequence or the current index changed.
  base::Signal<>& sequenceChanged() { return sequenceChanged_; }
  /// The playing flag or the processing state changed.
  base::Signal<>& stateChanged() { return stateChanged_; }

  // Used by the bridge.
  base::Task<> created() const { return created_; }
  base::Task<> release();
  base::Task<> setFilters(std::string chain);
  /// Runs one live filter change; false when libmpv refused it or the filter is not in this player's chain.
  bool filterCommand(const std::string& command, const std::string& argument, const std::string& target);

 private:
  base::Task<> start(std::shared_ptr<PlayerShared> shared);
  base::Task<> watchOutput();
  base::Task<> outputChanged();
  base::Task<> buildReport();
  base::Task<> syncExclusive();
  base::Task<> seekOpened(Micros target);
  base::Task<bool> liveSeek(Micros target);
  /// Has libmpv open the entry at `index` at `place` (from the entry's start), shown as the position until libmpv
  /// plays from there.
  void openAt(int index, Micros place, bool asked = true);
  /// The entry at `index` opens at its start again.
  void openAtStart(int index);
  /// Every entry opens at its start again, and the position shown is libmpv's.
  void openAllAtStart();
  struct Opening;
  Opening* openingOf(int index);
  void dropOpening(int index);
  /// libmpv's place for `position` in the entry at `index`, which may begin after its file's start.
  Micros placeIn(int index, Micros position) const;
  void subscribe();
  void emit();
  /// The position to show for one that libmpv reported.
  Micros heldAfterPausedSeek(Micros reported);
  void onBuffering(bool buffering);
  void onError(const std::string& text);
  /// After a jump away from the entry at `from`: ends once libmpv tells of a move, or can tell of none (an error, a
  /// new sequence, a park, the release), or after a limit; at once when such news came since `jumpNews_` was
  /// `newsBefore`. libmpv answers the jump before it has left the entry, or after.
  base::Task<> jumpedFrom(int from, std::uint64_t newsBefore);
  void endJumpWaits();
  void updateDuration(Micros duration);
  void setProcessingState(ProcessingState state);
  /// From completed to `state`, the sequence no longer over.
  void leaveEnd(ProcessingState state);
  void completeLoad();
  /// Moves a source as libmpv's playlist-move does, with the current index following the current entry; the native
  /// player's edits call it as they change their own list, so that both agree at every report.
  void moveSource(int from, int to);
  void rebuilt();
  std::optional<Media> currentMedia() const;
  Media mediaOf(const Source& source) const;

  std::string id_;
  std::shared_ptr<BridgeSettings> settings_;
  std::shared_ptr<NativePlayer> native_;
  std::vector<base::Subscription> subscriptions_;
  base::Task<> created_;
  std::vector<Source> sources_;

  base::Signal<PlaybackEvent> playbackEvents_;
  base::Signal<PlayerData> playerData_;
  base::Signal<> sequenceChanged_;
  base::Signal<> stateChanged_;

  ProcessingState processingState_ = ProcessingState::idle;
  Micros bufferedPosition_{0};
  Micros position_{0};
  std::optional<Micros> duration_;
  /// The current entry as the last playlist report found it: the entry whose length `duration_` holds.
  std::optional<Media> durationOf_;
  bool playing_ = false;
  bool loaded_ = false;
  std::optional<int> errorCode_;
  std::optional<std::string> errorMessage_;
  std::optional<base::Completer<std::optional<Micros>>> loadWait_;
  /// Counts loads; a load that a newer one overtook stops once its sequence is handed over.
  int loads_ = 0;
  /// The current load's first entry has begun to buffer since its sequence was handed over.
  bool entryStarted_ = false;
  int currentIndex_ = 0;
  std::optional<Micros> pendingSeek_;
  /// A seek made while paused, with the entry it went to. Until play resumes and the position reaches the place
  /// asked for, libmpv reports it short by what its output still holds; those reports are taken as that place.
  struct PausedSeek {
    int index = 0;
    Micros target{0};
    bool resumed = false;
    /// libmpv has restarted at the place. Until then a report short of it is of the place paused at: libmpv's last
    /// reading there, taken as its output drained after the pause, can reach us after the seek was asked.
    bool landed = false;
  };
  std::optional<PausedSeek> pausedSeek_;
  /// An entry that libmpv opens at a place: a load at a place, a jump to a place in another entry, a parked entry
  /// played, an entry to be gone on to that starts at a place. Until libmpv has opened it there and restarted from
  /// there, the place is the position shown while it is current: what libmpv tells before is of the entry it
  /// leaves, or of an output not yet at the place.
  struct Opening {
    int index = 0;
    Micros place{0};
    /// libmpv's place for it, which is further on for an entry that begins after its file's start.
    Micros target{0};
    /// libmpv has opened it at the place.
    bool opened = false;
    /// A stream that cannot seek, opened at its start: sought to the place once its length is known.
    bool live = false;
    /// The entry a load, a jump or a play of a parked entry opens now, not one that libmpv is to go on to.
    bool asked = false;
  };
  std::vector<Opening> openings_;
  /// The jumps waiting for libmpv's news of a move.
  std::vector<base::Completer<>> jumpWaits_;
  /// How many times news that ends those waits came.
  std::uint64_t jumpNews_ = 0;
  std::string currentOutput_;
  bool released_ = false;
  int liveSeekGeneration_ = 0;
  double volume_ = 1;
  double speed_ = 1;
  LoopMode loopMode_ = LoopMode::off;
  bool shuffle_ = false;
  std::string appliedFilters_;
  base::Timer reloadReport_;
};

}  // namespace player
