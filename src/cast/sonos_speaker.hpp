// Sonos players as cast targets: the household's zone groups read from one player, each group a target whose
// coordinator takes every command (transport to its AVTransport service, volume to its GroupRenderingControl), and
// the search that finds the first player to ask. UI thread only, but for the parsing, which runs on a worker.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json_fwd.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "cast/cast_records.hpp"
#include "cast/upnp_soap.hpp"

namespace net {
class HttpClient;
}  // namespace net

namespace cast {

/// Every Sonos service answers on this port of its player.
inline constexpr int kSonosPort = 1400;
/// How long the page naming a player's model may take in all.
inline constexpr base::Duration kSonosModelLimit = std::chrono::seconds(4);

/// One zone group, played to through its coordinator.
class SonosGroup : public CastTarget, public std::enable_shared_from_this<SonosGroup> {
 public:
  /// `id` is the coordinator's UUID, `host` its address, `rooms` the group's rooms with the coordinator's first.
  SonosGroup(std::string id, std::string name, std::string host, std::vector<std::string> rooms,
             SpeakerKind kind = SpeakerKind::speaker);

  /// Reads the form `toJson` writes; throws base::JsonError on a missing, null or mistyped key or an unknown kind.
  static std::shared_ptr<SonosGroup> fromJson(const base::Json& object);

  std::string id() const override { return id_; }
  std::string name() const override { return name_; }
  std::string host() const override { return host_; }
  int port() const override { return kSonosPort; }
  std::string maker() const override { return "Sonos"; }
  std::optional<std::string> brand() const override { return "sonos"; }
  SpeakerKind kind() const override { return kind_; }
  CastAbility ability() const override;
  std::shared_ptr<CastSpeaker> open() const override;
  base::Json toJson() const override;

  const std::vector<std::string>& rooms() const { return rooms_; }
  /// The same group with another kind.
  std::shared_ptr<SonosGroup> withKind(SpeakerKind kind) const;

 private:
  std::string id_;
  std::string name_;
  std::string host_;
  std::vector<std::string> rooms_;
  SpeakerKind kind_;
};

/// The attributes of one start tag's text, by name, their values unescaped; a later one replaces an earlier one.
std::map<std::string, std::string> sonosAttributes(std::string_view tag);

/// The groups of a zone-group state document, sorted by name without regard to case. Groups without a coordinator,
/// a named coordinator member or a player's address for it are left out, and so are those whose coordinator stands
/// at one of `own`, this computer's addresses: no player runs here. Invisible members are no rooms.
std::vector<std::shared_ptr<SonosGroup>> sonosGroupsFrom(std::string_view state, const std::vector<std::string>& own);

/// The groups of the household, asked of the first player that answers a search; empty when none answers within
/// `wait`. A failure to read the groups reaches the caller.
base::Task<std::vector<std::shared_ptr<SonosGroup>>> findSonos(base::Duration wait = std::chrono::seconds(3));

class SonosSpeaker : public base::Object, public CastSpeaker {
 public:
  SonosSpeaker(std::shared_ptr<const SonosGroup> group, std::shared_ptr<net::HttpClient> client);

  /// The groups as the player at `host` reports them, each with the kind of its coordinator's model.
  static base::Task<std::vector<std::shared_ptr<SonosGroup>>> groupsAt(std::string host);

  base::Task<> setTrack(CastLoad load) override;
  base::Task<> setNext(std::optional<CastLoad> load) override;
  base::Task<> play() override;
  base::Task<> pause() override;
  base::Task<> stop() override;
  base::Task<> seek(base::Duration position) override;
  base::Task<CastReading> read() override;
  base::Task<int> volume() override;
  base::Task<> setVolume(int volume) override;
  /// Hands the group back to its own queue.
  base::Task<> release() override;
  void close() override;

  std::string name() const { return group_->name(); }

 private:
  /// One action on the coordinator's transport, after InstanceID "0".
  base::Task<std::map<std::string, std::string>> transport(std::string action, UpnpArguments arguments = {});
  /// One action on the coordinator's group volume, after InstanceID "0".
  base::Task<std::map<std::string, std::string>> groupVolume(std::string action, UpnpArguments arguments = {});

  std::shared_ptr<const SonosGroup> group_;
  std::shared_ptr<net::HttpClient> client_;
};

}  // namespace cast
