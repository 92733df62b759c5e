// The small kit of controls the visualizer panel lays over its moving picture, drawn as dark translucent plates:
// a group of icon buttons, a text button, an LED switch, the preset name button and the rotary speed knob. The
// buttons take the keyboard focus (a thin accent border shows it), brighten under the pointer and run on a click,
// Enter or Space; the knob steps with a vertical drag, the wheel and the arrow keys. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/fx/icon.hpp"
#include "view/canvas.hpp"
#include "view/core.hpp"
#include "view/events.hpp"

namespace ui::visualizer {

/// The plates' fill and border, over any picture.
inline constexpr view::Color kPlateFill = view::Color(0xFF0F0E12).withAlpha(165);
inline constexpr view::Color kPlateBorder = view::Color(0xFF24222A).withAlpha(140);
/// The border that shows the keyboard focus, and a lit switch.
inline constexpr view::Color kPlateAccent = 0xFFA68BFF;
inline constexpr view::Color kPlateBright = 0xFFEFEDF3;
inline constexpr view::Color kPlateDim = 0xFFA9A6B1;

/// One button of a `PlateIcons` group (a description, not a control).
struct PlateIcon {
  fx::FxIconData icon;
  /// The tooltip and the spoken label.
  std::string tip;
  /// None: disabled.
  view::Action onTap;
  /// Overrides the state colours.
  std::optional<view::Color> color;
  /// Set for a switch: whether it is on.
  std::optional<bool> lit;
};

/// Icon buttons side by side on one plate with rounded ends, a hairline between neighbours.
struct PlateIcons {
  std::vector<PlateIcon> icons;
  view::View build(view::Context& context) const;
};

struct PlateButton {
  std::string label;
  std::string semanticLabel;
  view::Action onTap;
  view::View build(view::Context& context) const;
};

/// A switch with a round LED; it does not change by itself: the owner passes the new `on`.
struct LedSwitch {
  std::string label;
  std::string semanticLabel;
  bool on = false;
  std::function<void(bool)> onChanged;
  view::View build(view::Context& context) const;
};

/// The current preset's name on a plate, at most 420 pixels wide; opens and closes the presets panel.
struct PresetNameButton {
  std::string name;
  view::Action onTap;
  /// The presets panel is open.
  bool open = false;
  view::View build(view::Context& context) const;
};

/// What the knob's dial shows.
struct KnobPainter {
  /// The step shown, moving between steps as it animates.
  double position = 0;
  int step = 0;
  int steps = 6;
  bool focused = false;
  void paint(view::Canvas& canvas, view::Size size) const;
  friend bool operator==(const KnobPainter&, const KnobPainter&) = default;
};

/// A rotary knob of `steps` steps: 26 pixels of vertical drag per step, the wheel and the arrow keys step it, Home
/// and End go to the ends, a double click on the dial goes back to `defaultStep`.
struct SpeedKnob {
  /// The step wanted; a change from outside moves the knob.
  int value = 3;
  int steps = 6;
  int defaultStep = 3;
  std::function<void(int)> onChanged;
  /// Told whether it is being dragged or has the keyboard focus.
  std::function<void(bool)> onActive;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::visualizer
