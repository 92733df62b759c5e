// One libmpv player: it owns one mpv handle, turns the player operations into libmpv commands and property sets,
// and turns libmpv's events into a state snapshot and change signals. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/async.hpp"
#include "base/completer.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "player/load_failure.hpp"
#include "player/media.hpp"
#include "player/state.hpp"

struct mpv_handle;

namespace player {

struct MpvEvent;

/// How a player is made.
struct PlayerConfiguration {
  /// The video output ("null": this is an audio player).
  std::string vo = "null";
  /// Rate and pitch go through the scaletempo filter; when false, pitch changes are refused.
  bool pitch = false;
  std::string title;
  /// The lowest level of libmpv's log messages that are delivered ("error", "warn", "info", "v", "debug").
  std::string logLevel = "error";
  std::int64_t bufferSize = 32 * 1024 * 1024;
  std::vector<std::string> protocolWhitelist{"udp", "rtp", "tcp", "tls", "data", "file", "http", "https", "crypto"};
  /// Options set before the handle is initialised, after the bridge's own ("ao", "ao-pcm-file" in tests).
  std::vector<std::pair<std::string, std::string>> options;
};

/// What all players of one bridge share: one lock under which the players' operations run one at a time, the bit
/// rates found from file sizes (one per location, for the whole run), and the loading of libmpv, which players made
/// before it has ended wait for.
struct PlayerShared {
  base::FifoLock lock;
  std::unordered_map<std::string, double> bitrates;
  base::Task<> library = base::completed();
};

class NativePlayer : public base::Object {
 public:
  /// Starts making the handle at once, on a worker once libmpv has loaded; `created()` completes when it is ready
  /// and fails when libmpv could not load, or make or initialise one. Operations asked before then wait for it.
  static std::shared_ptr<NativePlayer> make(PlayerConfiguration configuration, std::shared_ptr<PlayerShared> shared);
  explicit NativePlayer(PlayerConfiguration configuration, std::shared_ptr<PlayerShared> shared);
  ~NativePlayer() override;
  NativePlayer(const NativePlayer&) = delete;
  NativePlayer& operator=(const NativePlayer&) = delete;

  base::Task<> created() const { return created_; }

  // Operations run one at a time under the shared lock, each with the libmpv replies it waits for. After
  // dispose they fail with std::logic_error("[Player] has been disposed").
  /// Replaces libmpv's playlist. `handOver` runs under the lock once the old playlist is cleared, right before the
  /// new one is sent, and answers whether to play it: an operation asked from then on reaches libmpv after the new
  /// playlist, never before it.
  base::Task<> open(Playlist playlist, std::function<bool()> handOver);
  base::Task<> open(Playlist playlist, bool play) {
    return open(std::move(playlist), [play] { return play; });
  }
  base::Task<> play();
  base::Task<> pause();
  base::Task<> seek(Micros position);
  base::Task<> jump(int index);
  /// Stops on the entry at `index` without opening it, the playlist kept: libmpv would go on to the next entry
  /// when this one cannot be opened. The next play or jump opens it.
  base::Task<> park(int index);
  /// Stopped on an entry that is not open (see park).
  bool parked() const { return parked_; }
  /// Has libmpv open the entry at `index`, the next time it opens it (by itself too, going on from the entry before),
  /// at `place` from the entry's own start rather than at its start: libmpv seeks there before it decodes anything
  /// of it. The place replaces one the entry had, follows its entry through the playlist's edits, and is forgotten
  /// once the entry opens at it or cannot be opened, when the entry leaves, at a stop or an open, and at a shuffle.
  void openAt(int index, Micros place);
  /// The entry at `index` opens at its start again.
  void openAtStart(int index);
  /// Every entry opens at its start again.
  void openAllAtStart() { openPlaces_.clear(); }
  // The playlist edits. `applied`, when given, runs under the lock once the list and the playing entry's index have
  // changed, before either is told, so that a caller's own mirror of the list changes in the same moment.
  base::Task<> move(int from, int to, std::function<void()> applied = {});
  base::Task<> add(Media media, std::function<void()> applied = {});
  base::Task<> remove(int index, std::function<void()> applied = {});
  base::Task<> setShuffle(bool shuffle);
  base::Task<> setPlaylistMode(PlaylistMode mode);
  base::Task<> setRate(double rate);
  base::Task<> setPitch(double pitch);
  base::Task<> setVolume(double volume);
  /// Stops and empties libmpv's playlist.
  base::Task<> stop();
  base::Task<> dispose();
  /// Ends once every dispose begun so far, of any player, has ended, and with it libmpv's teardown of the handle
  /// (which waits for libmpv's threads): a process that ends during a teardown loses what libmpv was freeing.
  static base::Task<> disposalsEnded();

  // Not under the lock.
  base::Task<> command(std::vector<std::string> arguments);
  base::Task<> setProperty(std::string name, std::string value);
  /// The property as text; empty when libmpv has no value.
  base::Task<std::string> getProperty(std::string name);
  /// Calls `changed` at every change of the property, without reading it: a read waits for libmpv's core, which
  /// can be busy opening a file for tens of milliseconds. A second observation of a name fails.
  base::Task<> observeChanges(std::string name, std::function<void()> changed);
  /// Runs one libmpv command synchronously on the UI thread; libmpv's code (negative: refused).
  int commandNow(const std::vector<std::string>& arguments);
  /// The property as text now, synchronously; empty when libmpv has no value or the player is disposed.
  std::string propertyNow(const std::string& name);

  /// What the demuxer holds: the ranges it can seek in without reading again, in seconds, and whether it has read
  /// to the end of the file. Nothing when libmpv does not say.
  struct CacheState {
    bool eofCached = false;
    std::vector<std::pair<double, double>> ranges;
  };
  std::optional<CacheState> cacheStateNow();

  const PlayerState& state() const { return state_; }
  const PlayerConfiguration& configuration() const { return configuration_; }
  bool disposed() const { return disposed_; }

  /// Change signals; emitted while the player is not disposed. Equal repeats are dropped, except on
  /// audioParams, log and error.
  struct Signals {
    base::Signal<Playlist> playlist;
    base::Signal<bool> playing;
    base::Signal<bool> completed;
    base::Signal<Micros> position;
    base::Signal<Micros> duration;
    base::Signal<double> volume;
    base::Signal<double> rate;
    base::Signal<double> pitch;
    base::Signal<bool> buffering;
    base::Signal<Micros> buffer;
    base::Signal<PlaylistMode> playlistMode;
    base::Signal<bool> shuffle;
    base::Signal<AudioParams> audioParams;
    base::Signal<std::optional<double>> audioBitrate;
    base::Signal<AudioDevice> audioDevice;
    base::Signal<std::vector<AudioDevice>> audioDevices;
    base::Signal<PlayerLog> log;
    base::Signal<std::string> error;
    /// Playback went on after a seek, libmpv's own too (a repeated entry going round again).
    base::Signal<> restarted;
    /// libmpv has opened the entry at this index that openAt gave a place, and starts it at that place (true:
    /// what it tells of the entry from its next restart on is from there) or, a stream that cannot seek, at its
    /// start (false).
    base::Signal<int, bool> openedAt;
  };
  Signals& signals() { return signals_; }

 private:
  using Value = std::variant<bool, std::int64_t, double, std::string>;
  struct Handle;
  struct WakeTarget;
  template <class T>
  struct Last {
    std::optional<T> value;
  };

  base::Task<> create();
  /// Makes and initialises a handle with the bridge's options and the caller's; a worker's job.
  static std::shared_ptr<Handle> makeHandle(const std::vector<std::pair<std::string, std::string>>& options);
  base::Task<> prologue();
  // Requests answered by a reply event; libmpv's refusal is logged and answered as its code, never thrown.
  base::Task<int> sendCommand(std::vector<std::string> arguments);
  base::Task<int> sendProperty(std::string name, Value value);
  std::uint64_t registerReply(bool command, base::Task<int>& reply);
  base::Task<int> finishRequest(bool command, std::uint64_t id, base::Task<int> reply, int sent,
                                std::string description);
  base::Task<> stop(bool notify, bool opening);
  /// Sends one playlist edit and waits for libmpv to carry it out; see `editsInFlight_`.
  base::Task<> sendEdit(std::vector<std::string> arguments);
  base::Task<> playUnlocked(std::optional<int> index = std::nullopt);
  base::Task<> seekUnlocked(Micros position);
  base::Task<> drain();
  void wake();
  void handleEvent(const MpvEvent& event);
  void handleProperty(const MpvEvent& event);
  void handleEndFile(const MpvEvent& event);
  void checkStart(std::int64_t entryId);
  void handleLog(const MpvEvent& event);
  void handleHook(const MpvEvent& event);
  void handleBitrate(const MpvEvent& event);
  bool confirmEnd();
  /// Whether the entry at its end played nothing before it.
  bool decodedNothing();
  void logCode(int code, const std::string& description);
  std::optional<int> entryIndex(std::int64_t entryId);
  void replaceCurrent(std::vector<Media> medias);
  void setPlaylist(Playlist playlist);
  void setPlaying(bool playing);
  void setCompleted(bool completed);
  void setBuffering(bool buffering);
  void requireAlive() const;

  template <class T>
  void emitChanged(base::Signal<T>& signal, Last<T>& last, const T& value) {
    if (disposed_ || (last.value && *last.value == value)) return;
    last.value = value;
    signal.emit(value);
  }
  template <class T>
  void emitAlways(base::Signal<T>& signal, const T& value) {
    if (!disposed_) signal.emit(value);
  }

  PlayerConfiguration configuration_;
  std::shared_ptr<PlayerShared> shared_;
  PlayerState state_;
  Signals signals_;
  bool disposed_ = false;
  base::Task<> created_;
  base::Completer<bool> initializedCompleter_;
  base::Task<bool> initialized_;
  bool isInitialized_ = false;

  std::shared_ptr<Handle> handle_;
  std::unique_ptr<WakeTarget> wakeTarget_;
  bool draining_ = false;

  std::uint64_t requestCount_ = 0;
  std::unordered_map<std::uint64_t, base::Completer<int>> propertyReplies_;
  std::unordered_map<std::uint64_t, base::Completer<int>> commandReplies_;
  std::unordered_map<std::string, std::function<void()>> observers_;

  std::vector<Media> current_;
  /// libmpv's playlist was empty when the open in progress began.
  bool wasEmpty_ = false;
  bool loadFailed_ = false;
  /// The entry now playing reached its end without playing anything, and its failure has been told.
  bool endFailed_ = false;
  bool shuffle_ = false;
  bool playRequested_ = false;
  bool parked_ = false;
  /// libmpv's own pause flag, as it last reported it.
  bool pauseReported_ = false;
  bool bufferingChangeAllowed_ = true;
  bool playlistFollowed_ = true;
  /// The entry the last open asked libmpv to start with, until libmpv starts one.
  std::optional<int> startIndex_;
  /// The entries that open at a place, each with the place from its own start (see openAt).
  struct OpenPlace {
    int index = 0;
    Micros place{0};
  };
  std::vector<OpenPlace> openPlaces_;
  /// Takes the place of the entry at `index` out of openPlaces_, if it has one.
  std::optional<Micros> takeOpenPlace(int index);
  /// The entry added after the end of the last one, which libmpv goes on to by itself, until the next play.
  std::optional<int> movedOnTo_;
  /// Playlist edits sent and not yet carried out. libmpv may report the playing entry's place as it stood before
  /// them (the edit shifted it here already), so such reports are held back; once the last edit is carried out,
  /// a report held back is asked for again, and libmpv then reports only places read after the edits.
  int editsInFlight_ = 0;
  bool positionHeldBack_ = false;

  Last<Playlist> lastPlaylist_;
  Last<bool> lastCompleted_;
  Last<Micros> lastPosition_;
  Last<Micros> lastDuration_;
  Last<double> lastVolume_;
  Last<double> lastRate_;
  Last<double> lastPitch_;
  Last<bool> lastBuffering_;
  Last<Micros> lastBuffer_;
  Last<PlaylistMode> lastMode_;
};

}  // namespace player
