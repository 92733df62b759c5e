// The Artwork group of the Library page: the switch that lets Edit metadata look covers and artist photos up online,
// and the notice that a row uses the internet, which the online services' groups share.
#pragma once

#include <vector>

#include "ui/settings_model/registry.hpp"

namespace settings_pages {

/// The group, placed after the group of formats.
std::vector<settings::GroupContribution> artworkGroups();

/// "Uses the internet", with the globe.
settings::SettingNotice internetNotice();

}  // namespace settings_pages
