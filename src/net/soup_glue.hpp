// Private to net: ownership of GObjects and the conversions between libsoup's types and net's own. Never included
// from a public header of net.
#pragma once

#include <libsoup/soup.h>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "net/headers.hpp"
#include "net/http_error.hpp"

namespace net::glue {

struct Unref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};

/// Owns one reference to a GObject.
template <class T>
using Ref = std::unique_ptr<T, Unref>;

/// Takes a new reference to `object` (which may be null).
template <class T>
Ref<T> share(T* object) {
  return Ref<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

Headers readHeaders(SoupMessageHeaders* from);
void writeHeaders(SoupMessageHeaders* to, const Headers& headers);

/// Where in an exchange a GIO or libsoup error happened, for its message.
enum class Phase { Connecting, Receiving };

/// The HttpError for a GError of GIO, GLib's resolver, TLS or libsoup about an exchange with `url`.
HttpError errorOf(const GError* error, const std::string& url, Phase phase);

/// GBytes holding a copy of `data`.
GBytes* bytesOf(const std::string& data);
/// GBytes that take `data` over without copying it.
GBytes* bytesTaking(std::string data);

}  // namespace net::glue
