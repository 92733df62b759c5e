// The Feedback and About pages of the settings window.
#pragma once

#include <memory>

#include "ui/settings_model/registry.hpp"

namespace app {
class Telemetry;
}

namespace settings_pages {

settings::SettingPageDef feedbackPage(const settings::SettingsFacts& facts);
/// The About page; turning crash reports off also stops the telemetry's reports at once.
settings::PageMaker aboutPage(std::weak_ptr<app::Telemetry> telemetry);

}  // namespace settings_pages
