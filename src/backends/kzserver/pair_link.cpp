/*
 * Reads a pairing link out of arbitrary text: `parse` checks length and scheme first, then the
 * word "pair", then collects the query parameters and validates them together at the end. Failing
 * any of these steps gives none, so a returned link has a well-formed key and secret and at least
 * one address.
 */
#include "backends/kzserver/pair_link.hpp"

#include <regex>

#include <glib.h>

#include "base/text.hpp"
#include "base/uri.hpp"

namespace backends::kzserver {
namespace {

constexpr std::size_t kLongestLink = 2048;
constexpr std::size_t kMostAddresses = 8;

bool matches(std::string_view text, const std::regex& pattern) {
  return std::regex_match(text.begin(), text.end(), pattern);
}

// 16 to 64 characters of the URL-safe Base64 alphabet, with no padding.
bool isSecret(std::string_view text) {
  static const std::regex pattern("^[A-Za-z0-9_-]{16,64}$");
  return matches(text, pattern);
}

// The first non-empty of the host and the path's segments: "pair" stands after "//", alone, or after "///".
std::string firstWord(const base::Uri& uri) {
  if (!uri.host.empty()) return uri.host;
  // A path that cannot be decoded counts as empty, which yields no word and so no link.
  const auto path = uri.decodedPath().value_or("");
  for (const auto& segment : base::text::split(path, "/"))
    if (!segment.empty()) return std::string(segment);
  return {};
}

}  // namespace

bool isKzServerKey(std::string_view text) {
  static const std::regex pattern("^[0-9a-f]{64}$");
  return matches(text, pattern);
}

bool isKzAddress(std::string_view text) {
  static const std::regex pattern(R"(^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+):\d{1,5}$)");
  return matches(text, pattern);
}

std::optional<KzPairLink> KzPairLink::parse(std::string_view text) {
  const auto link = base::text::trimmed(text);
  // Counts characters when the text is valid UTF-8, which `g_utf8_strlen` relies on, and bytes
  // otherwise.
  const auto length = g_utf8_validate(link.data(), static_cast<gssize>(link.size()), nullptr)
                          ? static_cast<std::size_t>(g_utf8_strlen(link.data(), static_cast<gssize>(link.size())))
                          : link.size();
  if (length > kLongestLink || !base::text::asciiStartsWithIgnoringCase(link, "kestrune:")) return std::nullopt;
  const auto uri = base::Uri::parse(link);
  if (!uri || base::text::asciiLower(firstWord(*uri)) != "pair") return std::nullopt;
  KzPairLink out;
  for (const auto& [name, value] : uri->queryParams()) {
    // The first non-empty "id" and "s" win, even if they later prove invalid. Malformed addresses,
    // those after the eighth and unknown parameters are skipped without spoiling the link. The id
    // is lowered first, so upper-case hex passes `isKzServerKey`.
    if (name == "id" && out.id.empty())
      out.id = base::text::asciiLower(value);
    else if (name == "s" && out.secret.empty())
      out.secret = value;
    else if (name == "a" && isKzAddress(value) && out.addresses.size() < kMostAddresses)
      out.addresses.push_back(value);
  }
  if (!isKzServerKey(out.id) || !isSecret(out.secret) || out.addresses.empty()) return std::nullopt;
  return out;
}

}  // namespace backends::kzserver
