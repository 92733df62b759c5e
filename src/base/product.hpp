// The product's name and version, as the program shows them and as it names its folders.
#pragma once

#include <string>
#include <string_view>

namespace base {

/// The name shown to the user: window titles, notices, the About page.
inline constexpr std::string_view kProductName = "Kestrune";

/// The folder name under the XDG data, config and cache folders.
inline constexpr std::string_view kFolderName = "kestrune";

/// The version this build was made from ("0.1.0").
std::string_view productVersion();

/// The home page that online services are pointed to in the User-Agent.
inline constexpr std::string_view kHomePage = "https://kestrune.org";

/// What the program sends online services as its User-Agent: "Kestrune/", the version without its build number
/// ("dev" when empty), and the home page in parentheses. `version` is this build's when empty.
std::string userAgent(std::string_view version = {});

}  // namespace base
