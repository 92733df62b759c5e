// The mini player's position picker, the control of the Window page's "Position" row: a drawn screen whose corners
// choose where the auto mini player comes out, the screen it comes out on when there are several, and "Preview",
// which replays the slide-in on the drawing and brings the real mini player out for a moment. Beside it, the
// small window pictures of the "Opens in" cards. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "state/setting_enums.hpp"
#include "ui/settings_model/registry.hpp"
#include "view/core.hpp"

namespace settings {

/// The picker over the corner row and, with two or more displays, the screen row.
struct MiniPositionPicker {
  ChoiceRow<state::ScreenCorner> corner;
  std::optional<ChoiceRow<std::string>> screen;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The caption under the drawing: the corner's label, and with a screen row " · " and the screen's.
std::string miniPickerCaption(const ChoiceRow<state::ScreenCorner>& corner,
                              const std::optional<ChoiceRow<std::string>>& screen, const state::AppSettings& settings);

/// The pictures of the "Opens in" cards, in the accent colour when selected.
view::View openInWindowArt(bool selected);
view::View openInMiniArt(bool selected);
view::View openInLastArt(bool selected);

}  // namespace settings
