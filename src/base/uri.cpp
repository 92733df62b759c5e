/*
 * Wraps GLib's URI functions, copying their results into standard strings and freeing GLib's
 * memory before returning. Parts travel in escaped form: parsing and joining both use the encoded
 * flag, and escapes are undone only when the path or the query parameters are asked for decoded.
 * Both of those go through `uri::unescape`, which refuses malformed escapes and NUL bytes, while
 * `withQuery` escapes its parameters through `uri::buildQuery`. Failures come back as an empty
 * optional, not as an exception or a GLib error.
 */
#include "base/uri.hpp"

#include <algorithm>
#include <memory>

#include <glib.h>

#include "base/text.hpp"

namespace base {
namespace {

constexpr GUriFlags kParseFlags = G_URI_FLAGS_ENCODED;

struct GFreeDeleter {
  void operator()(void* data) const { g_free(data); }
};
using GChars = std::unique_ptr<char, GFreeDeleter>;

// Takes ownership of a GLib string; a null one gives an empty text. The holder has it before the
// copy is made, so it is freed even if the copy throws.
std::string take(char* owned) {
  GChars holder(owned);
  return owned ? std::string(owned) : std::string();
}

std::optional<std::string> takeOptional(const char* borrowed) {
  if (borrowed == nullptr) return std::nullopt;
  return std::string(borrowed);
}

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Form decoding: "+" is a space, then escapes are undone.
std::optional<std::string> unescapeForm(std::string_view text) {
  // The order matters: "a+b%2Bc" becomes "a%20b%2Bc" and then "a b+c". Unescaping first would turn
  // the escaped plus into a space too.
  return uri::unescape(text::replaceAll(text, "+", "%20"));
}

}  // namespace

std::optional<Uri> Uri::parse(std::string_view text) {
  const std::string owned(text);
  // GLib reads up to the first NUL, so a text holding one would be accepted for its beginning
  // alone.
  if (owned.find('\0') != std::string::npos) return std::nullopt;
  GUri* parsed = g_uri_parse(owned.c_str(), kParseFlags, nullptr);
  if (parsed == nullptr) return std::nullopt;
  Uri uri;
  // The getters lend strings that belong to `parsed`, so they are copied before the unref. Scheme
  // and path are never null; the other text parts can be.
  uri.scheme = g_uri_get_scheme(parsed);
  uri.userInfo = g_uri_get_userinfo(parsed) ? g_uri_get_userinfo(parsed) : "";
  uri.host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  // A host name holds no spaces, controls or delimiters (GLib takes "http://not a server" as one host).
  if (std::any_of(uri.host.begin(), uri.host.end(), [](char c) {
        // The cast keeps bytes from 0x80 up out of the control range where char is signed, so a
        // host name in UTF-8 passes.
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F ||
               std::string_view(R"("<>\^`{|})").find(c) != std::string_view::npos;
      })) {
    g_uri_unref(parsed);
    return std::nullopt;
  }
  uri.port = g_uri_get_port(parsed);
  uri.path = g_uri_get_path(parsed);
  uri.query = takeOptional(g_uri_get_query(parsed));
  uri.fragment = takeOptional(g_uri_get_fragment(parsed));
  g_uri_unref(parsed);
  return uri;
}

std::string Uri::toString() const {
  // The pointers borrow from this object's own strings, which outlive the join.
  const auto orNull = [](const std::optional<std::string>& part) { return part ? part->c_str() : nullptr; };
  return take(g_uri_join(G_URI_FLAGS_ENCODED, scheme.c_str(), userInfo.empty() ? nullptr : userInfo.c_str(),
                         host.empty() && scheme != "file" ? nullptr : host.c_str(), port, path.c_str(), orNull(query),
                         orNull(fragment)));
}

int Uri::effectivePort() const {
  if (port >= 0) return port;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
}

std::optional<std::string> Uri::decodedPath() const { return uri::unescape(path); }

QueryParams Uri::queryParams() const { return query ? uri::parseQuery(*query) : QueryParams{}; }

std::optional<std::string> Uri::queryParam(std::string_view name) const {
  for (auto& [key, value] : queryParams())
    if (key == name) return value;
  return std::nullopt;
}

Uri Uri::withQuery(const QueryParams& params) const {
  Uri copy = *this;
  copy.query = params.empty() ? std::nullopt : std::optional(uri::buildQuery(params));
  return copy;
}

namespace uri {

std::string escape(std::string_view text, std::string_view keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Works on bytes, not characters: "é" is C3 A9 in UTF-8 and becomes "%C3%A9", unless `keep`
    // holds those bytes.
    if (isUnreserved(byte) || keep.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

std::optional<std::string> unescape(std::string_view text) {
  GBytes* bytes = g_uri_unescape_bytes(text.data(), static_cast<gssize>(text.size()), nullptr, nullptr);
  if (bytes == nullptr) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // GLib may answer null data for zero bytes, and a std::string must not be built from null.
  std::string out(data ? data : "", size);
  g_bytes_unref(bytes);
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

std::string buildQuery(const QueryParams& params) {
  std::string out;
  for (const auto& [name, value] : params) {
    // Even a pair of empty texts writes "=", so `out` is empty only before the first pair.
    if (!out.empty()) out.push_back('&');
    out += escape(name);
    out.push_back('=');
    out += escape(value);
  }
  return out;
}

QueryParams parseQuery(std::string_view query) {
  QueryParams params;
  for (std::string_view piece : text::split(query, "&")) {
    if (piece.empty()) continue;
    // Only the first "=" separates: "a=b=c" gives "a" and "b=c". Without one, as in "flag", the
    // whole piece is the name and the value is empty.
    const size_t equals = piece.find('=');
    auto name = unescapeForm(piece.substr(0, equals));
    auto value =
        equals == std::string_view::npos ? std::optional<std::string>("") : unescapeForm(piece.substr(equals + 1));
    if (name && value) params.emplace_back(std::move(*name), std::move(*value));
  }
  return params;
}

std::optional<std::string> resolve(std::string_view base, std::string_view reference) {
  const std::string baseText(base), referenceText(reference);
  char* resolved = g_uri_resolve_relative(baseText.c_str(), referenceText.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (resolved == nullptr) return std::nullopt;
  return take(resolved);
}

std::string fromPath(const std::filesystem::path& path) {
  // GLib refuses a relative path, so one is first completed from the current directory.
  const std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path);
  return take(g_filename_to_uri(absolute.c_str(), nullptr, nullptr));
}

std::optional<std::filesystem::path> toPath(std::string_view uri) {
  const std::string text(uri);
  char* host = nullptr;
  char* filename = g_filename_from_uri(text.c_str(), &host, nullptr);
  // Both strings are taken over before the host is judged, so a refused remote host leaks neither.
  const std::string hostName = take(host);
  if (filename == nullptr) return std::nullopt;
  std::filesystem::path path(take(filename));
  if (!hostName.empty() && hostName != "localhost") return std::nullopt;
  return path;
}

bool isWebAddress(std::string_view uri) {
  const auto parsed = Uri::parse(uri);
  return parsed && (parsed->scheme == "https" || parsed->scheme == "http") && !parsed->host.empty();
}

}  // namespace uri
}  // namespace base
