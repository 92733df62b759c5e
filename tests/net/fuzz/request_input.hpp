// A request to one of the program's servers made of a fuzzer's bytes: its head read by libsoup, as the servers'
// connections read it, and its target taken apart and decoded as the servers do before a route sees it.
#pragma once

#include <libsoup/soup.h>
#include <optional>
#include <string_view>

#include "base/uri.hpp"
#include "net/http_server.hpp"
#include "net/server_parts.hpp"
#include "net/soup_glue.hpp"

namespace fuzzing {

/// The request of a head ("GET /v1/commands?token=x HTTP/1.1\r\nHost: …\r\n\r\n"); none when libsoup refuses the
/// head or its target, or the servers refuse its path with 400.
inline std::optional<net::ServerRequest> requestOf(std::string_view bytes, const char* remoteAddress = "127.0.0.1") {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
  char* method = nullptr;
  char* target = nullptr;
  SoupHTTPVersion version{};
  std::optional<net::ServerRequest> out;
  const auto status =
      soup_headers_parse_request(bytes.data(), static_cast<int>(bytes.size()), headers, &method, &target, &version);
  if (status == SOUP_STATUS_OK) {
    GUri* base = g_uri_parse("http://127.0.0.1:36501/", G_URI_FLAGS_NONE, nullptr);
    GUri* uri =
        g_uri_parse_relative(base, target,
                             static_cast<GUriFlags>(G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY |
                                                    G_URI_FLAGS_ENCODED_FRAGMENT | G_URI_FLAGS_SCHEME_NORMALIZE),
                             nullptr);
    if (uri != nullptr) {
      if (auto decoded = net::parts::decodedPath(g_uri_get_path(uri))) {
        net::ServerRequest request;
        request.method = method;
        request.rawPath = g_uri_get_path(uri);
        request.path = std::move(*decoded);
        if (const char* query = g_uri_get_query(uri); query != nullptr) request.query = base::uri::parseQuery(query);
        request.headers = net::glue::readHeaders(headers);
        request.remoteAddress = remoteAddress;
        out = std::move(request);
      }
      g_uri_unref(uri);
    }
    g_uri_unref(base);
  }
  g_free(method);
  g_free(target);
  soup_message_headers_unref(headers);
  return out;
}

}  // namespace fuzzing
