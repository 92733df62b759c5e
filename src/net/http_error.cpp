#include "net/http_error.hpp"

#include <libsoup/soup.h>

#include <fmt/format.h>
#include <glib.h>

namespace net {

std::string serverForMessage(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return "the server";
  std::string host = g_uri_get_host(uri) != nullptr ? g_uri_get_host(uri) : "";
  const int port = g_uri_get_port(uri);
  g_uri_unref(uri);
  if (host.empty()) return "the server";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return port > 0 ? fmt::format("the server at {}:{}", host, port) : fmt::format("the server at {}", host);
}

std::string sentence(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - ('a' - 'A'));
  return text;
}

HttpError statusError(const std::string& url, int status) {
  const char* reason = soup_status_get_phrase(static_cast<guint>(status));
  const std::string server = sentence(serverForMessage(url));
  return HttpError(HttpErrorKind::Status,
                   reason != nullptr && *reason != '\0' && std::string_view(reason) != "Unknown Error"
                       ? fmt::format("{} answered {} ({}).", server, status, reason)
                       : fmt::format("{} answered {}.", server, status),
                   status);
}

}  // namespace net
