// Finding UPnP media renderers: an SSDP search over every IPv4 network, each answering device's description
// fetched from its own address, and the formats it plays read from its ConnectionManager. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/task.hpp"
#include "cast/upnp_renderer.hpp"

namespace net {
class HttpClient;
}  // namespace net

namespace cast {

/// How long a description may take in all, from connecting to its last byte.
inline constexpr base::Duration kDescriptionLimit = std::chrono::seconds(6);

/// The location an SSDP answer names, when it is an http URL on the sender's own address; none otherwise.
std::optional<std::string> ssdpLocation(std::string_view answer, std::string_view sender);

/// What a renderer plays, from the Sink of its protocol list.
CastAbility upnpAbilityFrom(std::string_view sink, int maxRate);

/// The renderer described at `location`, or none when it cannot be fetched, read or asked, is a Sonos player,
/// names control URLs on another host, or plays none of FLAC, MP3 and WAV.
base::Task<std::shared_ptr<UpnpTarget>> describedRenderer(std::shared_ptr<net::HttpClient> client,
                                                          std::string location);

/// The renderers that answer one search, sorted by name.
base::Task<std::vector<std::shared_ptr<UpnpTarget>>> findUpnp(base::Duration wait = std::chrono::seconds(2));

}  // namespace cast
