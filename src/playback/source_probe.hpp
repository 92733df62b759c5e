// Whether the place a stream comes from is there at all, without reading any music: a file's drive, a server's
// port. And the names of places for messages.
#pragma once

#include <string>

#include "base/clock.hpp"
#include "base/task.hpp"

namespace playback {

inline constexpr base::Duration kProbeLimit = std::chrono::seconds(4);

/// A file: whether it, or else the drive it lies on, exists. http(s): whether a TCP connection to its host and
/// port opens (nothing is sent). Any other scheme: true. Running out of time and socket or file-system failures
/// answer false.
base::Task<bool> sourceAnswers(std::string uri, base::Duration limit = kProbeLimit);

/// The mount point a local path lies on (/media/user/disk, /run/media/user/disk, /mnt/disk, /Volumes/disk), else /.
std::string volumeOf(const std::string& path);

/// A drive root ("C:\") cut to its letter and colon; any other text unchanged.
std::string volumeName(const std::string& text);

}  // namespace playback
