// One counted play, as the play counter hands it to every scrobbler.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace scrobble {

struct Play {
  std::string artist;
  std::string title;
  std::string album;
  std::string albumArtist;
  /// Zero when unknown.
  std::chrono::milliseconds length{0};
  std::optional<int> trackNumber;
  /// When the play began, in milliseconds since the epoch.
  std::int64_t startedAtMs = 0;
};

}  // namespace scrobble
