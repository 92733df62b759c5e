/*
 * Carries headers, errors and bodies between libsoup's types and net's own. A GError becomes an
 * HttpError whose message names the server, and text becomes GBytes whose one reference the caller
 * must drop.
 */
#include "net/soup_glue.hpp"

#include <fmt/format.h>

namespace net::glue {

Headers readHeaders(SoupMessageHeaders* from) {
  Headers headers;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, from);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value) != FALSE) headers.add(name, value);
  return headers;
}

// Appends rather than replaces, so repeated fields such as Set-Cookie stay separate and fields
// already in `to` remain.
void writeHeaders(SoupMessageHeaders* to, const Headers& headers) {
  for (const auto& [name, value] : headers.fields()) soup_message_headers_append(to, name.c_str(), value.c_str());
}

// The first match wins, and `error` must not be null, since its domain is read directly.
HttpError errorOf(const GError* error, const std::string& url, Phase phase) {
  const std::string server = serverForMessage(url);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return HttpError(HttpErrorKind::Cancelled, sentence(fmt::format("the request to {} was cancelled.", server)));
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    return HttpError(HttpErrorKind::Timeout, sentence(fmt::format("{} took too long to answer.", server)));
  if (error->domain == G_TLS_ERROR)
    return HttpError(HttpErrorKind::Tls,
                     g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE)
                         ? sentence(fmt::format("{} showed a certificate that is not trusted.", server))
                         : fmt::format("The secure connection to {} failed.", server));
  if (error->domain == G_RESOLVER_ERROR)
    return HttpError(HttpErrorKind::Network, fmt::format("Can't find {}.", server));
  if (error->domain == SOUP_SESSION_ERROR) {
    if (g_error_matches(error, SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS))
      return HttpError(HttpErrorKind::BadAnswer, sentence(fmt::format("{} redirects too many times.", server)));
    return HttpError(HttpErrorKind::BadAnswer, sentence(fmt::format("{} sent an answer that can't be read.", server)));
  }
  // The phase counts only for errors not matched above: a refused connection while Connecting
  // falls through to "Can't reach".
  if (phase == Phase::Receiving)
    return HttpError(HttpErrorKind::Network, fmt::format("The connection to {} broke off.", server));
  return HttpError(HttpErrorKind::Network, fmt::format("Can't reach {}.", server));
}

GBytes* bytesOf(const std::string& data) { return g_bytes_new(data.data(), data.size()); }

GBytes* bytesTaking(std::string data) {
  // The string moves to the heap before its pointer is taken, because a short text sits inside the
  // string object and a pointer into the parameter would dangle on return. Dropping the last
  // reference deletes the object.
  auto* kept = new std::string(std::move(data));
  return g_bytes_new_with_free_func(
      kept->data(), kept->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, kept);
}

}  // namespace net::glue
