/*
 * Checks that the folder exists before scanning it, so a program shipped without one gets none
 * instead of an exception.
 */
#include "start/bundled_libmpv.hpp"

#include <filesystem>

namespace start {

std::optional<std::string> bundledLibmpv(const std::string& bundleFolder) {
  const auto folder = std::filesystem::path(bundleFolder) / "lib" / "bundled";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error)) continue;
    // Matches only at the start: "libmpv.so.2" passes, a bare "libmpv.so" does not.
    if (entry.path().filename().string().rfind("libmpv.so.", 0) == 0) return entry.path().string();
  }
  return std::nullopt;
}

}  // namespace start
