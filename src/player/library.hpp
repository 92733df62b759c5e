// Finding and opening libmpv once per process, and the path every later user of libmpv opens.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace player {

/// Thrown when anything of the player library is used before `ensureInitialized` succeeded.
class NotInitialized : public std::logic_error {
 public:
  NotInitialized();
};

/// Thrown when no libmpv could be opened.
class LibraryNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The text of `LibraryNotFound` when none of the usual names opens.
extern const char* const kLibraryNotFoundText;

/// Picks the libmpv to use: the given path (its failure is final), else the environment's value when it opens,
/// else the first of the usual names that opens. `tryOpen` answers the loader's error, or nothing on success.
std::string resolveLibrary(const std::optional<std::string>& given, const std::optional<std::string>& fromEnvironment,
                           const std::function<std::optional<std::string>(const std::string&)>& tryOpen);

/// The socket a PipeWire client connects to, found as libpipewire finds it (PIPEWIRE_REMOTE, else "pipewire-0",
/// in PIPEWIRE_RUNTIME_DIR, else XDG_RUNTIME_DIR, else USERPROFILE); none when no folder is named.
/// `environment` answers a variable's value, or null when it is not set.
std::optional<std::filesystem::path> pipeWireSocket(const std::function<const char*(const char*)>& environment);

/// Opens libmpv once (the given path, else LIBMPV_LIBRARY_PATH, else libmpv.so, .so.2, .so.1) and keeps one extra
/// handle for the whole run. A later call after success does nothing; after a failure it tries again.
/// UI thread, at start, before any player exists.
void ensureInitialized(std::optional<std::string> path = std::nullopt);

/// The name the loader opened; throws `NotInitialized` before `ensureInitialized` succeeded.
/// Workers that run their own libmpv instances open exactly this name.
std::string libraryPath();

/// The FFmpeg version text the loaded libmpv reports ("ffmpeg-version"), read once from the handle kept for the
/// run while the library loads; none when that handle could not be made or gave no text. Throws `NotInitialized`
/// before `ensureInitialized` succeeded. Any thread.
std::optional<std::string> ffmpegVersion();

}  // namespace player
