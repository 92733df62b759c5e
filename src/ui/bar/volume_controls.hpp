// The two volume controls over the player service's volume: the bar's mute button with an inline elastic slider
// beside it when there is room, and the small player's single button that pops up a vertical slider and takes the
// mouse wheel. Neither keeps a copy of the volume: both show and set the one in effect. UI thread only.
#pragma once

#include <memory>

#include "view/core.hpp"

namespace playback {
class PlayerService;
}

namespace ui::bar {

/// The usable length of the pop-up's vertical track and its inset at either end.
inline constexpr double kVolumeTrack = 120;
inline constexpr double kVolumeInset = 8;

/// The volume a press at `y` px from the top of the pop-up's slider area sets: clamp((128 − y) / 120, 0, 1).
double volumeAtY(double y);
/// The volume after a wheel step of `deltaY` px over the pop-up button (down lowers it), within 0..1.
double volumeAfterWheel(double volume, double deltaY);

/// The mute button with an inline slider `sliderWidth` px wide (0: the button alone).
struct VolumeControl {
  std::shared_ptr<playback::PlayerService> service;
  double sliderWidth = 0;
  view::View build(view::Context& context) const;
};

/// A button whose click pops up a vertical volume slider with a mute button under it; the wheel over the button
/// sets the volume directly.
struct VolumePopButton {
  std::shared_ptr<playback::PlayerService> service;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::bar
