/*
 * Turns a location into the one string by which entries are compared and opened, and keeps it in
 * an immutable body that copies share. The constructor normalises once, so the accessors only
 * read. Asset locations are tried first, then absolute paths, file URIs and network URIs; anything
 * else comes back as it was given. The result for an asset depends on what is on disk at the
 * moment of construction.
 */
#include "player/media.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

#include <glib.h>

#include "base/log.hpp"

namespace player {

struct Media::Body {
  std::string uri;
  Headers headers;
  std::optional<Micros> start, end, overrideDuration;
};

namespace {

constexpr std::string_view kAssetPrefix = "asset://";
constexpr std::array<std::string_view, 8> kNetworkSchemes = {"ftp",  "http", "https", "nfs",
                                                             "rtmp", "rtsp", "sftp",  "smb"};

std::string lower(std::string_view text) {
  std::string out(text);
  // Taking unsigned char matters: std::tolower is undefined for the negative values that bytes
  // above 0x7F can have as plain char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The scheme of a URI ("http" of "http://x"), empty when the text has none.
std::string_view schemeOf(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return {};
  // "C:\music" gives "C", which normalizeUri leaves alone; "a/b:c" gives nothing, since the slash
  // comes before the colon.
  for (std::size_t i = 1; i < text.size(); ++i) {
    const unsigned char c = text[i];
    if (c == ':') return text.substr(0, i);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

std::string_view withoutQuotes(std::string_view text) {
  // The length check keeps a lone quote mark from counting as both ends of a pair.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
    return text.substr(1, text.size() - 2);
  return text;
}

std::filesystem::path bundleDataFolder() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path("data") : executable.parent_path() / "data";
}

std::optional<std::string> assetPath(std::string_view location) {
  std::string_view key = location.substr(location.rfind(kAssetPrefix) + kAssetPrefix.size());
  if (!key.empty() && key.front() == '/') key.remove_prefix(1);
  const auto path = (bundleDataFolder() / std::string(key)).lexically_normal();
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) return path.string();
  base::log("player: unable to load asset: {}", path.string());
  return std::nullopt;
}

std::string networkForm(const std::string& text) {
  GError* error = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), &error);
  if (uri == nullptr) {
    g_clear_error(&error);
    return text;
  }
  char* written = g_uri_to_string(uri);
  std::string out = written;
  g_free(written);
  g_uri_unref(uri);
  return out;
}

}  // namespace

std::string normalizeUri(std::string_view location) {
  if (location.starts_with(kAssetPrefix))
    if (auto path = assetPath(location)) return *path;
  const std::string_view text = withoutQuotes(location);
  // Decided before any scheme or escape is looked at, so a "%20" in a plain path stays literal. It
  // also means that a path already decoded from a file URI passes through a second time unchanged.
  if (text.starts_with('/')) return std::string(text);
  const std::string scheme = lower(schemeOf(text));
  if (scheme == "file") {
    // g_filename_from_uri decodes the escapes and keeps every byte of the path; a URI naming another host is
    // not a local file and stays as it was given.
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(std::string(text).c_str(), &host, nullptr);
    const bool local = host == nullptr || std::string_view(host).empty() || std::string_view(host) == "localhost";
    g_free(host);
    if (path == nullptr || !local) {
      g_free(path);
      return std::string(location);
    }
    std::string out = path;
    g_free(path);
    return out;
  }
  if (std::find(kNetworkSchemes.begin(), kNetworkSchemes.end(), scheme) != kNetworkSchemes.end())
    return networkForm(std::string(text));
  return std::string(location);
}

Media::Media(std::string_view location, Headers headers, std::optional<Micros> start, std::optional<Micros> end,
             std::optional<Micros> overrideDuration)
    : body_(std::make_shared<const Body>(
          Body{normalizeUri(location), std::move(headers), start, end, overrideDuration})) {}

// A default-constructed entry has no body; the static empty string gives the returned reference
// something to refer to.
const std::string& Media::uri() const {
  static const std::string none;
  return body_ ? body_->uri : none;
}
const Headers& Media::httpHeaders() const {
  static const Headers none;
  return body_ ? body_->headers : none;
}
std::optional<Micros> Media::start() const { return body_ ? body_->start : std::nullopt; }
std::optional<Micros> Media::end() const { return body_ ? body_->end : std::nullopt; }
std::optional<Micros> Media::overrideDuration() const { return body_ ? body_->overrideDuration : std::nullopt; }

}  // namespace player
