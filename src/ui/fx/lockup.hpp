// The brand lockup of the splash: a thick gradient wave that draws itself in, and the wordmark beside it whose
// letters slide in one after another out of a blur. Plays once, then tells its owner.
#pragma once

#include <functional>

#include "view/canvas.hpp"
#include "view/core.hpp"

namespace fx {

/// How mark and wordmark are arranged, with the design frame the lockup is drawn in (design units).
enum class KzLockLayout { horizontal };
/// How the animation runs: `intro` draws in over 2.47 s and stays.
enum class KzLockMode { intro };

struct KestruneLock {
  KzLockLayout layout = KzLockLayout::horizontal;
  KzLockMode mode = KzLockMode::intro;
  /// The splash always animates; without it the finished lockup shows at once.
  bool animate = true;
  double height = 84;
  /// Called once when the animation has played to its end (not when the view goes before).
  view::Action onDrawn;
  std::shared_ptr<view::StateBase> createState() const;

  /// The design frame: left, top, right, bottom.
  static constexpr double kLeft = -8.1, kTop = 2.7, kRight = 385.831, kBottom = 57.3;
  static constexpr double kIntro = 2.47;
  static double widthFor(double height) { return height * (kRight - kLeft) / (kBottom - kTop); }
};

/// The wave at `amplitude` and `phase`, in design units: 161 points from x 7 to 113 around y 30.
view::Path kzWave(double amplitude, double phase);

/// The wave at time `t` of a mode whose wave leaves from `exitStart`: its opacity, amplitude and phase.
struct WaveState {
  double opacity, amplitude, phase;
};
WaveState waveAt(double t, double exitStart);

/// Letter `index`'s progress at time `t`: 0 before it starts, eased to 1 as it settles.
double letterAt(double t, int index);

/// Paints the lockup at time `t` into a box `height` high.
void paintLockup(view::Canvas& canvas, double height, double t);

}  // namespace fx
