// A Google Cast device as a speaker: the channel to it (opened once, heartbeats, requests matched to their answers
// by id, the device going away) and, over it, the default media receiver started and driven to load, line up,
// play, pause, seek and stop tracks, its status turned into readings and its volume read and set. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/json.hpp"
#include "base/object.hpp"
#include "cast/cast_keys.hpp"
#include "cast/cast_records.hpp"
#include "cast/google_cast_channel.hpp"

namespace cast {

/// The default media receiver application.
inline constexpr const char* kCastMediaApp = "CC1AD845";
/// What a reading names when another sender or application has taken the device.
inline constexpr const char* kCastOther = "cast:other";

class GoogleCastSpeaker : public base::Object, public CastSpeaker {
 public:
  using Connect = std::function<base::Task<std::shared_ptr<CastWire>>()>;

  /// The device whose key `keys` trusts by its `id`: the first connection's key is remembered, and a connection
  /// presenting another is closed before anything is sent, failing with CastUntrusted. Without `keys`, any key
  /// is taken. No I/O: the channel opens with the first command.
  GoogleCastSpeaker(std::string host, int port, std::string name, std::string id = {},
                    std::shared_ptr<CastKeys> keys = {});
  /// Over the wire `connect` opens.
  GoogleCastSpeaker(Connect connect, std::string name, std::string id = {}, std::shared_ptr<CastKeys> keys = {});
  ~GoogleCastSpeaker() override;

  base::Task<> setTrack(CastLoad load) override;
  base::Task<> setNext(std::optional<CastLoad> load) override;
  base::Task<> play() override;
  base::Task<> pause() override;
  base::Task<> stop() override;
  base::Task<> seek(base::Duration position) override;
  base::Task<CastReading> read() override;
  base::Task<int> volume() override;
  base::Task<> setVolume(int volume) override;
  base::Task<> release() override;
  void close() override;

  const std::string& name() const { return name_; }
  bool takenOver() const { return takenOver_; }

  /// The media object that describes a load to the device.
  static base::Json mediaOf(const CastLoad& load);

 private:
  // The channel.
  base::Task<> open();
  base::Task<> opened();
  void send(const std::string& destination, const std::string& nameSpace, const base::Json& payload);
  base::Task<base::Json> ask(std::string destination, std::string nameSpace, base::Json payload);
  void heard(std::string_view bytes);
  void gone(const std::string& reason);

  // The media receiver.
  void receiverStatus(const base::Json& payload);
  void mediaStatus(const base::Json& payload);
  base::Task<std::string> player();
  base::Task<> command(base::Json payload);
  CastState stateOf() const;

  std::string name_;
  std::string id_;
  std::shared_ptr<CastKeys> keys_;
  Connect connect_;
  std::shared_ptr<CastWire> wire_;
  std::optional<base::Task<>> opening_;
  bool closed_ = false;
  base::Timer heartbeat_;
  CastFrameReader reader_;
  std::map<std::int64_t, base::Completer<base::Json>> pending_;
  std::int64_t lastRequestId_ = 0;

  std::optional<std::string> transportId_;
  std::optional<std::string> sessionId_;
  std::optional<base::Completer<>> launched_;
  bool launchSent_ = false;
  bool takenOver_ = false;
  std::optional<std::int64_t> mediaSessionId_;
  std::optional<std::string> contentId_;
  std::optional<std::int64_t> nextItemId_;
  std::optional<std::string> nextContentId_;
  std::optional<base::Json> mediaStatus_;
  double volumeLevel_ = 0;
};

}  // namespace cast
