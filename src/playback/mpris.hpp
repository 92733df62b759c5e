// The player on the session bus under the desktop's media-player interface: media keys, sound menus and widgets
// read what plays and control it. `MprisPlayer` is the bus object; `SystemMediaControls` keeps it in step with
// the player service. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "net/dbus.hpp"
#include "playback/picture_files.hpp"
#include "playback/player_service.hpp"

namespace playback {

inline constexpr const char* kMprisName = "org.mpris.MediaPlayer2.kestrune";
inline constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* kNoTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

/// What the bus shows of the current track.
struct MprisTrack {
  std::int64_t entryId = 0;
  std::string title;
  std::string artist;
  std::string albumArtist;
  std::string album;
  Micros length{0};
  /// The artwork file's file:// address, once there is one.
  std::optional<std::string> artUrl;

  std::string path() const;
  bool operator==(const MprisTrack&) const = default;
};

/// The track's metadata dictionary (a{sv}); the no-track path alone without a track.
net::DBusValue metadataOf(const std::optional<MprisTrack>& track);

/// What the bus object may ask of the player.
struct MprisHost {
  std::function<base::Task<>()> play, pause, toggle, next, previous, raise;
  std::function<base::Task<>(Micros)> seek;
  std::function<void(double)> setVolume;
  std::function<Micros()> position;
};

class MprisPlayer : public base::Object {
 public:
  /// Connects, exports the object and asks for the name (or a per-process one); none when the bus is not there
  /// within 5 s.
  static base::Task<std::shared_ptr<MprisPlayer>> start(MprisHost host);

  MprisPlayer(MprisHost host, std::shared_ptr<net::DBusConnection> bus);

  /// New state; sends the Player properties that changed since the last update.
  void update(bool canGoNext, bool canGoPrevious, bool playing, std::optional<MprisTrack> track, double volume);
  /// Tells clients that the position jumped.
  void seeked(Micros position);

 private:
  base::Task<net::DBusValue> onCall(net::DBusCall call);
  std::optional<net::DBusValue> property(const std::string& interface, const std::string& name) const;
  bool setProperty(const std::string& interface, const std::string& name, const net::DBusValue& value);
  std::map<std::string, net::DBusValue> playerProperties() const;
  void run(std::function<base::Task<>()> action);
  base::Task<> seekBy(Micros offset);
  base::Task<> seekTo(Micros position);
  void send(const std::function<void()>& emit);

  MprisHost host_;
  std::shared_ptr<net::DBusConnection> bus_;
  std::vector<base::Subscription> exported_;
  std::optional<MprisTrack> track_;
  bool playing_ = false;
  bool canGoNext_ = false;
  bool canGoPrevious_ = false;
  double volume_ = 1.0;
  std::map<std::string, net::DBusValue> sent_;
  bool busGone_ = false;
};

/// Binds the bus object to the player service: the track's description and artwork, and the jumps of the
/// position. The bus object may come first: until the service is there it shows nothing to play and its controls
/// do nothing, so that the desktop finds the player while libmpv is still starting.
class SystemMediaControls : public base::Object {
 public:
  SystemMediaControls() = default;
  /// Controls that follow the service as soon as they are attached.
  explicit SystemMediaControls(std::shared_ptr<PlayerService> service);

  /// Starts the bus object; ends once it holds its name (or the bus was not there).
  base::Task<> attach(std::function<base::Task<>()> raise = nullptr);
  bool attached() const { return player_ != nullptr; }
  /// Follows the service from now on; once, before or after `attach`.
  void follow(std::shared_ptr<PlayerService> service);

 private:
  /// Listens to the service once both it and the bus object are there.
  void bind();
  /// Runs a control on the service; nothing before there is one.
  static base::Task<> onService(std::weak_ptr<SystemMediaControls> weak,
                                std::function<base::Task<>(PlayerService&)> action);

  void onChange();
  /// A playing book's title, author and current chapter in place of the file's tags.
  void describeBook(const books::Book& book, MprisTrack& track) const;
  void onPosition(Micros reported);
  void restartClock(Micros position);
  Micros expectedPosition() const;
  /// The picture's file address, when it is a file or has been fetched; otherwise starts fetching it.
  std::optional<std::string> artworkOf(const QueueEntry& entry);
  base::Task<> fetchArtwork(std::int64_t entryId, std::string address);

  std::shared_ptr<PlayerService> service_;
  std::shared_ptr<MprisPlayer> player_;
  bool bound_ = false;
  std::vector<base::Subscription> subscriptions_;
  std::optional<std::int64_t> lastEntry_;
  base::TimePoint clockStart_{};
  Micros clockPosition_{0};
  bool clockPlaying_ = false;
  std::shared_ptr<PictureFiles> pictures_;
  /// The current entry's fetched picture: its entry id and file address.
  std::optional<std::pair<std::int64_t, std::string>> fetchedArt_;
  std::optional<std::int64_t> fetchingArt_;
};

}  // namespace playback
