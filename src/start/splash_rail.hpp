// One segment of the splash's rail of steps: a thin track whose fill grows while its step runs, turns green with a
// glow once it is done and pulses while the step is slow, with the step's short label under it.
#pragma once

#include <memory>
#include <string>

#include "view/core.hpp"

namespace start {

struct RailStep {
  std::string label;
  /// The walk has come this far: the label shows bright.
  bool reached = false;
  bool done = false;
  /// The step runs now: its fill grows to most of the track.
  bool active = false;
  /// The step has run longer than its least time.
  bool slow = false;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace start
