/*
 * Holds the fixed table of server kinds, built once on first use, and filters copies of its
 * entries by the caller's limits, keeping the table's order.
 */
#include "ui/sources/server_kinds.hpp"

namespace sources {

const std::vector<ServerKind>& serverKinds() {
  static const std::vector<ServerKind> kinds = {
      {"Sign in with your Plex account, in your browser.", "", "plex", "Plex"},
      {"Or Gonic, LMS or any other Subsonic-compatible server.", "http://music.local:4533", "subsonic", "Navidrome"},
      {"With your password, or a Quick Connect code.", "http://media.local:8096", "jellyfin", "Jellyfin"},
      {"With your username and password.", "http://media.local:8096", "emby", "Emby"},
      {"With a code, your name and password, or a pairing link.", "music.local:3650", "kzserver", "KZ Server"},
  };
  return kinds;
}

std::vector<ServerKind> offeredKinds(const std::optional<std::set<std::string>>& kinds, bool plex) {
  std::vector<ServerKind> out;
  for (const auto& kind : serverKinds()) {
    if (kind.kind == "plex" && !plex) continue;
    // Both tests must pass: with `kinds` {"plex", "emby"} and `plex` false just Emby is left. An
    // empty set, unlike no set, leaves nothing.
    if (kinds && !kinds->contains(kind.kind)) continue;
    out.push_back(kind);
  }
  return out;
}

}  // namespace sources
