// The ListenBrainz and Last.fm groups of the Playback page: the account panel, the switch that sends plays while an
// account is connected, and the count of plays waiting while the service cannot be reached.
#pragma once

#include <vector>

#include "ui/settings_model/registry.hpp"

namespace settings_pages {

/// Both groups, placed after the group that decides where plays resume.
std::vector<settings::GroupContribution> scrobbleGroups();

}  // namespace settings_pages
