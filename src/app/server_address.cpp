#include "app/server_address.hpp"

#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/plex/plex_backend.hpp"
#include "backends/subsonic/subsonic_backend.hpp"
#include "kz_core/backend_sides.hpp"

namespace app {

std::optional<base::Uri> serverAddress(const kz::MusicBackend& backend) {
  if (const auto* subsonic = dynamic_cast<const backends::subsonic::SubsonicBackend*>(&backend))
    return subsonic->address();
  if (const auto* jellyfin = dynamic_cast<const backends::jellyfin::JellyfinBackend*>(&backend))
    return jellyfin->baseUri();
  if (const auto* plex = dynamic_cast<const backends::plex::PlexBackend*>(&backend)) return plex->baseUri();
  // A source heard through a relay on this computer is asked for at the server itself.
  if (const auto* probed = dynamic_cast<const kz::ProbedAt*>(&backend)) return base::Uri::parse(probed->probeAddress());
  return std::nullopt;
}

}  // namespace app
