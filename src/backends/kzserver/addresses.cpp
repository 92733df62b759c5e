// Addresses of the server's audio and pictures, which the player and the picture loader open as they are: through
// the loopback relay once the source's entry is open, with the token in the query.
#include "backends/kzserver/kz_server_backend.hpp"

namespace backends::kzserver {

namespace {
/// Backgrounds are asked for at the width of a large screen, whatever the caller asks.
constexpr int kBackgroundSize = 1920;
}  // namespace

std::string KzServerBackend::fileUri(const std::string& path, const base::QueryParams& query) const {
  return kzUri(relayUri_ ? *relayUri_ : baseUri(), path, query);
}

std::string KzServerBackend::streamUri(const kz::Track& track, kz::StreamQuality,
                                       std::optional<kz::StreamCodec>) const {
  // The server's file plays as it is: this source transcodes nothing.
  return fileUri("tracks/" + base::uri::escape(track->id) + "/file", {{"token", token()}});
}

std::optional<std::string> KzServerBackend::imageUri(const std::string& imageId, int size) const {
  if (imageId.empty()) return std::nullopt;
  return fileUri("artwork/" + base::uri::escape(imageId), {{"size", std::to_string(size)}, {"token", token()}});
}

std::optional<std::string> KzServerBackend::backgroundUri(const std::string& imageId, int) const {
  return imageUri(imageId, kBackgroundSize);
}

}  // namespace backends::kzserver
