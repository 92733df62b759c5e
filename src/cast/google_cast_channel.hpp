// The framing of a Google Cast device's channel: each message a length-prefixed protocol-buffer record whose
// payload is JSON text, the reader that cuts received bytes into messages, and the TLS connection they travel on.
// UI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/task.hpp"

namespace cast {

inline constexpr const char* kCastConnection = "urn:x-cast:com.google.cast.tp.connection";
inline constexpr const char* kCastHeartbeat = "urn:x-cast:com.google.cast.tp.heartbeat";
inline constexpr const char* kCastReceiver = "urn:x-cast:com.google.cast.receiver";
inline constexpr const char* kCastMedia = "urn:x-cast:com.google.cast.media";
inline constexpr const char* kCastPlatform = "receiver-0";

/// The largest message a device may send; a longer one ends the channel.
inline constexpr std::size_t kCastFrameLimit = 64 * 1024;

/// One received message.
struct CastMessage {
  std::string nameSpace;
  /// Always an object.
  base::Json payload;
  std::string source;
};

/// The bytes of one frame from "sender-0" to `destination`.
std::string castFrame(std::string_view destination, std::string_view nameSpace, const base::Json& payload);

/// A device announced a message longer than the channel takes.
class CastFrameTooLong : public std::runtime_error {
 public:
  CastFrameTooLong() : std::runtime_error("The device sent a message too long to read") {}
};

class CastFrameReader {
 public:
  /// The messages these bytes complete, in order; frames that are not a message with a JSON object are dropped.
  /// Throws CastFrameTooLong at a frame over the limit, keeping nothing of it.
  std::vector<CastMessage> add(std::string_view bytes);
  /// One message's record; none when its fields run past its end or its payload is not a JSON object.
  static std::optional<CastMessage> parse(std::string_view message);

 private:
  std::string buffer_;
};

/// A device's connection.
class CastWire {
 public:
  virtual ~CastWire() = default;
  /// Writes the bytes after those sent before.
  virtual void send(std::string bytes) = 0;
  /// What arrives goes to `heard`; the end of the stream or an error to `gone`, once. Neither is called after
  /// `close`.
  virtual void listen(std::function<void(std::string_view)> heard, std::function<void()> gone) = 0;
  /// Drops the connection at once, in both directions.
  virtual void close() = 0;
  /// The public-key digest of the certificate the device presented (see net::publicKeySha256); empty when it
  /// presented none that could be read.
  virtual std::string peerKey() const = 0;
};

/// A TLS connection to the device, allowed 5 s. Devices sign their own certificates, so no authority vouches for
/// one: the wire tells the key presented, and the speaker compares it with the key trusted for the device.
base::Task<std::shared_ptr<CastWire>> connectCastWire(std::string host, int port);

}  // namespace cast
