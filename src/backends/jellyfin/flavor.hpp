// The two products that speak the one server protocol of this source, and the parts of a request that tell the
// server who is asking: the authorization header and the header set of each product.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "kz_core/enum_names.hpp"
#include "net/headers.hpp"

namespace backends::jellyfin {

enum class JellyfinFlavor { jellyfin, emby };

/// "Jellyfin" or "Emby".
std::string_view labelOf(JellyfinFlavor flavor);

/// The name of the program as the server lists its sessions.
inline constexpr std::string_view kClientName = "Kestrune";

/// This computer's name as the server shows the device: the host name with everything outside printable ASCII and
/// every double quote removed, trimmed; "Kestrune" when nothing is left.
std::string deviceNameFrom(std::string_view hostName);
/// `deviceNameFrom` of this computer's host name.
std::string deviceName();

/// `MediaBrowser Client="Kestrune", Device="…", DeviceId="…", Version="…"`, then `Token="…"` when there is one.
std::string authorization(std::string_view appVersion, std::string_view deviceId,
                          const std::optional<std::string>& token = std::nullopt);

/// Accept, and the authorization under the product's header name; Emby also gets the bare token in its own header.
net::Headers headersFor(JellyfinFlavor flavor, const std::string& authorization,
                        const std::optional<std::string>& token);

}  // namespace backends::jellyfin

template <>
struct kz::EnumNames<backends::jellyfin::JellyfinFlavor> {
  static constexpr std::array<std::string_view, 2> names = {"jellyfin", "emby"};
};
