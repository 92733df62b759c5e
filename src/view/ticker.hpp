// A ticker calls back once per frame while it runs; the frame clock of animations. Tickers under an off-stage
// subtree rest (their callback does not run and they ask for no frames) until the subtree is shown again.
#pragma once

#include <functional>

#include "base/clock.hpp"

namespace view {

class Context;
class Element;
class Stage;

class Ticker {
 public:
  /// `onTick` gets the time since `start`.
  Ticker(Context& owner, std::function<void(base::Duration elapsed)> onTick);
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  void start();
  void stop();
  bool active() const { return active_; }
  /// True while active but resting under an off-stage subtree.
  bool resting() const;

 private:
  friend class Stage;
  void tick(base::TimePoint now);
  void detach();

  Element* owner_;
  Stage* stage_;
  std::function<void(base::Duration)> onTick_;
  base::TimePoint started_{};
  bool active_ = false;
  bool fresh_ = false;
};

}  // namespace view
