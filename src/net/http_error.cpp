/*
 * Builds the wording of HTTP failures: the URL is reduced to its host and port, capitalised to
 * open a sentence, then joined with the status.
 */
#include "net/http_error.hpp"

#include <libsoup/soup.h>

#include <fmt/format.h>
#include <glib.h>

#include "base/text.hpp"

namespace net {

std::string serverForMessage(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return "the server";
  std::string host = g_uri_get_host(uri) != nullptr ? g_uri_get_host(uri) : "";
  const int port = g_uri_get_port(uri);
  // The host was copied above because GLib's string dies with the URI.
  g_uri_unref(uri);
  if (host.empty()) return "the server";
  // GLib gives IPv6 hosts without brackets, so "::1" with port 8096 becomes "[::1]:8096".
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return port > 0 ? fmt::format("the server at {}:{}", host, port) : fmt::format("the server at {}", host);
}

std::string sentence(std::string text) { return base::text::asciiCapitalised(std::move(text)); }

HttpError statusError(const std::string& url, int status) {
  const char* reason = soup_status_get_phrase(static_cast<guint>(status));
  const std::string server = sentence(serverForMessage(url));
  // libsoup answers "Unknown Error" for codes it has no phrase for; the number then stands alone.
  return HttpError(HttpErrorKind::Status,
                   reason != nullptr && *reason != '\0' && std::string_view(reason) != "Unknown Error"
                       ? fmt::format("{} answered {} ({}).", server, status, reason)
                       : fmt::format("{} answered {}.", server, status),
                   status);
}

}  // namespace net
