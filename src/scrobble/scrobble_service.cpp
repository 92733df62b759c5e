/*
 * Queues counted plays and sends them in batches, with the derived class supplying the text, the
 * batch size and the request. load() must have finished before anything goes out. From then on a
 * new play, the switch, the timer or the network's return all end in sendNow(), which starts a
 * round when maySend() agrees. One round runs at a time and works until the queue is empty or
 * failed() stops it by setting a wait or the refused flag.
 */
#include "scrobble/scrobble_service.hpp"

#include <algorithm>

#include "base/async.hpp"
#include "base/log.hpp"
#include "base/product.hpp"
#include "net/http_error.hpp"

namespace scrobble {

std::string scrobblerUserAgent(std::string_view version) { return base::userAgent(version); }

// The fields are set in the order the class declares them: http_ copies userAgent before
// userAgent_ moves it away, so those two must not change places.
ScrobbleService::ScrobbleService(std::string id, std::shared_ptr<base::Preferences> preferences,
                                 std::shared_ptr<app::SecretStore> secrets, std::shared_ptr<ScrobbleQueue> queue,
                                 std::string userAgent)
    : preferences_(std::move(preferences)),
      secrets_(std::move(secrets)),
      queue_(std::move(queue)),
      http_(base::make<net::HttpClient>(
          net::HttpClientOptions{.timeout = kRequestTimeout, .maxBodyBytes = 1024 * 1024, .userAgent = userAgent})),
      userAgent_(std::move(userAgent)),
      id_(std::move(id)) {
  user_ = preferences_->getText(id_ + ".user");
}

ScrobbleService::~ScrobbleService() = default;

base::Task<> ScrobbleService::load() {
  const bool answered = co_await readSecrets();
  // While the keyring is locked, a saved user name says an account is connected: its plays are kept for it.
  secretsLocked_ = !answered;
  if (secretsLocked_) retrySecrets();
  waiting_ = co_await queue_->count(id_);
  loaded_ = true;
  notify();
  sendNow();
}

void ScrobbleService::retrySecrets() {
  auto weak = base::weakFrom(this);
  // The timer holds a weak pointer, so waiting for the keyring does not keep the service alive.
  // load() then runs again from its start.
  secretsRetry_ = base::after(kSecretsRetry, [weak] {
    if (auto self = weak.lock()) base::spawn(self->load());
  });
}

void ScrobbleService::setSending(bool on) {
  if (on == sending_) return;
  // Switching off keeps the queued rows. A request already out is still finished and its answer
  // handled; the round stops at its next maySend().
  sending_ = on;
  notify();
  sendNow();
}

void ScrobbleService::played(const Play& play) {
  if (!sending_ || !takes(play)) return;
  if (!connected() && !(secretsLocked_ && user_)) return;
  std::string whyNot;
  auto body = bodyOf(play, whyNot);
  if (!body) {
    base::log("{}: a play of \"{}\" is not sent: {}", id_, play.title, whyNot);
    return;
  }
  lastSave_ = queue_->add(id_, std::move(*body));
  // Raised with waiting_, so that a count asked for before this play does not overwrite the new
  // number.
  ++changes_;
  ++waiting_;
  notify();
  sendNow();
}

// Ends the wait but leaves backoff_ as it is: if the send after a 30 s wait fails too, the next
// wait is 60 s. A rate limit in notBefore_ also still holds.
void ScrobbleService::networkBack() {
  if (!retryAt_) return;
  retry_.cancel();
  retryAt_.reset();
  sendNow();
}

bool ScrobbleService::maySend() const {
  return loaded_ && sending_ && !refused_ && !secretsLocked_ && connected() && !retryAt_;
}

void ScrobbleService::sendNow() {
  if (!maySend()) return;
  if (inRound_) {
    roundAgain_ = true;
    return;
  }
  base::spawn(sendRound());
}

void ScrobbleService::holdUntil(base::TimePoint at) {
  // The limit can only move later; an earlier time than the one held changes nothing.
  if (!notBefore_ || *notBefore_ < at) notBefore_ = at;
}

base::Task<> ScrobbleService::sendRound() {
  inRound_ = true;
  // Clears inRound_ on every way out, exceptions included. Left set, it would make sendNow() put
  // off all later sends.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{inRound_};
  if (!co_await queue_->holdSending()) {
    // Another running copy holds the queue and sends for both.
    co_return;
  }
  for (;;) {
    // Cleared before the first await of the pass, so a request that arrives during one is still
    // seen at the end.
    roundAgain_ = false;
    while (maySend()) {
      if (limit_ == 0) limit_ = batchLimit();
      auto batch = co_await queue_->takeBatch(id_, limit_);
      if (batch.empty()) break;
      if (notBefore_ && *notBefore_ > base::now()) co_await base::sleepFor(*notBefore_ - base::now());
      // The switch or the sign-in may have changed during the waits above. The batch is dropped
      // from memory, but its rows stay marked.
      if (!maySend()) break;
      // Read now, because the batch is moved into sendBatch() below.
      const auto size = batch.size();
      const auto firstId = batch.front().id;
      BatchOutcome outcome;
      try {
        outcome = co_await sendBatch(std::move(batch));
      } catch (const net::HttpError& error) {
        outcome.kind = error.kind() == net::HttpErrorKind::Status && error.status() >= 500
                           ? BatchOutcome::Kind::busy
                           : BatchOutcome::Kind::unreachable;
      } catch (const std::exception& error) {
        base::log("{}: sending failed: {}", id_, error.what());
        outcome.kind = BatchOutcome::Kind::busy;
      }
      // Done before the kind is looked at, so rows the service settled are deleted even when the
      // answer as a whole is a failure.
      if (!outcome.done.empty()) {
        ++changes_;
        co_await queue_->remove(outcome.done);
        // forgetQueue() may have set the number to 0 while the batch was out, hence the floor.
        waiting_ = std::max<std::int64_t>(0, waiting_ - static_cast<std::int64_t>(outcome.done.size()));
        notify();
      }
      if (outcome.kind == BatchOutcome::Kind::accepted) {
        backoff_ = base::Duration(0);
        // After a halving found the play the service refused, the batches grow back to their full size.
        limit_ = std::min(batchLimit(), limit_ * 2);
        if (outcome.done.size() < size) {
          // Some plays wait for the service (its daily cap): they go after a long pause.
          outcome.kind = BatchOutcome::Kind::busy;
          // If 30 of 50 plays were taken, the other 20 wait as long as the service said, or 30
          // minutes when it said nothing.
          outcome.wait = outcome.wait.value_or(kLongestBackoff);
          failed(outcome);
          break;
        }
        continue;
      }
      if (outcome.kind == BatchOutcome::Kind::invalid) {
        if (size == 1) {
          // The one play the service will not take: dropped, so that it holds up nothing else.
          base::log("{}: the service refused a play; it is dropped", id_);
          ++changes_;
          co_await queue_->remove({firstId});
          waiting_ = std::max<std::int64_t>(0, waiting_ - 1);
          notify();
        } else {
          // The smaller batch is cut from the same rows, since marked ones come first. With 50
          // rows and a bad 30th: 1-25 pass, 26-50, 26-37 and 26-31 fail, 26-28 pass, 29-34 and
          // 29-31 fail, 29 passes, 30-31 fail, and 30 alone is dropped.
          limit_ = std::max<std::size_t>(1, size / 2);
        }
        continue;
      }
      failed(outcome);
      break;
    }
    co_await refreshCount();
    // A send asked for while this round was under way (a retry, a new play) is made by this round.
    if (!roundAgain_ || !maySend()) break;
  }
}

void ScrobbleService::failed(const BatchOutcome& outcome) {
  if (outcome.kind == BatchOutcome::Kind::refused) {
    base::log("{}: the service turned the saved credentials down; nothing is sent until a new sign-in", id_);
    refused_ = true;
    notify();
    return;
  }
  base::Duration wait{0};
  if (outcome.wait) {
    wait = *outcome.wait;
  } else {
    // Without a wait from the service the steps are 30, 60, 120, 240, 480 and 960 s, then 1800 s
    // from the seventh failure on.
    backoff_ = backoff_.count() == 0 ? kFirstBackoff : std::min(backoff_ * 2, kLongestBackoff);
    wait = backoff_;
  }
  base::log(
      "{}: {}; trying again in {} s", id_,
      outcome.kind == BatchOutcome::Kind::unreachable ? "the service could not be reached" : "the service is busy",
      std::chrono::duration_cast<std::chrono::seconds>(wait).count());
  retryAt_ = base::now() + wait;
  auto weak = base::weakFrom(this);
  retry_ = base::after(wait, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Must come before sendNow(), because maySend() says no while retryAt_ is set.
    self->retryAt_.reset();
    self->sendNow();
  });
  notify();
}

base::Task<> ScrobbleService::refreshCount() {
  // A second copy on the same profile may have added rows meanwhile; a count that this copy's own changes
  // overtook is stale.
  const auto changes = changes_;
  const auto count = co_await queue_->count(id_);
  if (changes != changes_ || count == waiting_) co_return;
  waiting_ = count;
  notify();
}

// A limit_ of 0 makes the next round ask batchLimit() again. The rate limit in notBefore_ is left
// standing.
void ScrobbleService::startAfresh() {
  refused_ = false;
  backoff_ = base::Duration(0);
  retry_.cancel();
  retryAt_.reset();
  limit_ = 0;
}

base::Task<> ScrobbleService::signOut(std::string secretKey) {
  user_.reset();
  auto emptied = forgetQueue();
  base::spawn(preferences_->remove(id_ + ".user"));
  notify();
  co_await secrets_->remove(secretKey);
  co_await emptied;
}

base::Task<> ScrobbleService::forgetQueue() {
  startAfresh();
  ++changes_;
  waiting_ = 0;
  const auto pending = id_ + ".pending";
  if (preferences_->contains(pending)) base::spawn(preferences_->remove(pending));
  // Runs on the worker after the adds called earlier, so those plays go too, marked or not.
  lastSave_ = queue_->clear(id_);
  co_await lastSave_;
}

}  // namespace scrobble
