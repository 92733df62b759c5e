// Finding a libmpv shipped beside the program.
#pragma once

#include <optional>
#include <string>

namespace start {

/// The first file in "lib/bundled" under the bundle folder whose name begins "libmpv.so.", or none (the player
/// bridge then searches the system).
std::optional<std::string> bundledLibmpv(const std::string& bundleFolder);

}  // namespace start
