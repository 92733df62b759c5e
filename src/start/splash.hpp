// The splash between the start and the first screen: the brand lockup, the current step's label and a rail of
// steps, walked in order with each shown for at least 600 ms; it fades out once the steps are done (or, after a
// 12 s guard, once the essential ones are) and the lockup has drawn.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "view/core.hpp"

namespace start {

struct SplashStep {
  std::string label;
  std::string shortLabel;
  /// Ends when the step is done; a failure counts as done.
  std::function<base::Task<>()> run;
  /// Awaited to its end; an optional step is given at most 4 s.
  bool essential = true;
};

/// The three steps the program's start walks through; each is told when its part is done.
std::vector<SplashStep> startSplashSteps(std::function<base::Task<>()> interfaceReady,
                                         std::function<base::Task<>()> sourcesFound,
                                         std::function<base::Task<>()> queueRestored);

struct Splash {
  std::vector<SplashStep> steps;
  std::string bundleFolder;
  std::string version;
  /// Completed when the intro starts to fade; none when no intro plays.
  std::optional<base::Task<>> introDone;
  /// Called once on the lockup's first drawn frame.
  std::function<void()> onLoad;
  /// Called once when the splash has faded out.
  std::function<void()> onDone;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace start
