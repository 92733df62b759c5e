// The service's state: getters, entry making, and how it follows the player's sequence and events.
#include "playback/player_service.hpp"

#include <algorithm>

#include "base/async.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "kz_core/backend_sides.hpp"

namespace playback {
namespace {
/// How long a caller waits at most for the player to confirm a held entry.
constexpr auto kHoldWait = std::chrono::seconds(1);
}  // namespace

std::shared_ptr<QueueEntry> entryOf(const player::Source& source) {
  // The pointer form of any_cast gives null instead of throwing when the tag holds something else,
  // so callers must test the result.
  const auto* entry = std::any_cast<std::shared_ptr<QueueEntry>>(&source.tag);
  return entry ? *entry : nullptr;
}

PlayerService::PlayerService(std::shared_ptr<cast::CastablePlayer> player)
    : player_(std::move(player)),
      books_(base::make<BookPlayback>(player_)),
      // The service owns both alone, so none of their callbacks outlives it.
      volume_(base::make<VolumeMix>([this] { sendVolume(); })),
      leveller_(base::make<Leveller>([this] { return playing(); }, [this] { sendVolume(); })) {}

PlayerService::~PlayerService() = default;

// The wiring is done here and not in the constructor because shared and weak pointers to the
// service exist only once a shared pointer owns it.
void PlayerService::start() {
  // The host is a private side of the service: shared with it, and cast here, where that side is visible.
  const auto self = base::sharedFrom(this);
  books_->attach(std::shared_ptr<BookHost>(self, static_cast<BookHost*>(this)));
  auto weak = base::weakFrom(this);
  auto& local = player_->local();
  subscriptions_.push_back(local.sequenceChanged().listen([weak] {
    if (auto self = weak.lock()) self->onSequenceState();
  }));
  subscriptions_.push_back(local.stateChanged().listen([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->books_->onState();
    self->notePlaying();
    self->notifyListeners();
  }));
  subscriptions_.push_back(local.playbackEvents().listen([weak](const player::PlaybackEvent& event) {
    if (auto self = weak.lock(); self && !self->player_->casting()) self->onPlaybackEvent(event);
  }));
  subscriptions_.push_back(player_->changes().listen([weak] {
    if (auto self = weak.lock()) self->onCastChange();
  }));
  // The callback holds the service weakly: the service owns the player, so a strong pointer kept
  // there would keep both alive for good.
  player_->setItemOf([weak](const player::Source& source) -> std::optional<cast::CastItem> {
    auto self = weak.lock();
    return self ? self->castItem(source) : std::nullopt;
  });
}

// ---- getters ----

std::vector<std::shared_ptr<QueueEntry>> PlayerService::liveEntries() const {
  // Sources without an entry are skipped, so a place in this list equals the player's index only
  // while each source carries an entry.
  std::vector<std::shared_ptr<QueueEntry>> out;
  for (const auto& source : player_->local().sequence())
    if (auto entry = entryOf(source)) out.push_back(std::move(entry));
  return out;
}

// Returns copies, so a coroutine may keep the result across a wait while the queue changes; its
// indices are then out of date, its ids are not.
Entries PlayerService::loaded() const {
  Entries out;
  for (const auto& entry : liveEntries()) out.push_back(*entry);
  return out;
}

std::optional<int> PlayerService::at() const {
  const auto& sequence = player_->local().sequence();
  const int n = static_cast<int>(sequence.size());
  if (n == 0) return std::nullopt;
  const int own = player_->local().currentIndex();
  // While entries are being removed, and afterwards for as long as the player still reports the
  // index noted then, its index may point at the wrong entry. The held entry is looked up by id
  // instead; if it has left the sequence, the player's own index is used.
  if (hold_ && (steps_->removing() || hold_->index == own)) {
    for (int i = 0; i < n; ++i)
      if (auto entry = entryOf(sequence[i]); entry && entry->id == hold_->id) return i;
  }
  if (own < 0 || own >= n) return std::nullopt;
  return own;
}

Entries PlayerService::entries() const {
  if (parked_) return parked_->entries;
  return loaded();
}

std::optional<int> PlayerService::currentIndex() const {
  // A parked queue supplies both its entries and its index, so the two belong together.
  // currentEntry() does not look at it and still answers from the player.
  if (const auto& parked = parked_) {
    if (parked->entries.empty()) return std::nullopt;
    return parked->index;
  }
  return at();
}

std::optional<QueueEntry> PlayerService::currentEntry() const {
  const auto i = at();
  if (!i) return std::nullopt;
  auto entry = entryOf(player_->local().sequence()[*i]);
  if (!entry) return std::nullopt;
  return *entry;
}

std::optional<kz::Track> PlayerService::current() const {
  auto entry = currentEntry();
  if (!entry) return std::nullopt;
  return entry->track;
}

std::optional<QueueEntry> PlayerService::nextEntry() const {
  const auto i = at();
  const auto& sequence = player_->local().sequence();
  // Follows the order of the list only: the last entry has no next one here, even under repeat
  // all.
  if (!i || *i + 1 >= static_cast<int>(sequence.size())) return std::nullopt;
  auto entry = entryOf(sequence[*i + 1]);
  if (!entry) return std::nullopt;
  return *entry;
}

std::optional<QueueEntry> PlayerService::queueEntry() const {
  const auto all = entries();
  const auto index = currentIndex();
  if (!index || *index < 0 || *index >= static_cast<int>(all.size())) return std::nullopt;
  return all[*index];
}

bool PlayerService::hasQueue() const {
  if (parked_) return !parked_->entries.empty();
  return !player_->local().sequence().empty();
}

bool PlayerService::keepsQueue() const {
  return hasQueue() && currentIndex().has_value() && !(hooks.clearsOnPlay && hooks.clearsOnPlay());
}

bool PlayerService::playing() const {
  return player_->playing() && player_->processingState() != player::ProcessingState::completed;
}

std::optional<Micros> PlayerService::duration() const {
  const auto track = current();
  if (track && (*track)->duration.count() > 0) {
    // The address tells where the track would be read from. For a path or a file: address the
    // player's own measured length is used, as it is for a track whose stated length is zero.
    const auto uri = uriFor(*track);
    // A reduced stream from a server, or one sent without ranges, has a length that the decoder only guesses
    // from what it has read so far; the track knows better, also until libmpv has said that it can seek.
    if (uri && !uri->starts_with("/") && !uri->starts_with("file:") &&
        (kz::bitrateOf(qualityFor(*backend_, *track)) || !player_->local().seekable()))
      return std::chrono::duration_cast<Micros>((*track)->duration);
  }
  return player_->duration();
}

// ---- entries and their sources ----

std::shared_ptr<QueueEntry> PlayerService::makeEntry(const kz::MusicBackend& via, const kz::Track& track,
                                                     bool isExplicit, std::optional<std::string> from,
                                                     std::optional<std::string> fromThumb) const {
  auto entry = std::make_shared<QueueEntry>();
  entry->track = track;
  entry->isExplicit = isExplicit;
  entry->from = std::move(from);
  entry->fromThumb = std::move(fromThumb);
  // Quality and codec are fixed when the entry is made, so a later change of settings does not
  // alter the stream that an entry already queued stands for.
  entry->quality = qualityFor(via, track);
  entry->codec = hooks.codecOf ? hooks.codecOf() : std::nullopt;
  entry->id = nextEntryId();
  return entry;
}

player::Source PlayerService::sourceOf(const kz::MusicBackend& via, std::shared_ptr<QueueEntry> entry) const {
  player::Source source;
  source.uri = via.streamUri(entry->track, entry->quality, entry->codec);
  // Moved only after the address is built, since the line above still reads through the pointer.
  source.tag = std::move(entry);
  return source;
}

std::vector<player::Source> PlayerService::sourcesFor(const kz::MusicBackend& via, const std::vector<kz::Track>& tracks,
                                                      bool isExplicit, std::optional<std::string> from,
                                                      std::optional<std::string> fromThumb) const {
  std::vector<player::Source> out;
  out.reserve(tracks.size());
  // Each track gets an entry and id of its own, so the same track queued twice stays two entries
  // that can be held or removed apart.
  for (const auto& track : tracks) out.push_back(sourceOf(via, makeEntry(via, track, isExplicit, from, fromThumb)));
  return out;
}

std::optional<std::string> PlayerService::uriFor(const kz::Track& track) const {
  if (!backend_) return std::nullopt;
  try {
    return backend_->streamUri(track, qualityFor(*backend_, track), hooks.codecOf ? hooks.codecOf() : std::nullopt);
  } catch (const std::exception&) {
    // No connected source owns the track.
    return std::nullopt;
  }
}

kz::StreamQuality PlayerService::qualityFor(const kz::MusicBackend& via, const kz::Track& track) const {
  if (!hooks.qualityOf) return kz::StreamQuality::original;
  const auto* combined = via.combinedSources();
  const auto owner = combined ? combined->ownerOf(track->id) : nullptr;
  // The hook is asked about the source that owns the track, not the combined library around it.
  // Without an owner it is asked about the library itself, and without an answer the original
  // stream is used.
  return hooks.qualityOf(owner ? *owner : via).value_or(kz::StreamQuality::original);
}

std::optional<std::string> PlayerService::streamUriOf(const QueueEntry& entry) const {
  if (!backend_) return std::nullopt;
  try {
    // Uses what the entry was made with, where uriFor() asks the hooks for the quality and codec
    // that apply now.
    return backend_->streamUri(entry.track, entry.quality, entry.codec);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool PlayerService::leftOut(const kz::Track& track, const std::set<std::string>& picked) const {
  return hooks.isLeftOut && hooks.isLeftOut(track, picked);
}

player::LoopMode PlayerService::loopMode() const {
  // A book never loops, whatever reloads its files: repeat reaches the player when the music comes back.
  if (books_->book()) return player::LoopMode::off;
  switch (repeat_) {
    case RepeatMode::all:
      return player::LoopMode::all;
    case RepeatMode::one:
      return player::LoopMode::one;
    case RepeatMode::off:
      break;
  }
  return player::LoopMode::off;
}

LastPlayed PlayerService::lastPlayed() const { return playLog_->snapshot(); }

bool PlayerService::playsBook() const {
  if (books_->book()) return true;
  const auto track = current();
  return track && hooks.isBook && hooks.isBook(*track);
}

bool PlayerService::currentStarted() const {
  if (player_->casting()) return true;  // the speaker's progress is not followed here
  const auto entry = currentEntry();
  return entry && entry->id == startedEntry_;
}

// Called on state changes, on a move to another entry and on an entry's first progress, because
// the conditions may come true in any order. The last noted id keeps a pause and resume from
// marking the track again.
void PlayerService::notePlaying() {
  const auto track = current();
  if (!track || !playing() || playsBook() || (*track)->id == lastNoted_ || !currentStarted()) return;
  lastNoted_ = (*track)->id;
  playLog_->mark((*track)->id);
}

std::vector<kz::Track> PlayerService::shuffled(const std::vector<kz::Track>& tracks,
                                               const std::optional<kz::Track>& after) {
  return shuffleTracks(tracks, after, lastPlayed(), random_);
}

// ---- following the player ----

void PlayerService::releaseHold() {
  if (!hold_) return;
  // The waiter is taken out and the hold cleared before it completes, so code resumed by it finds
  // no hold and may set a new one.
  auto waiter = std::move(hold_->waiter);
  hold_.reset();
  if (waiter) waiter->complete(true);
}

void PlayerService::onSequenceState() {
  const auto& sequence = player_->local().sequence();
  const int n = static_cast<int>(sequence.size());
  const int own = player_->local().currentIndex();
  const std::optional<int> index = n > 0 && own >= 0 && own < n ? std::optional<int>(own) : std::nullopt;
  std::optional<std::int64_t> id;
  if (index)
    if (auto entry = entryOf(sequence[*index])) id = entry->id;

  // The player moving off the index noted in the hold means it has caught up. During a removal its
  // index shifts with each step, so the hold is left alone.
  if (hold_ && !steps_->removing() && index != hold_->index) releaseHold();
  if (switchingTo_ && switchingTo_ == id) switchingTo_.reset();

  // Both are compared: removing an earlier entry changes the index but not the id, and replacing
  // the current entry changes the id but not the index.
  const bool indexChanged = index != seenIndex_ || id != seenEntryId_;
  // Under repeat all the player wraps from the last entry to the first: an explicit entry played last has been
  // passed as surely as one before the current entry, and leaves instead of coming round again.
  if (indexChanged && index == 0 && n > 1 && seenIndex_ == n - 1 && repeat_ == RepeatMode::all && seenEntryId_)
    if (auto passed = entryOf(sequence[n - 1]); passed && passed->id == *seenEntryId_ && passed->isExplicit)
      dropOnPass_.insert(passed->id);
  std::vector<std::int64_t> ids;
  ids.reserve(sequence.size());
  for (const auto& source : sequence)
    if (auto entry = entryOf(source)) ids.push_back(entry->id);
  const bool sequenceChanged = ids != seenSequence_;
  // Stored before any follow-up work starts, so that a report caused by that work is compared with
  // this state.
  seenIndex_ = index;
  seenEntryId_ = id;
  seenSequence_ = std::move(ids);

  if (indexChanged) {
    base::spawn(onIndexChanged(index));
  } else if (sequenceChanged && !steps_->splicing()) {
    placeNext();
    notifyListeners();
    base::spawn(topUp());
  }
}

base::Task<> PlayerService::onIndexChanged(std::optional<int> index) {
  // A removal shifts the index by itself; following that as a move would start another drop from
  // inside the first.
  if (!index || steps_->removing()) {
    notifyListeners();
    co_return;
  }
  followHeard();
  placeNext();
  levelTo(currentEntry(), false);
  base::spawn(fillFormat(currentEntry()));
  notePlaying();
  // Only explicit entries and entries marked to drop ever leave on a move: most queues have neither.
  const auto live = liveEntries();
  const bool mayDrop = !dropOnPass_.empty() ||
                       std::any_of(live.begin(), live.end(), [](const auto& entry) { return entry->isExplicit; });
  // An entry the player passes while it is being parked on another is no play of it.
  if (mayDrop && steps_->now() != Step::parking &&
      (!overtakenNext().empty() || !goneAround(loaded(), *index, dropOnPass_).empty())) {
    auto step = co_await steps_->begin(Step::dropping);
    // Further moves of the player come in meanwhile; what has gone is read once they are in.
    co_await base::yieldToLoop();
    // The check above only decided whether a step is worth starting. Waiting for the step may have
    // let the queue change, so everything is read again from here.
    co_await keepAfterCurrent(overtakenNext());
    const auto entries = loaded();
    const auto gone = goneAround(entries, at().value_or(0), dropOnPass_);
    // The ids are forgotten before the removal, while the indices still match this copy of the
    // entries.
    for (int i : gone) dropOnPass_.erase(entries[i].id);
    // From here at() goes by the held id, and index reports from the shrinking sequence only
    // notify listeners.
    steps_->moveTo(Step::removing);
    co_await removeHolding(gone);
    step.end();
  }
  notifyListeners();
  base::spawn(topUp());
}

void PlayerService::onPlaybackEvent(const player::PlaybackEvent& event) {
  const auto& sequence = player_->local().sequence();
  if (event.currentIndex < 0 || event.currentIndex >= static_cast<int>(sequence.size())) return;
  auto entry = entryOf(sequence[event.currentIndex]);
  if (!entry) return;
  // A position above zero is taken as proof that the entry really started, so one that fails to
  // open is not marked as played. notePlaying() is called again because currentStarted() refused
  // it until now.
  if (entry->id != startedEntry_ && event.updatePosition > Micros{0}) {
    startedEntry_ = entry->id;
    notePlaying();
    notifyListeners();
  }
  if (const auto place = heard_.onEvent(event, *entry, books_->book().has_value())) {
    // An event that yields a place to resume at goes no further, so books_ and leveller_ do not
    // act on the position from before the seek.
    base::spawn(seekResumed(entry->id, *place));
    return;
  }
  books_->onEvent(event);
  leveller_->onEvent(*entry, event);
}

base::Task<> PlayerService::removeAround(std::vector<int> indices) {
  if (indices.empty()) co_return;
  // By id: a step under way may move them before this one begins.
  std::vector<std::int64_t> ids;
  const auto live = liveEntries();
  for (int i : indices)
    if (i >= 0 && i < static_cast<int>(live.size())) ids.push_back(live[i]->id);
  auto step = co_await steps_->begin(Step::removing);
  std::vector<int> now;
  const auto entries = loaded();
  // Asked to remove index 4 while an earlier step removes index 1, this finds the entry again at
  // 3. An entry that has gone meanwhile is passed over.
  for (auto id : ids)
    if (auto i = indexOfId(entries, id)) now.push_back(*i);
  co_await removeHolding(std::move(now));
}

// The caller must already be in the removing step, since at() and onSequenceState() rely on it
// while the indices shift.
base::Task<> PlayerService::removeHolding(std::vector<int> indices) {
  if (indices.empty()) co_return;
  // Highest first, so that a removal does not shift those still to come: taking 1 before 4 would
  // remove what stood at 5. Sorting also brings duplicates together for unique(), as a repeated
  // index would take a second entry.
  std::sort(indices.begin(), indices.end(), std::greater<>());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  if (const auto held = currentEntry()) {
    // An existing hold keeps its waiter and only gets the id, so that callers already waiting are
    // still resumed.
    if (hold_)
      hold_->id = held->id;
    else
      hold_ = Hold{.id = held->id};
  } else {
    releaseHold();
  }
  std::exception_ptr failure;
  try {
    for (int i : indices) co_await removeInStep(i, i + 1);
  } catch (...) {
    // Kept until the hold is settled below, which must happen after a failed removal too, and then
    // thrown on.
    failure = std::current_exception();
  }
  const auto& sequence = player_->local().sequence();
  const int k = player_->local().currentIndex();
  // If the player already stands on the held entry, the hold has done its work. Otherwise its
  // present index is noted: with entry 3 of ten playing and 0 and 1 removed, a player still
  // reporting 3 is noted as 3 while at() answers 1, and its later report of 1 differs from 3 and
  // ends the hold.
  const bool carries = k >= 0 && k < static_cast<int>(sequence.size()) && hold_ && entryOf(sequence[k]) &&
                       entryOf(sequence[k])->id == hold_->id;
  if (!hold_ || carries)
    releaseHold();
  else
    hold_->index = sequence.empty() ? std::nullopt : std::optional(k);
  if (failure) std::rethrow_exception(failure);
}

base::Task<> PlayerService::heldMoved() {
  if (!hold_) co_return;
  // Callers that wait at the same time share one waiter, which releaseHold() completes.
  if (!hold_->waiter) hold_->waiter.emplace();
  auto moved = hold_->waiter->task();
  try {
    // Running out of time or being cancelled ends the wait quietly and leaves the hold in place,
    // so returning from here does not prove that the player has caught up.
    co_await base::withTimeout(std::move(moved), kHoldWait);
  } catch (const base::TimeoutError&) {
  } catch (const base::Cancelled&) {
  }
}

}  // namespace playback
