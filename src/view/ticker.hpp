// A ticker calls back once per frame while it runs; the frame clock of animations. Tickers under an off-stage
// subtree rest (their callback does not run and they ask for no frames) until the subtree is shown again. A ticker
// with an interval calls back at most once per interval and asks for no frames in between, for slow motion that
// looks the same at a few frames a second and would otherwise keep the window painting at the display's rate.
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

  /// Calls back at most once every `interval` (zero, the default: every frame). The ticks fall on one grid of
  /// times for every ticker of that interval, so that tickers started apart still tick in the same frames.
  void setInterval(base::Duration interval) { interval_ = interval; }
  base::Duration interval() const { return interval_; }
  /// True when a frame at `now` would call back (always, while it runs every frame).
  bool due(base::TimePoint now) const;
  /// When the next call back is due: `now` for a ticker that runs every frame or has not yet ticked.
  base::TimePoint dueAt(base::TimePoint now) const;

 private:
  friend class Stage;
  void tick(base::TimePoint now);
  void detach();

  Element* owner_;
  Stage* stage_;
  std::function<void(base::Duration)> onTick_;
  base::TimePoint started_{};
  base::Duration interval_{0};
  base::TimePoint next_{};
  bool active_ = false;
  bool fresh_ = false;
};

}  // namespace view
