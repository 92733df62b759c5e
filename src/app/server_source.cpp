/*
 * Keeps a server's connection state and error texts in step, and builds its display name from the
 * user's label, the saved name, the kind and the host.
 */
#include "app/server_source.hpp"

#include "base/uri.hpp"

namespace app {

void ServerSource::setBackend(std::shared_ptr<kz::MusicBackend> backend,
                              std::shared_ptr<backends::kzserver::KzServerBackend> kzServer) {
  backend_ = std::move(backend);
  // Both pointers are dropped together, so kzServer_ is not left set without a backend.
  kzServer_ = backend_ ? std::move(kzServer) : nullptr;
  if (backend_) {
    offlineSince_.reset();
    lastError_.reset();
    signedOut = false;
  } else if (!offlineSince_) {
    // Stamped on the first loss only: further calls with null keep the earlier time.
    offlineSince_ = std::chrono::system_clock::now();
  }
}

void ServerSource::setError(std::optional<std::string> error) {
  error_ = std::move(error);
  if (error_) lastError_ = error_;
}

std::string ServerSource::name() const { return saved.label ? *saved.label : ownName(); }

std::string ServerSource::ownName() const {
  std::string own = !saved.name.empty() ? saved.name : kindLabel(saved.kind).value_or("Server");
  if (saved.kind == "subsonic" && saved.url) {
    const auto& url = *saved.url;
    // An address saved as nas:4533 has no scheme, so one is put in front to let the host nas be
    // parsed out.
    auto address = base::Uri::parse(url.find("://") == std::string::npos ? "http://" + url : url);
    if (address && !address->host.empty()) own += " on " + address->host;
  }
  return own;
}

std::optional<std::string> ServerSource::kindLabel(const std::string& kind) {
  if (kind == "plex") return "Plex";
  if (kind == "subsonic") return "Navidrome";
  if (kind == "jellyfin") return "Jellyfin";
  if (kind == "emby") return "Emby";
  if (kind == "kzserver") return "KZ Server";
  return std::nullopt;
}

}  // namespace app
