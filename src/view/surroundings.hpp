// What the desktop around a window tells its views beside input: that its wish for less motion changed (read it
// again with `reduceMotion`), whether the application is in front, its window shown and not minimised, and how much
// larger than usual the user wants text. One for each stage; the window, or the test driver, keeps it up to date.
// UI thread only.
#pragma once

#include <functional>

#include "base/signal.hpp"

namespace view {

class Context;
class Stage;

class Surroundings {
 public:
  static Surroundings& of(Stage& stage);
  static Surroundings& of(Context& context);

  bool resumed() const { return resumed_; }
  /// Tells the listeners when it changes.
  void setResumed(bool resumed);
  /// The desktop's animation setting changed.
  void motionChanged() { motion_.emit(); }
  /// The desktop's text scaling: 1 at its usual size, 1.25 for text a quarter larger.
  double textScale() const { return textScale_; }
  /// Tells the listeners when it changes; a scale that is not a positive number counts as 1.
  void setTextScale(double scale);

  base::Subscription onMotionChanged(std::function<void()> fn) const { return motion_.listen(std::move(fn)); }
  base::Subscription onResumedChanged(std::function<void()> fn) const { return resumedSignal_.listen(std::move(fn)); }
  base::Subscription onTextScaleChanged(std::function<void()> fn) const {
    return textScaleSignal_.listen(std::move(fn));
  }

 private:
  bool resumed_ = true;
  double textScale_ = 1;
  base::Signal<> motion_, resumedSignal_, textScaleSignal_;
};

}  // namespace view
