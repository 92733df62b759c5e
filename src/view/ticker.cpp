#include "view/ticker.hpp"

#include "view/core.hpp"
#include "view/stage.hpp"

namespace view {

namespace {

/// A frame this close before a tick's time counts as on time: frames come at the display's pace, timers to the
/// millisecond, and waking again for the last few milliseconds would cost a frame of its own.
constexpr base::Duration kEarlyTick{4};

}  // namespace

Ticker::Ticker(Context& owner, std::function<void(base::Duration)> onTick)
    : owner_(&static_cast<Element&>(owner)), stage_(&owner.stage()), onTick_(std::move(onTick)) {}

Ticker::~Ticker() { stop(); }

void Ticker::start() {
  if (active_ || !stage_) return;
  active_ = true;
  fresh_ = true;
  started_ = base::now();
  stage_->addTicker(this);
}

void Ticker::stop() {
  if (!active_) return;
  active_ = false;
  if (stage_) stage_->removeTicker(this);
}

bool Ticker::resting() const { return active_ && owner_ && owner_->isOffstage(); }

bool Ticker::due(base::TimePoint now) const { return interval_.count() <= 0 || fresh_ || now + kEarlyTick >= next_; }

base::TimePoint Ticker::dueAt(base::TimePoint now) const { return due(now) ? now : next_; }

void Ticker::tick(base::TimePoint now) {
  // Whether it is due is known at once; whether it rests takes a walk up the tree, every frame for every ticker.
  if (!active_ || !due(now) || resting()) return;
  if (fresh_) {
    fresh_ = false;
    started_ = now;
  }
  if (interval_.count() > 0) {
    // The next point of the grid of this interval that is not already due.
    const auto step = interval_.count();
    const auto at = (now + kEarlyTick).time_since_epoch().count();
    next_ = base::TimePoint(base::Duration((at / step + 1) * step));
  }
  onTick_(std::chrono::duration_cast<base::Duration>(now - started_));
}

void Ticker::detach() {
  active_ = false;
  owner_ = nullptr;
  stage_ = nullptr;
}

}  // namespace view
