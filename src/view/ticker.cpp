#include "view/ticker.hpp"

#include "view/core.hpp"
#include "view/stage.hpp"

namespace view {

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

void Ticker::tick(base::TimePoint now) {
  if (!active_ || resting()) return;
  if (fresh_) {
    fresh_ = false;
    started_ = now;
  }
  onTick_(std::chrono::duration_cast<base::Duration>(now - started_));
}

void Ticker::detach() {
  active_ = false;
  owner_ = nullptr;
  stage_ = nullptr;
}

}  // namespace view
