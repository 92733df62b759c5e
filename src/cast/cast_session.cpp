/*
 * Drives one speaker: loads an item, lines up the one that follows, and polls the speaker to learn
 * what it really does. Commands and readings take turns on one lock, so they reach the speaker
 * singly. A load, a stop or the end raises generation_, and work that resumes after a wait
 * compares the number it started with, to drop out when overtaken. Readings go to follow, which
 * moves the phase, notices when the speaker goes on to the next track by itself, and ends the
 * session when something else is playing. Coroutines hold a shared pointer to the session across
 * their waits.
 */
#include "cast/cast_session.hpp"

#include <cstdlib>

#include "base/error.hpp"
#include "base/log.hpp"

namespace cast {

using namespace std::chrono_literals;

namespace {

constexpr auto kReadEvery = 2s;
constexpr auto kReachLimit = 5s;
// The last index of a loop that counts from 0: the 13th refusal in it gives up, after twelve waits
// of 250 ms, or about 3 s.
constexpr int kLastSeekTry = 12;

// A failed stop is only logged, so that the release is still tried; a failure of the release
// passes to the caller.
base::Task<> stopAndRelease(std::shared_ptr<CastSpeaker> speaker) {
  try {
    co_await speaker->stop();
  } catch (const std::exception& error) {
    base::log("cast: the speaker did not stop: {}", error.what());
  }
  co_await speaker->release();
}

}  // namespace

CastSession::CastSession(std::shared_ptr<CastSpeaker> speaker, std::shared_ptr<CastFiles> files, CastSessionHooks hooks,
                         std::function<void(CastEnd)> ended, std::function<void(CastItem)> cannotPlay)
    : speaker_(std::move(speaker)),
      files_(std::move(files)),
      hooks_(std::move(hooks)),
      ended_(std::move(ended)),
      cannotPlay_(std::move(cannotPlay)),
      positionClock_(base::now()) {}

CastSession::~CastSession() = default;

void CastSession::start() {
  readTimer_ = base::every(kReadEvery, [this] {
    if (!closed_) base::spawn(read());
  });
}

// ---- the command chain ----

base::Task<> CastSession::queued(std::function<base::Task<>()> command) {
  const auto self = base::sharedFrom(this);
  auto turn = co_await chain_.lock();
  // The turn is held until the command has ended, not just started. The command is taken by value,
  // so what it captured lives as long as the task it returns.
  co_await command();
}

base::Task<CastReading> CastSession::queuedRead() {
  const auto self = base::sharedFrom(this);
  auto turn = co_await chain_.lock();
  co_return co_await speaker_->read();
}

// The caller goes on without waiting, and a refusal or failure is dropped; later readings show
// what the speaker did.
void CastSession::attempt(std::function<base::Task<>()> command) {
  base::spawn(base::ignoringFailure(queued(std::move(command))));
}

// ---- position ----

void CastSession::setPosition(base::Duration position) {
  positionBase_ = position;
  positionClock_ = base::now();
}

// An estimate between readings: with a base of 30 s set 4 s ago it gives 34 s while playing and
// ready, but 30 s when paused or loading. A known duration caps it.
base::Duration CastSession::position() const {
  auto at = positionBase_;
  if (playing_ && phase_ == CastPhase::ready)
    at += std::chrono::duration_cast<base::Duration>(base::now() - positionClock_);
  if (item_ && item_->duration > 0ms && at > item_->duration) return item_->duration;
  return at;
}

// ---- loading ----

base::Task<CastLoad> CastSession::prepareTwice(CastItem item) {
  const auto self = base::sharedFrom(this);
  try {
    co_return co_await files_->prepare(item);
  } catch (const std::exception& error) {
    base::log("cast: preparing {} again: {}", item.title, error.what());
  }
  co_return co_await files_->prepare(item);
}

base::Task<> CastSession::load(CastItem item, bool playing, base::Duration at,
                               std::function<std::optional<base::Duration>()> startAt) {
  const auto self = base::sharedFrom(this);
  const int g = ++generation_;
  std::optional<CastLoad> reused;
  // An item already lined up needs no second preparing. This has to be looked up before next_ is
  // cleared below.
  if (next_ && next_->item == item) reused = next_;
  item_ = item;
  current_.reset();
  next_.reset();
  playing_ = playing;
  phase_ = CastPhase::loading;
  setPosition(at);
  hooks_.changed();

  CastLoad prepared;
  if (reused) {
    prepared = *reused;
  } else {
    try {
      prepared = co_await prepareTwice(item);
    } catch (const std::exception& error) {
      base::log("cast: could not prepare {}: {}", item.title, error.what());
      // The new track was never sent, so the speaker may still be playing the previous one and is
      // stopped too.
      if (g == generation_ && !closed_) stopFailed(item);
      co_return;
    }
  }
  if (g != generation_ || closed_) co_return;
  // C++ does not allow co_await inside a catch block, so the flag carries the case out to where
  // the session can be ended.
  bool untrusted = false;
  try {
    co_await queued([this, g, prepared, at, startAt] { return begin(g, prepared, at, startAt); });
  } catch (const CastUntrusted& error) {
    base::log("cast: could not start {}: {}", item.title, error.what());
    untrusted = true;
  } catch (const std::exception& error) {
    base::log("cast: could not start {}: {}", item.title, error.what());
    if (g == generation_ && !closed_) failed(item);
    co_return;
  }
  // No other track will fare better on a speaker that is not the one trusted.
  if (untrusted) {
    co_await endWith(CastEnd::untrusted);
    co_return;
  }
  if (g != generation_ || closed_) co_return;
  // A renderer told only to hold the track fetches nothing until it plays: its reach is judged then.
  if (!startedLoad_) {
    awaitingReach_ = g;
  } else if (!co_await reachedBy(g)) {
    // By now reachedBy has handed the speaker back, or a newer load has taken over.
    co_return;
  }
  if (g != generation_ || closed_) co_return;
  if (!playing_) {
    // A playing speaker becomes ready with its first playing reading instead.
    phase_ = CastPhase::ready;
    hooks_.changed();
  }
  readSoon();
  co_await lineUp();
}

base::Task<> CastSession::begin(int generation, CastLoad load, base::Duration at,
                                std::function<std::optional<base::Duration>()> startAt) {
  const auto self = base::sharedFrom(this);
  // A newer load may have started while this one waited for its turn; sending the older track now
  // would replace the newer one.
  if (generation != generation_) co_return;
  co_await speaker_->setTrack(load);
  current_ = load;
  loadClock_ = base::now();
  nudged_ = false;
  // Asked again before each try, so when startAt gives a moving position, a late seek goes to
  // where it is then.
  const auto startFrom = [&] {
    if (startAt)
      if (auto given = startAt()) return *given;
    return at;
  };
  auto s = startFrom();
  setPosition(s);
  bool done = s == 0ms;
  seekedBeforePlay_ = false;
  if (!done) {
    try {
      co_await speaker_->seek(s);
      done = true;
      seekedBeforePlay_ = true;
    } catch (const CastRefused&) {
    }
  }
  // A paused load at 90 s shows the cases: if the first seek is accepted, the speaker is never
  // started; if it is refused, the speaker has to play, is asked to seek again below, and is then
  // paused.
  startedLoad_ = playing_ || !done;
  if (startedLoad_) co_await speaker_->play();
  // A speaker that cannot seek before it plays is asked again, 250 ms apart.
  for (int i = 0; !done; ++i) {
    s = startFrom();
    setPosition(s);
    try {
      co_await speaker_->seek(s);
      done = true;
    } catch (const CastRefused&) {
      if (i == kLastSeekTry) throw;
    }
    if (!done) co_await base::sleepFor(250ms);
  }
  if (!playing_ && s > 0ms) {
    try {
      co_await speaker_->pause();
    } catch (const CastRefused&) {
    }
  }
}

base::Task<> CastSession::lineUp() {
  const auto self = base::sharedFrom(this);
  const int g = generation_;
  const auto following = hooks_.following();
  const std::optional<std::string> id = following ? std::optional(following->id) : std::nullopt;
  const std::optional<std::string> lined = next_ ? std::optional(next_->item.id) : std::nullopt;
  if (id == lined || !current_) co_return;
  // Only an item being prepared matches: no following item is never "being prepared".
  if (id && id == liningUp_) co_return;
  // Numbers the attempts, so that after the waits only the latest one may change next_ or
  // liningUp_.
  const int mine = ++lineUps_;
  liningUp_ = id;
  std::optional<CastLoad> prepared;
  if (following) {
    try {
      prepared = co_await prepareTwice(*following);
    } catch (const std::exception& error) {
      base::log("cast: could not line up {}: {}", following->title, error.what());
      if (mine == lineUps_) liningUp_.reset();
      co_return;
    }
  }
  if (mine == lineUps_) liningUp_.reset();
  if (g != generation_ || closed_ || mine != lineUps_) co_return;
  // The queue may have changed while this was prepared: line it up only if it still comes next.
  const auto still = hooks_.following();
  if ((still ? std::optional(still->id) : std::nullopt) != id) co_return;
  // Set before the command goes out, so that another call in the meantime finds the item lined up
  // and returns.
  next_ = prepared;
  try {
    co_await queued([this, prepared] { return speaker_->setNext(prepared); });
    std::vector<CastLoad> keep;
    if (current_) keep.push_back(*current_);
    if (next_) keep.push_back(*next_);
    files_->keepOnly(keep);
  } catch (const CastRefused&) {
    // With next_ empty, the end of the current track is handled by stopped, which loads the
    // following item itself.
    if (mine == lineUps_) next_.reset();
  } catch (const std::exception& error) {
    base::log("cast: could not line up the next track: {}", error.what());
  }
}

// ---- readings ----

void CastSession::readSoon() {
  soonTimer_ = base::after(phase_ == CastPhase::loading ? 300ms : 700ms, [this] {
    if (!closed_) base::spawn(read());
  });
}

base::Task<> CastSession::read() {
  const auto self = base::sharedFrom(this);
  if (reading_ || closed_) co_return;
  reading_ = true;
  // Taken before waiting for the turn: a reading that a load or stop overtook may describe the
  // earlier track, so it is not followed, though it still shows that the speaker answers.
  const int g = generation_;
  std::optional<CastReading> reading;
  bool untrusted = false;
  try {
    reading = co_await queuedRead();
  } catch (const CastUntrusted& error) {
    base::log("cast: no reading: {}", error.what());
    untrusted = true;
  } catch (const std::exception& error) {
    base::log("cast: no reading: {}", error.what());
  }
  if (untrusted) {
    reading_ = false;
    co_await endWith(CastEnd::untrusted);
    co_return;
  }
  if (!reading) {
    // Three failed readings in a row end the session; one that succeeds starts the count again.
    if (++failedReads_ >= 3) {
      reading_ = false;
      co_await endWith(CastEnd::unreachable);
      co_return;
    }
  } else {
    failedReads_ = 0;
    if (g == generation_ && !closed_) co_await follow(*reading);
  }
  reading_ = false;
  // While loading, each reading books the next one 300 ms later, so a start is noticed sooner than
  // by the 2 s timer.
  if (phase_ == CastPhase::loading && !closed_) readSoon();
}

base::Task<> CastSession::follow(CastReading r) {
  const auto self = base::sharedFrom(this);
  if (!current_) co_return;
  // Checked before the takeover test below, since the lined-up URL also differs from the current
  // one and would be taken for someone else's track.
  if (next_ && r.uri == next_->url) {
    // The speaker went on to the lined-up track by itself.
    current_ = next_;
    next_.reset();
    item_ = current_->item;
    phase_ = CastPhase::ready;
    setPosition(r.position);
    co_await hooks_.advanced(current_->item);
    hooks_.changed();
    co_await lineUp();
    co_return;
  }
  // An empty URI means the speaker does not say what it plays, which is no sign of a takeover.
  if (!r.uri.empty() && r.uri != current_->url) {
    co_await endWith(CastEnd::takenOver);
    co_return;
  }
  switch (r.state) {
    case CastState::playing: {
      // This and the position must be taken before playing_ and phase_ change, because position()
      // adds the time passed only when playing and ready.
      const bool wasReady = phase_ == CastPhase::ready && playing_;
      const auto before = position();
      const auto apart = std::chrono::abs(r.position - before);
      playing_ = true;
      phase_ = CastPhase::ready;
      // A renderer may take a seek before it plays and forget it: one found well short of the start it was
      // given is sent there again, once.
      const bool lostSeek = !wasReady && seekedBeforePlay_ && r.position + 1500ms < before;
      seekedBeforePlay_ = false;
      if (lostSeek) {
        attempt([this, before] { return speaker_->seek(before); });
      } else if (!wasReady || (r.position > 0ms && apart > 1500ms)) {
        // Small differences are left alone so that the shown position does not jump: expecting 40
        // s, a reading of 41 s changes nothing, while 43 s is more than 1500 ms apart and is
        // adopted.
        setPosition(r.position);
      }
      hooks_.changed();
      if (r.position == 0ms && !nudged_ && base::now() - loadClock_ >= kStartLimit) {
        // A speaker stuck at the start of a track is nudged once.
        nudged_ = true;
        attempt([this] { return speaker_->seek(1s); });
      }
      break;
    }
    case CastState::paused:
      // A pause reported this soon after a load counts as part of starting up, so the phase stays
      // loading and the polling goes on.
      if (phase_ == CastPhase::loading && base::now() - loadClock_ < kStartLimit) break;
      playing_ = false;
      phase_ = CastPhase::ready;
      setPosition(r.position);
      hooks_.changed();
      break;
    case CastState::loading:
      if (phase_ != CastPhase::loading) {
        phase_ = CastPhase::loading;
        hooks_.changed();
      }
      break;
    case CastState::stopped:
      co_await stopped();
      break;
  }
}

base::Task<> CastSession::stopped() {
  const auto self = base::sharedFrom(this);
  // When nothing is meant to be playing, a stopped speaker is no news.
  if (!playing_ || !item_) co_return;
  if (phase_ == CastPhase::loading) {
    if (base::now() - loadClock_ >= kStartLimit) failed(*item_);
    co_return;
  }
  const auto duration = item_->duration;
  // A stop with kEndSlack or more left is a failure, not an end: for a 200 s track at 120 s, 80 s
  // are compared with it. The position is the session's own estimate, not the one in the reading.
  if (duration == 0ms || duration - position() >= kEndSlack) {
    failed(*item_);
    co_return;
  }
  // The track ended; without a lined-up track the session goes on by itself.
  const auto following = hooks_.following();
  if (!following) {
    current_.reset();
    next_.reset();
    phase_ = CastPhase::completed;
    setPosition(duration);
    hooks_.changed();
    co_return;
  }
  item_ = *following;
  // Awaited before the load, because the load finishes by asking for the following item again.
  co_await hooks_.advanced(*following);
  co_await load(*following, true);
}

void CastSession::failed(const CastItem& item) {
  current_.reset();
  playing_ = false;
  phase_ = CastPhase::idle;
  hooks_.changed();
  // Called last, so that the callback finds the session already idle.
  cannotPlay_(item);
}

void CastSession::stopFailed(const CastItem& item) {
  failed(item);
  attempt([this] { return speaker_->stop(); });
}

// ---- transport ----

base::Task<> CastSession::play() {
  const auto self = base::sharedFrom(this);
  playing_ = true;
  if (phase_ == CastPhase::completed) phase_ = CastPhase::ready;
  // Keeps the place but restarts its clock: paused at 30 s and resumed a minute later, the
  // position would otherwise jump to 90 s.
  setPosition(positionBase_);
  hooks_.changed();
  attempt([this] { return speaker_->play(); });
  readSoon();
  // The check that load put off for a track that was only prepared. It is cleared first so that it
  // runs once, and a number from an older load is ignored.
  if (awaitingReach_ && *awaitingReach_ == generation_) {
    awaitingReach_.reset();
    base::spawn(reachedBy(generation_));
  }
  co_return;
}

// False means either that the speaker fetched nothing in time and was handed back, or that the
// wait was overtaken; load gives up in both cases.
base::Task<bool> CastSession::reachedBy(int generation) {
  const auto self = base::sharedFrom(this);
  if (co_await files_->reached(kReachLimit)) co_return true;
  if (generation == generation_ && !closed_) co_await handBack();
  co_return false;
}

base::Task<> CastSession::pause() {
  const auto self = base::sharedFrom(this);
  // Read before playing_ is cleared, as the time since the last base would otherwise be lost.
  const auto at = position();
  playing_ = false;
  // The track has already ended on the speaker, so no pause is sent.
  if (phase_ == CastPhase::completed) {
    phase_ = CastPhase::idle;
    current_.reset();
    setPosition(at);
    hooks_.changed();
    co_return;
  }
  setPosition(at);
  hooks_.changed();
  attempt([this] { return speaker_->pause(); });
}

base::Task<> CastSession::stop() {
  const auto self = base::sharedFrom(this);
  // Makes a load still preparing or waiting for its turn give up at its next check.
  ++generation_;
  const auto at = position();
  current_.reset();
  next_.reset();
  playing_ = false;
  phase_ = CastPhase::idle;
  setPosition(at);
  hooks_.changed();
  attempt([this] { return speaker_->stop(); });
  co_return;
}

base::Task<> CastSession::seek(base::Duration position) {
  const auto self = base::sharedFrom(this);
  setPosition(position);
  hooks_.changed();
  // With no track on the speaker only the shown position moves.
  if (current_) {
    attempt([this, position] { return speaker_->seek(position); });
    readSoon();
  }
  co_return;
}

void CastSession::setVolume(int volume) {
  wantedVolume_ = volume;
  // One sender runs at a time: if 25, 30 and 35 arrive while 20 is being sent, only 35 follows.
  if (!sendingVolume_) base::spawn(sendVolumes());
}

base::Task<> CastSession::sendVolumes() {
  const auto self = base::sharedFrom(this);
  sendingVolume_ = true;
  while (wantedVolume_) {
    const int volume = *wantedVolume_;
    // Cleared before the wait, so that a value set during it causes another round.
    wantedVolume_.reset();
    co_await base::ignoringFailure(queued([this, volume] { return speaker_->setVolume(volume); }));
  }
  sendingVolume_ = false;
}

// ---- ending ----

base::Task<> CastSession::end() {
  const auto self = base::sharedFrom(this);
  if (closed_) co_return;
  readTimer_.cancel();
  soonTimer_.cancel();
  // Pending loads drop out before the stop takes its turn. closed_ stays false here, or closeAll
  // would return without closing anything.
  ++generation_;
  co_await base::ignoringFailure(queued([this] { return stopAndRelease(speaker_); }));
  co_await closeAll();
}

base::Task<> CastSession::closeAll() {
  const auto self = base::sharedFrom(this);
  if (closed_) co_return;
  // Set before the first wait, so that a second caller returns at once and the files and the
  // speaker are closed only once.
  closed_ = true;
  ++generation_;
  readTimer_.cancel();
  soonTimer_.cancel();
  co_await base::ignoringFailure(files_->close());
  speaker_->close();
}

base::Task<> CastSession::endWith(CastEnd why) {
  const auto self = base::sharedFrom(this);
  if (closed_) co_return;
  // Unlike end, this sends no stop or release: the speaker is unreachable, not trusted, or playing
  // something else.
  co_await closeAll();
  ended_(why);
}

base::Task<> CastSession::handBack() {
  const auto self = base::sharedFrom(this);
  // The speaker still takes commands but did not fetch from the file host in time, so it is
  // stopped and released before the owner is told.
  co_await end();
  ended_(CastEnd::blocked);
}

}  // namespace cast
