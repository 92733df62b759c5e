// The pages of the settings window, built afresh for each window: Sources, Playback, Audio, Library and Window
// here, the others from what the program contributes, in the order of `SettingsPage`.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/setting_enums.hpp"
#include "ui/settings_model/registry.hpp"

namespace kz {
class MusicBackend;
class ThisComputer;
}  // namespace kz

namespace settings {

std::vector<SettingPageDef> settingsPages(const SettingsFacts& facts, const SettingsContributions& contributions);

SettingPageDef sourcesPage();
SettingPageDef playbackPage();
SettingPageDef audioPage();
SettingPageDef libraryPage();
SettingPageDef windowPage(const SettingsFacts& facts);

/// The Window page's mini player group (second windows only) and its "Opens in" row's group.
SettingGroup miniGroup(const SettingsFacts& facts);
std::optional<SettingGroup> openFileGroup(const SettingsFacts& facts);

/// The name and the line under it of one section of Home.
std::string homeSectionLabel(state::HomeSection section);
std::string homeSectionDesc(state::HomeSection section);

/// The "Transcode to" fact while the servers offer fewer than two codecs.
std::string codecFixedText(const std::vector<std::shared_ptr<kz::MusicBackend>>& servers);
/// The "Connection" fact: each server's name and where it is.
std::string connectionText(const std::vector<std::shared_ptr<kz::MusicBackend>>& servers,
                           const kz::ThisComputer& computer);

}  // namespace settings
