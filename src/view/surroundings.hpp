// What the desktop around a window tells its views beside input: that its wish for less motion changed (read it
// again with `reduceMotion`), and whether the application is in front, its window shown and not minimised. One for
// each stage; the window, or the test driver, keeps it up to date. UI thread only.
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

  base::Subscription onMotionChanged(std::function<void()> fn) const { return motion_.listen(std::move(fn)); }
  base::Subscription onResumedChanged(std::function<void()> fn) const { return resumedSignal_.listen(std::move(fn)); }

 private:
  bool resumed_ = true;
  base::Signal<> motion_, resumedSignal_;
};

}  // namespace view
