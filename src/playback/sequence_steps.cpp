#include "playback/sequence_steps.hpp"

#include <cassert>

#include "base/log.hpp"

namespace playback {

std::string_view nameOf(Step step) {
  switch (step) {
    case Step::idle:
      return "idle";
    case Step::editing:
      return "editing";
    case Step::loading:
      return "loading";
    case Step::splicing:
      return "splicing";
    case Step::trimming:
      return "trimming";
    case Step::removing:
      return "removing";
    case Step::dropping:
      return "dropping";
    case Step::parking:
      return "parking";
    case Step::quitting:
      return "quitting";
    case Step::quit:
      return "quit";
  }
  return "unknown";
}

namespace {
bool rests(Step step) { return step == Step::idle || step == Step::quit; }
}  // namespace

bool allowed(Step from, Step to) {
  // After the quit, steps still run (a second quit, a write that lets a file go) and rest in `quit` again.
  if (rests(from)) return !rests(to);
  switch (from) {
    case Step::splicing:
      return to == Step::trimming || to == Step::idle;
    case Step::trimming:
      return to == Step::splicing;
    case Step::dropping:
      return to == Step::removing || to == Step::idle;
    case Step::quitting:
      return to == Step::quit;
    case Step::editing:
    case Step::loading:
    case Step::removing:
    case Step::parking:
      return rests(to);
    case Step::idle:
    case Step::quit:
      break;
  }
  return false;
}

StepTurn& StepTurn::operator=(StepTurn&& other) noexcept {
  if (this != &other) {
    end();
    owner_ = std::move(other.owner_);
    permit_ = std::move(other.permit_);
  }
  return *this;
}

void StepTurn::end() {
  auto owner = std::move(owner_);
  if (!owner) return;
  // Back to rest first: releasing the turn may begin the next step at once.
  owner->ended();
  permit_.release();
}

base::Task<StepTurn> SequenceSteps::begin(Step step) {
  auto permit = co_await turns_.lock();
  moveTo(step);
  co_return StepTurn(base::sharedFrom(this), std::move(permit));
}

void SequenceSteps::moveTo(Step step) {
  if (!allowed(step_, step)) {
    base::log("player: refused move from {} to {}", nameOf(step_), nameOf(step));
    assert(false && "a sequence step the service does not allow");
  }
  step_ = step;
}

void SequenceSteps::ended() {
  // A step may end from within a nested one, when what it awaited failed. The quit's own step leaves the service
  // at its rest after the quit.
  if (step_ == Step::quitting) rest_ = Step::quit;
  step_ = rest_;
}

}  // namespace playback
