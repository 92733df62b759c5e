// Marks the whole program shares: the colours of libraries and their dots and lamps, the animated bars of the
// track playing and the pin that swings when a panel is pinned.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "view/color.hpp"
#include "view/core.hpp"

namespace fx {

using view::Color;

/// Libraries whose names hold a known word keep its colour; the others take the palette in turn.
struct FxLibraryColors {
  static Color forLibrary(const std::string& name, int index);
};

/// A library's colour as a dot: filled when `filled`, else a 1.5 px ring around a clear centre.
struct LibraryDot {
  Color color;
  double size = 7;
  bool filled = true;
  view::View build(view::Context& context) const;
};

/// The lamp in front of on/off menu entries: glowing when on, a faint outlined disc when off.
struct LibraryLed {
  Color color;
  bool on = false;
  double size = 8;
  view::View build(view::Context& context) const;
};

/// Three bars that bob while the track plays and stand still when it is paused.
struct NowPlayingBars {
  double height = 14;
  double barWidth = 3;
  bool playing = false;
  /// Without a colour the bars show a violet-to-peach gradient.
  std::optional<Color> color;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The heights of the three bars at `t` (0 to 1 of the 900 ms cycle); still heights when not playing.
std::array<double, 3> barHeights(double height, bool playing, double t);

/// The pin icon, filled when pinned; pinning makes it swing upright and bounce, unpinning swings it back.
struct AnimatedPin {
  bool pinned = false;
  double size = 16;
  Color color = 0xFFA9A6B1;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Where the pin is at progress `c` of its controller: rotation (radians), scale and vertical offset.
struct PinPose {
  double rotation;
  double scale;
  double offset;
};
PinPose pinPose(double c);

}  // namespace fx
