// What the player service is doing to the player's sequence, as one state. Every change the service makes to the
// sequence is a step: a step waits for the one before it to end, so that reading the state tells the one thing under
// way, and the indices a step reads stay true until it ends. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/async.hpp"
#include "base/object.hpp"
#include "base/task.hpp"

namespace playback {

enum class Step : std::uint8_t {
  /// The sequence changes only as the player plays through it.
  idle,
  /// One insertion, removal, move or clearing.
  editing,
  /// A new sequence is on its way to the player; the step ends once the player has it.
  loading,
  /// A play is put on top, or the part after the current entry is replaced: what the player reports on the way is
  /// no news, and nothing is topped up meanwhile.
  splicing,
  /// Entries a splice made twice leave, the current one held by id.
  trimming,
  /// Entries around the current one leave, the current one held by id: the moves of libmpv's index that the removal
  /// causes are not followed.
  removing,
  /// The player went past entries that leave once passed: they are about to be removed.
  dropping,
  /// The player is being stopped on an entry: the entries it passes before it stops are no plays of them.
  parking,
  /// The quit fades the player out and stops it.
  quitting,
  /// The quit has stopped the player; the service rests here instead of `idle`.
  quit,
};

std::string_view nameOf(Step step);

/// Whether the state may go from `from` to `to`: from a resting state (`idle`, `quit`) into a step, from a step back
/// to the resting one, and within a step to the one nested in it (a splice trimming, a drop removing) and back.
bool allowed(Step from, Step to);

class SequenceSteps;

/// The turn of one step: while it lives, no other step begins. Ending it (or dropping it) brings the state back to
/// rest and lets the next step begin.
class [[nodiscard]] StepTurn {
 public:
  StepTurn() = default;
  StepTurn(StepTurn&& other) noexcept = default;
  StepTurn& operator=(StepTurn&& other) noexcept;
  ~StepTurn() { end(); }
  void end();
  bool held() const { return owner_ != nullptr; }

 private:
  friend class SequenceSteps;
  StepTurn(std::shared_ptr<SequenceSteps> owner, base::Permit permit)
      : owner_(std::move(owner)), permit_(std::move(permit)) {}
  std::shared_ptr<SequenceSteps> owner_;
  base::Permit permit_;
};

class SequenceSteps : public base::Object {
 public:
  Step now() const { return step_; }
  /// The changes the player reports are part of a splice, not news of their own.
  bool splicing() const { return step_ == Step::splicing || step_ == Step::trimming; }
  /// Entries around the current one leave or are about to: the current one is held by id, and the moves of
  /// libmpv's index meanwhile are the removal's.
  bool removing() const { return step_ == Step::removing || step_ == Step::trimming || step_ == Step::dropping; }
  /// A step holds the sequence.
  bool underway() const { return step_ != Step::idle && step_ != Step::quit; }
  /// From the quit on.
  bool quitting() const { return step_ == Step::quitting || step_ == Step::quit; }

  /// Waits for the step under way to end, then begins `step`; when no step is under way it begins at once.
  base::Task<StepTurn> begin(Step step);
  /// Moves within a step (into the one nested in it, or back). A move `allowed` refuses is a fault in the service:
  /// debug builds stop on it, others log it and move all the same.
  void moveTo(Step step);

 private:
  friend class StepTurn;
  void ended();

  Step step_ = Step::idle;
  Step rest_ = Step::idle;
  base::FifoLock turns_;
};

}  // namespace playback
