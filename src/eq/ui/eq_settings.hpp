// What the equalizer adds to the settings window: the "Equalizer" group on the Audio page (its main row with the
// on/off switch and a way to open it, the profile of every output, and its shortcut) and the equalizer button's
// row among the player bar's buttons. Both show only where the program has an equalizer. UI thread only.
#pragma once

#include <string>

#include "ui/settings_model/registry.hpp"

namespace eq {
class EqController;
}

namespace eq::ui {

/// "Off. Music reaches the output without it." or, for instance, "Flat, with headphone correction, on Headphones."
std::string eqSummary(const EqController& eq);
/// One output's line under its name: the preset, ", modified" when its bands are not the preset's, and its
/// correction's model when it has one.
std::string eqProfileSummary(const EqController& eq, const std::string& outputId);

settings::SettingGroup eqSettingsGroup();
settings::Row eqPlayerBarButtonRow();

}  // namespace eq::ui
