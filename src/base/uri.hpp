// URIs over GLib's GUri: parsing into parts, building, escaping, query parameters, and file URIs for paths that
// need not be UTF-8.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

/// A query's parameters in their order; a name may appear more than once.
using QueryParams = std::vector<std::pair<std::string, std::string>>;

/// An absolute URI split into its parts. The parts keep their percent escapes as written (so "%2F" in a path
/// stays apart from "/"); `decodedPath` and `queryParams` undo them.
struct Uri {
  std::string scheme;  // lower case
  std::string userInfo;
  std::string host;  // without the brackets of an IPv6 address
  int port = -1;     // -1: none given
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  /// Parses an absolute URI; nothing when the text is not one.
  static std::optional<Uri> parse(std::string_view text);

  /// The URI as text again.
  std::string toString() const;

  /// The port, or the scheme's usual one (80 for http and ws, 443 for https and wss), or -1.
  int effectivePort() const;

  /// The path with its escapes undone; nothing when it decodes to a NUL or is badly escaped.
  std::optional<std::string> decodedPath() const;

  /// The query's parameters, decoded ("+" stands for a space, as in forms).
  QueryParams queryParams() const;

  /// The value of the first parameter of that name.
  std::optional<std::string> queryParam(std::string_view name) const;

  /// The same URI with the query made from these parameters (none: no query).
  Uri withQuery(const QueryParams& params) const;

  bool operator==(const Uri&) const = default;
};

namespace uri {

/// Percent-escapes every byte except the unreserved characters (letters, digits, "-", ".", "_", "~") and those in
/// `keep`; for a path segment pass nothing, for a whole path pass "/".
std::string escape(std::string_view text, std::string_view keep = {});

/// Undoes percent escapes; nothing when an escape is malformed or gives a NUL byte.
std::optional<std::string> unescape(std::string_view text);

/// A query text from parameters, each name and value escaped ("a=1&b=x%20y").
std::string buildQuery(const QueryParams& params);

/// Splits a query text into decoded parameters ("+" is a space); pieces that do not decode are skipped.
QueryParams parseQuery(std::string_view query);

/// Resolves a reference ("../b", "/c", "https://other/") against an absolute base URI; nothing when either fails.
std::optional<std::string> resolve(std::string_view base, std::string_view reference);

/// The "file://" URI of an absolute path; bytes that are not UTF-8 are escaped, so every path round-trips.
std::string fromPath(const std::filesystem::path& path);

/// The path of a local "file:" URI; nothing for other URIs and for remote hosts.
std::optional<std::filesystem::path> toPath(std::string_view uri);

/// Whether the address is a web page: http or https with a host. The desktop opens whatever scheme it knows, so
/// every address from outside is checked with this before it is handed to the browser.
bool isWebAddress(std::string_view uri);

}  // namespace uri
}  // namespace base
