// The program's own data files (icons, shaders): found in the bundle's data folder beside the executable (or
// beside lib/ for the app library), else in the source tree that tests name in KESTRUNE_SOURCE_DIR.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace fx {

/// The data file at `relative` ("shaders/galaxy.frag"), when it exists.
std::optional<std::filesystem::path> dataFile(const std::string& relative);

}  // namespace fx
