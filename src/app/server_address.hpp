// Where the source of a saved server reaches its server.
#pragma once

#include <optional>

#include "base/uri.hpp"
#include "kz_core/music_backend.hpp"

namespace app {

/// The base address a Subsonic, Jellyfin or Plex source reaches its server at; none for other sources.
std::optional<base::Uri> serverAddress(const kz::MusicBackend& backend);

}  // namespace app
