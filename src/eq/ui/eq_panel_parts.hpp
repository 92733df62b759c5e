// The rows of the equalizer panel around its plot: the header (title, on switch, hold-to-bypass, reset, undo and
// redo, the view switch, pop and close), the three slots that open the menus, the banner shown while another output
// than the one in use is edited, and the footer with the preamp, the limiter note and the band tray's button. They
// keep no state: each reads the controller when it is built and again when an action runs. UI thread only.
#pragma once

#include <optional>
#include <string>

#include "eq/ui/eq_panel_state.hpp"
#include "view/core.hpp"

namespace eq::ui {

view::View panelHeader(EqPanelState& panel, const EqViewModel& vm);
view::View panelSlots(EqPanelState& panel, const EqViewModel& vm);
/// Shown only while another output than the one in use is edited.
view::View editingBanner(EqPanelState& panel);
/// Rebuilt on its own whenever the spectrum's over-level changes.
view::View panelFooter(EqPanelState& panel, const EqViewModel& vm);

/// The preamp the limiter note suggests: the preamp lowered by the level over full scale, rounded down to 0.5 dB.
double suggestedPreamp(double preampDb, double overDb);

/// The width of each slot: what is left of the panel's base width after the margins and gaps, in three.
double slotWidth(double availableWidth, double growWidth);

}  // namespace eq::ui
