#include "app/server_address.hpp"

#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/plex/plex_backend.hpp"
#include "backends/subsonic/subsonic_backend.hpp"

namespace app {

std::optional<base::Uri> serverAddress(const kz::MusicBackend& backend) {
  if (const auto* subsonic = dynamic_cast<const backends::subsonic::SubsonicBackend*>(&backend))
    return subsonic->address();
  if (const auto* jellyfin = dynamic_cast<const backends::jellyfin::JellyfinBackend*>(&backend))
    return jellyfin->baseUri();
  if (const auto* plex = dynamic_cast<const backends::plex::PlexBackend*>(&backend)) return plex->baseUri();
  return std::nullopt;
}

}  // namespace app
