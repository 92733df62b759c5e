// The product's name and version, as the program shows them and as it names its folders.
#pragma once

#include <string_view>

namespace base {

/// The name shown to the user: window titles, notices, the About page.
inline constexpr std::string_view kProductName = "Kestrune";

/// The folder name under the XDG data, config and cache folders.
inline constexpr std::string_view kFolderName = "kestrune";

/// The version this build was made from ("0.1.0").
std::string_view productVersion();

}  // namespace base
