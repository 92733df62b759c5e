/*
 * Looks for a file under `data` folders, first upwards from the running executable and then in the
 * tree named by the environment, and returns the first that exists.
 */
#include "ui/fx/data_files.hpp"

#include <cstdlib>

namespace fx {

std::optional<std::filesystem::path> dataFile(const std::string& relative) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // The nearest folder wins, and the root itself is not tried: for /opt/app/bin/x the order is
    // /opt/app/bin, /opt/app, /opt.
    for (auto dir = exe.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
      auto file = dir / "data" / relative;
      // The overload with `ec` does not throw; a folder that cannot be read counts as a miss.
      if (std::filesystem::exists(file, ec)) return file;
    }
  }
  if (const char* src = std::getenv("KESTRUNE_SOURCE_DIR")) {
    auto file = std::filesystem::path(src) / "data" / relative;
    if (std::filesystem::exists(file, ec)) return file;
  }
  return std::nullopt;
}

}  // namespace fx
