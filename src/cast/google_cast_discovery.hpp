// Finding Google Cast devices: one-shot multicast DNS queries for the cast service from every IPv4 address of the
// computer, each device's answer read into a target, and the target's kept JSON form. UI thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/json_fwd.hpp"
#include "base/task.hpp"
#include "cast/cast_keys.hpp"
#include "cast/cast_records.hpp"

namespace cast {

/// The port a device's channel listens on when its answer names none.
inline constexpr int kGoogleCastPort = 8009;

class GoogleCastTarget : public CastTarget, public std::enable_shared_from_this<GoogleCastTarget> {
 public:
  /// The speakers it opens check the device's key against `keys` (any key is taken without).
  GoogleCastTarget(std::string id, std::string name, std::string model, std::string host, int port,
                   std::shared_ptr<CastKeys> keys = {});

  /// Reads the JSON form `toJson` writes; throws base::JsonError when a key is missing, null or mistyped.
  static std::shared_ptr<GoogleCastTarget> fromJson(const base::Json& object, std::shared_ptr<CastKeys> keys = {});

  std::string id() const override { return id_; }
  std::string name() const override { return name_; }
  std::string host() const override { return host_; }
  int port() const override { return port_; }
  std::string maker() const override { return "Google Cast"; }
  std::optional<std::string> brand() const override { return std::nullopt; }
  std::string model() const { return model_; }
  SpeakerKind kind() const override;
  CastAbility ability() const override;
  std::shared_ptr<CastSpeaker> open() const override;
  base::Json toJson() const override;

 private:
  std::string id_;
  std::string name_;
  std::string model_;
  std::string host_;
  int port_;
  std::shared_ptr<CastKeys> keys_;
};

/// The 40-byte query for the cast service's pointer records, without the unicast-response bit.
std::string googleCastQuery();

/// The dotted name that starts at `offset` of a DNS message and the offset just after it (after a compressed
/// name: just after its first pointer); none when the name runs past the message or its pointers loop.
std::optional<std::pair<std::string, std::size_t>> dnsName(std::string_view packet, std::size_t offset);

/// The device one answer names, from the address it came from; none for a truncated or malformed packet or one
/// whose text record lacks `id` or `fn`.
std::shared_ptr<GoogleCastTarget> googleCastFrom(std::string_view packet, const std::string& sender,
                                                 std::shared_ptr<CastKeys> keys = {});

/// The devices that answer one search, once each, sorted by name; their keys are checked against `keys`.
base::Task<std::vector<std::shared_ptr<GoogleCastTarget>>> findGoogleCast(base::Duration wait = std::chrono::seconds(2),
                                                                          std::shared_ptr<CastKeys> keys = {});

}  // namespace cast
