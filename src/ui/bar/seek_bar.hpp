// The elastic slider that seeks in the playing track, sets the inline volume and moves through a book's chapter:
// a thin track that thickens under the pointer and stretches like rubber when dragged past an end. Tap and drag
// both report a fraction; the owner decides what it means. UI thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "view/color.hpp"
#include "view/core.hpp"

namespace playback {
class PlayerService;
}

namespace ui::bar {

using view::Color;
using Micros = std::chrono::microseconds;

/// The colours of the seek fill, from its start to its end.
inline constexpr std::array<std::uint32_t, 4> kSeekRamp{0xFFFFB199, 0xFFFF4F9A, 0xFFB44BFF, 0xFF8B5CFF};
/// The colour of the unfilled track.
inline constexpr std::uint32_t kSeekTrack = 0xFF28262E;
/// How far a seek bar stretches past an end, and a volume bar.
inline constexpr double kSeekStretch = 50;
inline constexpr double kVolumeStretch = 14;
/// The bar's height.
inline constexpr double kSeekBarHeight = 16;

/// The ramp's colour at `x` (0 to 1): between stop i and i + 1 at 3x − i, i = clamp(⌊3x⌋, 0, 2).
Color rampAt(double x);

struct SeekBar {
  /// The position as a fraction; drawn clamped to 0..1.
  double value = 0;
  /// With each new fraction, 0 to 1: on a tap and on every step of a drag.
  std::function<void(double)> onChanged;
  /// The fill and the thumb; without one the fill is `gradient` and the thumb the ramp's colour at the value.
  std::optional<Color> color;
  std::vector<Color> gradient;
  bool enabled = true;
  /// The elastic stretch limit in px.
  double stretch = kSeekStretch;
  /// The largest fraction a drag may reach.
  double dragLimit = 1;
  /// What assistive technology calls the bar.
  std::string label = "Seek";
  /// What assistive technology reads as the bar's value, from the fraction; a percentage without it.
  std::function<std::string(double)> spoken;

  /// The seek bar of the playing track at `position` of `length`: the ramp, a drag stopped short of the end, and
  /// seeking the player service.
  /// The furthest fraction a drag may reach on a track `length` long: 10 % before the end below 50 s, 5 s before
  /// it from there; 1 for a track under a millisecond. A tap is never limited.
  static double dragMax(Micros length);

  static SeekBar forTrack(std::shared_ptr<playback::PlayerService> service, Micros position, Micros length);

  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::bar
