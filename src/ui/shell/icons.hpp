// The line icons of the shell's own controls (header, sidebar, foot), on the kit's 24-unit grid.
#pragma once

#include "state/setting_enums.hpp"
#include "ui/fx/icon.hpp"

namespace ui::shell::icons {

extern const fx::FxIconData settings;
extern const fx::FxIconData hide;
extern const fx::FxIconData sort;
extern const fx::FxIconData playlist;
extern const fx::FxIconData sparkles;
extern const fx::FxIconData sliders;
extern const fx::FxIconData panelExpand;
extern const fx::FxIconData panelCollapse;
extern const fx::FxIconData bands;
extern const fx::FxIconData gauge;
extern const fx::FxIconData peak;
extern const fx::FxIconData palette;

/// The icon of a library section's row.
const fx::FxIconData& section(state::NavSection section);

}  // namespace ui::shell::icons
