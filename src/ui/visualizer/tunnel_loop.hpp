// The tunnel view's frame-loop rules as plain functions: the time step of a tick, the level of detail that follows
// the measured frame cost, pointer steering, and the colour the tunnel takes from the track's artwork.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ui/visualizer/tunnel_styling.hpp"
#include "view/color.hpp"
#include "view/geometry.hpp"
#include "view/mesh_canvas.hpp"

namespace ui::visualizer {

/// The ink the tunnel shows without artwork colours: an opaque violet.
inline constexpr std::uint32_t kDefaultInk = 0xFFA68BFF;

/// The frame budget the level of detail aims at, in milliseconds.
inline constexpr double kFrameBudgetMs = 11;

/// Seconds since the tick before (`last` zero: the first tick, 1/60 s), clamped to 0.0005 .. 0.1.
double tickStep(std::chrono::microseconds elapsed, std::chrono::microseconds last);
/// The detail moves toward `target` by at most 0.25 a second down and 0.1 a second up.
double slewDetail(double current, double target, double dt);
/// The target detail after a batch of frame costs: lowered after slow frames, raised a little after fast ones, kept
/// within 0.2 .. 1. Frames above 250 ms are left out; an empty batch changes nothing.
double detailAfter(double detail, std::span<const view::MeshTiming> timings);
/// The pointer in steering units: (0, 0) in the middle, x = 1 at the right edge, y = 1 at the top.
std::pair<double, double> pointerSteer(view::Point position, view::Size size);
/// The most vivid of a palette, made light and saturated; none when every colour is grey-ish.
std::optional<view::Color> vivid(std::span<const view::Color> colours);
/// The hue (degrees) and saturation eased over dt toward `ink`, the hue the shorter way round.
std::pair<double, double> easedColour(double hue, double saturation, view::Color ink, double dt);

}  // namespace ui::visualizer
