// One saved server while the program runs: the saved record with what exists only at run time (the opened source,
// since when it has been offline, its error texts, whether a reconnect runs, the change watcher). Compared by
// identity; owned by the application state. UI thread only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "kz_core/library_watcher.hpp"
#include "kz_core/music_backend.hpp"
#include "state/saved_server.hpp"

namespace backends::kzserver {
class KzServerBackend;
}

namespace app {

class ServerSource {
 public:
  explicit ServerSource(state::SavedServer saved) : saved(std::move(saved)) {}

  state::SavedServer saved;
  bool retrying = false;
  bool signedOut = false;
  std::shared_ptr<kz::LibraryWatcher> watcher;
  /// The backend the watcher follows.
  std::weak_ptr<kz::MusicBackend> watched;

  const std::shared_ptr<kz::MusicBackend>& backend() const { return backend_; }
  /// The backend as the KZ Server it is, for that server's own screens and sync; null for every other kind and
  /// while nothing is connected.
  const std::shared_ptr<backends::kzserver::KzServerBackend>& kzServer() const { return kzServer_; }
  /// A source clears the offline time and the last error and ends a sign-out; none stamps the offline time.
  /// `kzServer` is the same source when it is a KZ Server.
  void setBackend(std::shared_ptr<kz::MusicBackend> backend,
                  std::shared_ptr<backends::kzserver::KzServerBackend> kzServer = nullptr);
  const std::optional<std::chrono::system_clock::time_point>& offlineSince() const { return offlineSince_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  /// A text is also kept as the last error; none leaves the last error alone.
  void setError(std::optional<std::string> error);

  /// The user's label, else `ownName`.
  std::string name() const;
  /// The saved name, else the kind's label, else "Server"; a Subsonic server adds " on " and its host.
  std::string ownName() const;
  /// "Plex", "Navidrome", "Jellyfin", "Emby", "KZ Server"; none for other kinds.
  static std::optional<std::string> kindLabel(const std::string& kind);

 private:
  std::shared_ptr<kz::MusicBackend> backend_;
  std::shared_ptr<backends::kzserver::KzServerBackend> kzServer_;
  std::optional<std::chrono::system_clock::time_point> offlineSince_;
  std::optional<std::string> error_;
  std::optional<std::string> lastError_;
};

}  // namespace app
