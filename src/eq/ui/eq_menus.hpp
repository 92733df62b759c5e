// The equalizer panel's own menus, drawn over it one at a time: presets (apply, save, rename, delete, revert), the
// headphone correction (the correction in use, the user's saved ones, the headphone list, files to import and export),
// the outputs with their profiles, and the band menu at a band's point. Each reads the controller when it is built and
// again when an action runs; what they keep while open lives in the panel state. UI thread only.
#pragma once

#include <optional>
#include <string>

#include "base/task.hpp"
#include "eq/eq_profile.hpp"
#include "eq/ui/eq_panel_state.hpp"
#include "ui/fx/icon.hpp"
#include "view/color.hpp"
#include "view/core.hpp"
#include "view/geometry.hpp"
#include "view/host.hpp"

namespace eq {
class EqController;
}

namespace eq::ui {

/// Where the open menus sit: their top below the panel's top, the side margin, and the menus' widths.
inline constexpr double kMenuTop = 138;
inline constexpr double kMenuSide = 20;
inline constexpr double kPresetsMenuWidth = 300;
inline constexpr double kCorrectionMenuWidth = 400;
inline constexpr double kOutputsMenuWidth = 470;
inline constexpr double kShapeMenuWidth = 220;
/// The width of each of the three slots under the header at the panel's base size.
inline constexpr double kSlotWidth = 288;

/// An icon of the bundled set drawn `size` px in `color`.
view::View eqGlyph(const fx::FxIconData& icon, double size, view::Color color);
/// The glyph of an output's kind.
const fx::FxIconData& outputGlyph(EqOutputKind kind);

/// The common menu surface: rounded, bordered, shadowed, clipped to its shape, one group named `label`.
view::View menuBox(view::View content, const std::string& label, double width, view::Insets inner = {});

/// The band menu's top-left corner in the plot's coordinates, for a band point at `x` (and `y` for the shapes that
/// carry a gain; 0 dB's height for the others) on a plot `plotWidth` wide.
view::Point shapeMenuAt(double x, double y, double plotWidth);

view::View presetsMenu(EqPanelState& panel, const EqViewModel& vm);
view::View correctionMenu(EqPanelState& panel, const EqViewModel& vm);
view::View outputsMenu(EqPanelState& panel, const EqViewModel& vm);
/// The band menu of band `index`, placed against the plot; nothing once the band has gone.
view::View shapeMenu(EqPanelState& panel, const EqViewModel& vm, int index);

/// The name "Save as new" offers: "My preset 1", or the next number that names no preset.
std::string newPresetName(const EqController& eq);
/// Saves the edited bands as a preset of this name and closes the name field; a blank name or the name of a
/// built-in preset is refused (false) and the field stays open.
bool saveNamed(EqPanelState& panel, const std::string& name);
/// The name "Save as new" offers for a correction: its model (with " (edited)" when it is not the user's own), then
/// " 2", " 3" … while a saved correction has that name.
std::string newCorrectionName(const EqController& eq, const EqCorrection& correction);

/// Reads a correction file into the edited output's profile: the file at `path`, or one the user chooses. The
/// correction menu's message tells what was read, or that the file could not be read.
base::Task<> importFile(EqPanelState& panel, std::optional<std::string> path = std::nullopt);
/// Asks where to save the correction, proposing its model followed by " ParametricEQ.txt", and writes it there.
base::Task<> exportCorrectionFile(view::Host& host, EqCorrectionPtr correction);
/// Asks where to save the edited profile's correction and writes it there as a parametric filter file.
base::Task<> exportCorrection(EqPanelState& panel);

}  // namespace eq::ui
