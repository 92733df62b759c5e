/*
 * Cleans the machine's host name into a device name, places it in the quoted authorization text,
 * and wraps that text in the header set of the chosen product. The caller builds the text first
 * and passes it to `headersFor`.
 */
#include "backends/jellyfin/flavor.hpp"

#include <fmt/format.h>
#include <glib.h>

#include "base/text.hpp"

namespace backends::jellyfin {

std::string_view labelOf(JellyfinFlavor flavor) { return flavor == JellyfinFlavor::emby ? "Emby" : "Jellyfin"; }

std::string deviceNameFrom(std::string_view hostName) {
  std::string kept;
  // Bytes are judged one at a time, so a multi-byte UTF-8 letter vanishes whole: "Zoë" becomes
  // "Zo". A double quote has to go because it would end the quoted Device value early.
  for (const char c : hostName) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E && c != '"') kept += c;
  }
  std::string out(base::text::trim(kept));
  return out.empty() ? std::string(kClientName) : out;
}

std::string deviceName() {
  const char* host = g_get_host_name();
  return deviceNameFrom(host != nullptr ? host : "");
}

std::string authorization(std::string_view appVersion, std::string_view deviceId,
                          const std::optional<std::string>& token) {
  auto out = fmt::format(R"(MediaBrowser Client="{}", Device="{}", DeviceId="{}", Version="{}")", kClientName,
                         deviceName(), deviceId, appVersion);
  if (token) out += fmt::format(R"(, Token="{}")", *token);
  return out;
}

net::Headers headersFor(JellyfinFlavor flavor, const std::string& authorization,
                        const std::optional<std::string>& token) {
  net::Headers headers{{"Accept", "application/json"}};
  if (flavor == JellyfinFlavor::emby) {
    headers.add("X-Emby-Authorization", authorization);
    // Jellyfin gets no separate token header; there the token travels inside the authorization
    // text.
    if (token) headers.add("X-Emby-Token", *token);
  } else {
    headers.add("Authorization", authorization);
  }
  return headers;
}

}  // namespace backends::jellyfin
