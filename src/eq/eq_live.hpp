// What the equalizer's live views share: the frame ticker they run on, the opener of a track's shared decode, and
// the following of the playing track that holds one decode of it at a time. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "playback/track_pcm.hpp"

namespace eq {

/// A callback once per drawn frame while it runs, with the time since it was started; the views give one.
class EqTicker {
 public:
  virtual ~EqTicker() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool active() const = 0;
};

/// Makes a ticker that calls back with the time since its start.
using EqTickers = std::function<std::unique_ptr<EqTicker>(std::function<void(base::Duration)>)>;

/// Opens the shared decode of a track (`TrackPcm::start`), replaceable in tests.
using EqPcmStart = std::function<std::shared_ptr<playback::TrackPcm>(playback::PcmKey, std::string)>;

/// The part of a live view that follows playback: its ticker, following or not, and the one decode it holds of
/// the playing track. `Player` is the player service, `Controller` the equalizer controller; the fixed kind has
/// neither and never ticks.
template <class Player, class Controller>
class EqLiveOf : public base::Object, public base::ChangeNotifier {
 public:
  EqLiveOf(std::shared_ptr<Player> player, std::shared_ptr<Controller> eq, EqPcmStart start, std::string_view logPrefix)
      : player_(std::move(player)), eq_(std::move(eq)), start_(std::move(start)), logPrefix_(logPrefix) {}
  ~EqLiveOf() override { release(); }

  /// Starts or stops following playback; does nothing without a player.
  void follow(const EqTickers& tickers, bool on) {
    if (!player_) return;
    if (on) {
      following_ = true;
      if (!ticker_) ticker_ = tickers([this](base::Duration elapsed) { tick(elapsed); });
      if (!playerChanges_) playerChanges_ = player_->listen([this] { wake(); });
      wake();
    } else {
      following_ = false;
      if (ticker_) ticker_->stop();
      playerChanges_.reset();
      release();
    }
  }

  bool following() const { return following_; }
  /// Whether its ticker runs now.
  bool ticking() const { return ticker_ && ticker_->active(); }

  /// Stops listening and ticking and lets go of the decode; once, at the panel's tear-down.
  void dispose() {
    following_ = false;
    eqChanges_.reset();
    playerChanges_.reset();
    ticker_.reset();
    release();
  }

 protected:
  virtual void tick(base::Duration elapsed) = 0;
  virtual void wake() = 0;

  /// Lets go of the decode held, and forgets its track.
  virtual void release() {
    if (pcm_) pcm_->dispose();
    pcm_.reset();
    trackId_.reset();
  }

  /// Starts the ticker afresh, its time counted from zero.
  void startTicker() {
    if (!ticker_ || ticker_->active() || !following_) return;
    lastTick_ = base::Duration(0);
    ticker_->start();
  }
  void stopTicker() {
    if (ticker_) ticker_->stop();
  }

  /// Follows the playing track: a new one lets go of the old decode before its own is opened.
  void followTrack() {
    const auto track = player_->current();
    const std::optional<std::string> id = track ? std::optional((*track)->id) : std::nullopt;
    if (id == trackId_) return;
    release();
    trackId_ = id;
    if (!track) return;
    try {
      const auto uri = player_->uriFor(*track);
      if (!uri) throw std::runtime_error("the track has no stream");
      pcm_ = start_(player_->pcmKeyOf(*track), *uri);
    } catch (const std::exception& error) {
      base::log("{}{}", logPrefix_, error.what());
    }
  }

  /// The time step of this tick, `first` when the ticker has just started; remembers `elapsed`.
  double stepOf(base::Duration elapsed, double first) {
    const double dt = lastTick_.count() == 0 ? first : std::chrono::duration<double>(elapsed - lastTick_).count();
    lastTick_ = elapsed;
    return dt;
  }

  /// Where playback is, in seconds of the track.
  double position() const { return std::chrono::duration<double>(player_->positionNow()).count(); }

  std::shared_ptr<Player> player_;
  std::shared_ptr<Controller> eq_;
  EqPcmStart start_;
  std::string logPrefix_;
  std::unique_ptr<EqTicker> ticker_;
  base::Duration lastTick_{0};
  bool following_ = false;
  std::shared_ptr<playback::TrackPcm> pcm_;
  std::optional<std::string> trackId_;
  base::Subscription eqChanges_;
  base::Subscription playerChanges_;
};

/// How far ahead of what is heard the live views read, in step with the other visualizers.
inline constexpr double kEqLookAhead = 0.08;

}  // namespace eq
