// UPnP media renderers as cast targets: what a device's description tells of it, the target kept in the speaker
// list (and its JSON form), and the speaker that drives its AV transport during a cast. UI thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_fwd.hpp"
#include "base/object.hpp"
#include "cast/cast_records.hpp"

namespace net {
class HttpClient;
}  // namespace net

namespace cast {

/// A renderer's description: its names and the control URLs of its services, resolved against its location.
struct UpnpDescription {
  std::string id;
  std::string name;
  std::string maker;
  std::string model;
  std::string transport;
  std::string transportType;
  std::optional<std::string> rendering;
  std::optional<std::string> connections;
  std::string renderingType;
  std::string connectionsType;

  /// The description of the document at `location`; none when it has no AVTransport service.
  static std::optional<UpnpDescription> parse(std::string_view text, std::string_view location);
  /// Whether every control URL is an http URL on the location's host and every service type is safe to send:
  /// a device may name any host, and it is asked nothing unless it names its own.
  bool keepsTo(std::string_view location) const;

  bool operator==(const UpnpDescription&) const = default;
};

class UpnpTarget : public CastTarget, public std::enable_shared_from_this<UpnpTarget> {
 public:
  UpnpTarget(UpnpDescription description, std::string location, CastAbility ability);

  /// Reads the JSON form `toJson` writes; throws base::JsonError on a damaged object and on one whose control
  /// URLs leave the location's host.
  static std::shared_ptr<UpnpTarget> fromJson(const base::Json& object);

  std::string id() const override { return description_.id; }
  std::string name() const override { return description_.name; }
  /// The host and port of the AVTransport control URL.
  std::string host() const override { return host_; }
  int port() const override { return port_; }
  std::string maker() const override { return description_.maker; }
  std::string model() const { return description_.model; }
  std::optional<std::string> brand() const override { return std::nullopt; }
  SpeakerKind kind() const override;
  CastAbility ability() const override { return ability_; }
  std::shared_ptr<CastSpeaker> open() const override;
  base::Json toJson() const override;

  const UpnpDescription& description() const { return description_; }
  const std::string& location() const { return location_; }

 private:
  UpnpDescription description_;
  std::string location_;
  CastAbility ability_;
  std::string host_;
  int port_ = -1;
};

class UpnpSpeaker : public base::Object, public CastSpeaker {
 public:
  UpnpSpeaker(std::shared_ptr<const UpnpTarget> target, std::shared_ptr<net::HttpClient> client);

  base::Task<> setTrack(CastLoad load) override;
  base::Task<> setNext(std::optional<CastLoad> load) override;
  base::Task<> play() override;
  base::Task<> pause() override;
  base::Task<> stop() override;
  base::Task<> seek(base::Duration position) override;
  base::Task<CastReading> read() override;
  base::Task<int> volume() override;
  base::Task<> setVolume(int volume) override;
  /// Nothing to give back: the session has sent Stop.
  base::Task<> release() override;
  void close() override;

  std::string name() const { return target_->name(); }

 private:
  /// One action on the AVTransport service, after InstanceID "0".
  base::Task<std::map<std::string, std::string>> transport(
      std::string action, std::vector<std::pair<std::string, std::string>> arguments = {});

  std::shared_ptr<const UpnpTarget> target_;
  std::shared_ptr<net::HttpClient> client_;
};

}  // namespace cast
