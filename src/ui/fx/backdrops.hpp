// Animated shader backgrounds: the artwork-tinted grainy gradient behind page headers and the slowly turning prism
// behind the about panel. Without OpenGL, or without their programs, they are simply empty.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "view/color.hpp"
#include "view/core.hpp"

namespace fx {

/// A soft moving gradient with grain in the palette of an artwork (from the ArtPalette service above), over the
/// panel colour. It waits until its page has come in and fades as a newer page slides over; it rises to full
/// strength over 600 ms the first time it shows. Fills the space given.
struct ArtBackdrop {
  std::optional<std::string> uri;
  double strength = 0.62;
  /// The effect's clock against real time.
  double speed = 0.22;
  std::shared_ptr<view::StateBase> createState() const;

  static constexpr base::Duration kRise{600};
  /// The gradient is soft: it renders at this share of the device resolution.
  static constexpr double kResolution = 0.5;
  static constexpr int kUniforms = 28;

  static base::Task<std::string> program();
  /// Renders one small frame so that the first real one does not wait for the program; fails when it cannot.
  static base::Task<> warmUp();
  /// The gradient's angle for a palette: 35° to 75°, the same for the same colours.
  static double angleOf(const std::vector<view::Color>& palette);
  /// Every uniform of a frame, in the program's order.
  static std::vector<float> uniforms(view::Size size, double time, const std::vector<view::Color>& palette,
                                     double strength, view::Color base);
};

/// A slowly turning red prism that fades in over its first 1.4 s; still at its opened frame with less motion.
struct PrismBackdrop {
  std::shared_ptr<view::StateBase> createState() const;

  static constexpr double kOpening = 1.4;
  static constexpr int kUniforms = 28;

  static base::Task<std::string> program();
  /// The rotation by three angles, row by row.
  static std::array<double, 9> rotation(double a, double b, double c);
  /// The prism's rotation at time `t`.
  static std::array<double, 9> turn(double t);
  /// Every uniform of a frame at `time` with `opened` seconds of the opening gone.
  static std::vector<float> uniforms(view::Size size, double time, double opened);
};

}  // namespace fx
