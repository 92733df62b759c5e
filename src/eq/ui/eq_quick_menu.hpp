// The collapsed player's compact equalizer control: a pill split in two, whose left half switches the equalizer on
// and off and whose right half shows the preset in use and opens the quick menu (switch, a few presets, the full
// equalizer). Both read the one `EqController` in scope. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "base/task.hpp"
#include "view/core.hpp"

namespace eq {
class EqController;
}

namespace eq::ui {

/// The presets the quick menu offers, 1 to 5 of them: the edited output's preset first (whether or not it still
/// exists), then the recent presets, "Flat", "Rock" and "Classical", each once and only while it names a preset.
std::vector<std::string> eqQuickPresets(const EqController& eq);

/// Opens the quick menu with its right edge on the right edge of `context`'s box, 6 px above its top; ends when
/// the menu has closed, at once when the box is not laid out.
base::Task<> showEqQuickMenu(view::Context& context);

struct EqSplitPill {
  /// The widest the preset's name may be in the right half.
  double maxPresetWidth = 60;
  view::View build(view::Context& context) const;
};

}  // namespace eq::ui
