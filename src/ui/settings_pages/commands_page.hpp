// The Commands page of the settings window: every command with its shortcut, the shortcuts file, and the remote
// control's switch, port, URLs and token.
#pragma once

#include "ui/settings_model/registry.hpp"

namespace settings_pages {

settings::SettingPageDef commandsPage(const settings::SettingsFacts& facts);

}  // namespace settings_pages
