// The engine's drain, for any sink with the player bridge's operations: the program instantiates it for the bridge,
// tests for their stand-ins.
#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "eq/eq_engine.hpp"

namespace eq {

namespace detail {

inline constexpr base::Duration kSettleDelay{400};
inline constexpr base::Duration kSettleRecheck{1000};
inline constexpr base::Duration kRetryDelay{100};
inline constexpr int kMaxRetries = 30;
inline constexpr base::Duration kResendAgain{250};

/// The chain taken to be on the players after a failure: it matches no real chain, so the next one is set in full.
const EqChainPtr& failedChain();

}  // namespace detail

template <class Sink>
EqEngineOf<Sink>::EqEngineOf(std::shared_ptr<Sink> sink) : sink_(std::move(sink)), current_(EqChain::empty()) {}

template <class Sink>
EqEngineOf<Sink>::~EqEngineOf() = default;

template <class Sink>
void EqEngineOf<Sink>::apply(EqChainPtr chain) {
  pending_ = std::move(chain);
  if (!pending_) pending_ = EqChain::empty();
  start();
}

template <class Sink>
void EqEngineOf<Sink>::rebuilt() {
  // With no live change since the last full text, the rebuilt graph already holds every value. Commands on their
  // way may have reached the graph before it was built again, so they count as a change.
  if ((current_->af() == lastAf_ && !sending_) || current_->filters().empty()) return;
  resend_ = true;
  retries_ = 0;
  start();
  // libmpv builds the new graph when audio next reaches it, which a busy machine can put after the resend: what
  // reached no graph is lost without a refusal. A second resend a moment later finds the graph built.
  resendAgain_ = base::after(detail::kResendAgain, [this] {
    if (current_->af() == lastAf_ || current_->filters().empty()) return;
    resend_ = true;
    start();
  });
}

template <class Sink>
void EqEngineOf<Sink>::start() {
  if (running_) return;
  running_ = true;
  base::spawn(drain());
}

template <class Sink>
base::Task<> EqEngineOf<Sink>::drain() {
  while (pending_ || rebuild_ || resend_) {
    try {
      co_await pass();
    } catch (const std::exception& error) {
      fail(error.what());
    } catch (...) {
      fail("unknown error");
    }
  }
  running_ = false;
}

template <class Sink>
base::Task<> EqEngineOf<Sink>::pass() {
  const bool fromPending = pending_ != nullptr;
  const EqChainPtr chain = fromPending ? std::exchange(pending_, nullptr) : current_;
  const bool fullSet = rebuild_ && !fromPending;
  // A player that rebuilt its graph holds the values of the last full text, not those of `current_`: a chain
  // handed in meanwhile must send every one of its values, not only those that differ from `current_`.
  const bool resend = resend_;
  const bool forceSet = setInFull_ && fromPending;
  rebuild_ = false;
  resend_ = false;

  std::optional<std::vector<EqCommand>> changes;
  if (!fullSet && !forceSet) {
    changes = chain->commandsFrom(*current_);
    if (changes && resend) changes = chain->allValues();
  }

  if (!changes) {
    // After a failure the players may hold half-sent values, so the text is set even when it is `lastAf_`.
    if (chain->af() != lastAf_ || forceSet) co_await sink_->setAudioFilters(chain->af());
    lastAf_ = chain->af();
    current_ = chain;
    setInFull_ = false;
    co_return;
  }
  if (changes->empty()) {
    current_ = chain;
    co_return;
  }

  bool refused = false;
  sending_ = true;
  try {
    for (const auto& command : *changes)
      if (!co_await sink_->audioFilterCommand(command.key, command.value, command.target)) refused = true;
  } catch (...) {
    sending_ = false;
    throw;
  }
  sending_ = false;
  sink_->settings().audioFilters = chain->af();
  settleTimer_ = base::after(detail::kSettleDelay, [this] { settle(); });
  const EqChainPtr before = std::exchange(current_, chain);
  if (!refused) co_return;
  // Refused while the graph still had the last full text: the values are lost, but the text the players rebuild
  // from is no worse than before.
  if (!resend && before->af() == lastAf_) co_return;
  if (retries_ >= detail::kMaxRetries) co_return;
  ++retries_;
  retryTimer_ = base::after(detail::kRetryDelay, [this] { retry(); });
}

template <class Sink>
void EqEngineOf<Sink>::settle() {
  if (current_->af() == lastAf_) return;
  if (sink_->anyPlaying()) {
    settleTimer_ = base::after(detail::kSettleRecheck, [this] { settle(); });
    return;
  }
  rebuild_ = true;
  start();
}

template <class Sink>
void EqEngineOf<Sink>::retry() {
  resend_ = true;
  start();
}

template <class Sink>
void EqEngineOf<Sink>::fail(const std::string& error) {
  base::log("the equalizer chain could not be applied: {}", error);
  settleTimer_.cancel();
  retryTimer_.cancel();
  resendAgain_.cancel();
  rebuild_ = false;
  resend_ = false;
  setInFull_ = true;
  current_ = detail::failedChain();
}

}  // namespace eq
