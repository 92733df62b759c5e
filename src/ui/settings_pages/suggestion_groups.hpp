// The Playlists and Radio groups of the Library page: the switches that let playlists end with similar artists the
// user doesn't have and let a radio add similar artists the user has, each saying what it sends and to whom.
#pragma once

#include <vector>

#include "ui/settings_model/registry.hpp"

namespace settings_pages {

/// Both groups, placed after the artwork group.
std::vector<settings::GroupContribution> suggestionGroups();

}  // namespace settings_pages
