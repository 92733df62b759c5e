// The starfield behind the genre map: it opens with a rush, rushes again at each surge (the map rings one at the
// start of every camera move) and, once at rest, is rendered into a still three times a second instead of every
// frame. It waits until its page has come in and fades as a newer page covers it; without OpenGL it is empty.
#pragma once

#include <memory>
#include <vector>

#include "base/signal.hpp"
#include "base/task.hpp"
#include "view/core.hpp"

namespace fx {

/// The sky's motion: its clock, the opening (arrival, 0 to 1) and the rush energy (surge, 0 to 1.6).
class GalaxySky {
 public:
  double clock = 0;
  double arrival = 0;
  double surge = 0;

  /// Moves the sky on by `dt` seconds: the opening takes 2.2 s with a rush that fades as the stars arrive; a
  /// surge decays by e^(−1.3 dt) and ends below 0.001.
  void advance(double dt);
  /// One surge request: +1, at most 1.6.
  void addSurge();
  bool atRest() const { return arrival >= 1 && surge == 0; }
  /// Every uniform of a frame, in the program's order.
  std::vector<float> uniforms(double width, double height, double opacity) const;
};

struct GalaxyBackdrop {
  /// Each notification is one surge request.
  std::shared_ptr<const base::ChangeNotifier> surges;
  std::shared_ptr<view::StateBase> createState() const;

  static constexpr int kUniforms = 32;
  static constexpr base::Duration kRestTick{333};
  static constexpr base::Duration kResizeSettle{200};
  /// Moving stars render at this share of the device resolution; stills at full resolution.
  static constexpr double kLiveResolution = 0.6;

  static base::Task<std::string> program();
  static base::Task<> warmUp();
};

}  // namespace fx
