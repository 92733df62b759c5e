// The built-in presets: 22 named sets of gains on the ten-band graphic set, in the order the menus show them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "eq/eq_profile.hpp"

namespace eq {

/// The 22 names, "Flat" first.
std::span<const std::string> builtInPresetNames();
bool isBuiltInPreset(std::string_view name);
/// The ten bells of a built-in preset (a new list each time), or none for a name that is not built in.
std::optional<EqBands> builtInPresetBands(std::string_view name);

}  // namespace eq
