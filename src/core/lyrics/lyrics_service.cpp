/*
 * Turns a track into lyrics, and into the state listeners see, through coroutines started from
 * showTrack, prefetch and lyricsOf. These three call moved before they use kept answers, because
 * it empties them once the library, its content or the online setting differs. When no answer is
 * kept they go through fetch, where callers with the same key share one running lookup, and settle
 * files the result. A wait can outlive its purpose, so three counters mark stale work: show_ for
 * the current show, epoch_ for the state of the sources, and a flight id for a single lookup.
 */
#include "core/lyrics/lyrics_service.hpp"

#include <algorithm>

#include "base/async.hpp"
#include "base/error.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"

namespace core::lyrics {
namespace {

/// The one failure of every show without a library, so that repeated shows notify once.
const LyricsState& noLibrary() {
  static const LyricsState state(LyricsFailed{std::make_exception_ptr(base::UserError("No library is connected"))});
  return state;
}

// Compares what two states say rather than which object they are, which is all sameAs looks at.
// Two idle, loading or failed states count as different, so a quiet refresh is swallowed just when
// it repeats a found or none answer.
bool sameAnswer(const LyricsState& a, const LyricsState& b) {
  if (const auto* none = a.as<LyricsNone>()) {
    const auto* other = b.as<LyricsNone>();
    return other != nullptr && other->search == none->search;
  }
  if (const auto* found = a.as<LyricsFound>()) {
    const auto* other = b.as<LyricsFound>();
    return other != nullptr && other->lyrics == found->lyrics;
  }
  return false;
}

}  // namespace

std::string LyricsFailed::message() const { return base::describe(error); }

// Default-made states share one object, so setting idle while already idle passes sameAs and
// notifies nobody.
LyricsState::LyricsState() {
  static const auto idle = std::make_shared<const Value>(LyricsIdle{});
  value_ = idle;
}

LyricsState::LyricsState(Value value) : value_(std::make_shared<const Value>(std::move(value))) {}

LyricsState LyricsState::loading() {
  static const LyricsState state(LyricsLoading{});
  return state;
}

LyricsService::LyricsService(LyricsServiceParts parts) : parts_(std::move(parts)) {}

LyricsService::~LyricsService() = default;

LyricsKey LyricsService::keyFor(const std::shared_ptr<CombinedBackend>& library, const kz::Track& track) {
  return {library->sourceId(), track->id, track->mediaKey};
}

// For a track that audioOf recognises, the id part stays empty and the media key tells tracks
// apart; otherwise the id without its source tag is used, together with the source id of the owner
// rather than of the combined library.
UserKey LyricsService::userKeyFor(const std::shared_ptr<CombinedBackend>& library, const kz::Track& track) {
  return {ownerFor(library, track->id)->sourceId(), UserLyrics::audioOf(track) ? "" : ids::untag(track->id),
          track->mediaKey};
}

std::shared_ptr<CombinedBackend> LyricsService::library() const { return parts_.library ? parts_.library() : nullptr; }

// An unset callback counts as online search being on.
bool LyricsService::online() const { return parts_.online ? parts_.online() : true; }

// ---- showing ----

void LyricsService::show(std::optional<kz::Track> track) { showTrack(std::move(track)); }

// Takes a snapshot of source id, generation and online setting and compares it with the last one.
// The first call stores its snapshot and clears too, but returns false because there was nothing
// to move from.
bool LyricsService::moved() {
  const auto library = this->library();
  LastSeen seen{library ? std::optional(library->sourceId()) : std::nullopt,
                parts_.generation ? parts_.generation() : LyricsGeneration{}, online()};
  if (lastSeen_ == seen) return false;
  const auto before = std::exchange(lastSeen_, seen);
  answers_.clear();
  inFlight_.clear();
  // Lookups still running from before carry the old number, so settle does not keep their results
  // and wantsOnline refuses their requests.
  ++epoch_;
  // When only the content moved, the shown answer is refreshed without a loading state in between.
  if (before && before->sourceId == seen.sourceId && before->online == seen.online) {
    quietKey_ = current_;
  } else {
    quietKey_.reset();
  }
  // Without this, showTrack would take the same key for already shown and return early.
  current_.reset();
  return before.has_value();
}

// Shows from a kept answer at once when there is one, and otherwise starts a lookup. With `again`
// the kept answer and the running lookup are dropped first, so the track is really looked up anew.
void LyricsService::showTrack(std::optional<kz::Track> track, bool again) {
  moved();
  const auto library = this->library();
  const auto key = library && track ? std::optional(keyFor(library, *track)) : std::nullopt;
  track_ = track;
  if (key && key == current_ && !again) return;
  // Quiet means the same key was shown before the change and an answer is still on screen, so that
  // answer stays until a different one arrives. A loading or failed state is not worth keeping and
  // gives way to loading.
  const bool quiet = !again && key && key == quietKey_ && (state_.is<LyricsFound>() || state_.is<LyricsNone>());
  quietKey_.reset();
  current_ = key;
  // Taken before the early exits below, so that showing no track also makes an earlier awaitShow
  // stale.
  const std::uint64_t show = ++show_;
  if (!track) {
    set(LyricsState());
    return;
  }
  if (!library || !key) {
    set(noLibrary());
    return;
  }
  if (again) drop(*key);
  if (const auto answer = answerOf(*key)) {
    set(stateOf(*key, *track, *answer));
    return;
  }
  if (!quiet) set(LyricsState::loading());
  base::spawn(awaitShow(*key, *track, show, quiet));
}

// Waits for the lookup and sets its result, provided that no later show, release or dispose has
// raised show_ in the meantime.
base::Task<> LyricsService::awaitShow(LyricsKey key, kz::Track track, std::uint64_t show, bool quiet) {
  bool cancelled = false;
  try {
    const auto value = co_await fetch(key, library(), track);
    if (show != show_ || disposed_) co_return;
    const LyricsState next = stateOf(key, track, value);
    if (quiet && sameAnswer(state_, next)) co_return;
    set(next);
    co_return;
  } catch (const LrclibCancelled&) {
    // The lookup was given up as unwanted, yet this show may still be the current one, for example
    // when the user left the track and came back while it was ending. The flag lets the new lookup
    // start after the handler.
    cancelled = true;
  } catch (...) {
    // A quiet refresh that fails leaves the answer on screen.
    if (show == show_ && !disposed_ && !quiet) set(LyricsState(LyricsFailed{std::current_exception()}));
  }
  if (cancelled && show == show_ && !disposed_) showTrack(track, true);
}

// ---- looking up ----

LyricsService::Lookup LyricsService::fetch(LyricsKey key, std::shared_ptr<CombinedBackend> library, kz::Track track) {
  // A second caller gets the same task, so a prefetch and a show of one track cause one lookup.
  if (const auto it = inFlight_.find(key); it != inFlight_.end()) return it->second.lookup;
  const std::uint64_t epoch = epoch_;
  const std::uint64_t id = ++nextFlight_;
  // In flight before it starts, so that a lookup that ends at once finds itself there and leaves.
  inFlight_.insert_or_assign(key, Flight{id, Lookup()});
  Lookup lookup = settle(key, id, epoch, this->lookup(key, std::move(library), track, epoch));
  // The lookup may already have ended and left the map, or been replaced; storing it without this
  // check could bring back a finished flight or overwrite a newer one.
  if (const auto it = inFlight_.find(key); it != inFlight_.end() && it->second.id == id) it->second.lookup = lookup;
  return lookup;
}

base::Task<std::optional<kz::Lyrics>> LyricsService::settle(LyricsKey key, std::uint64_t flight, std::uint64_t epoch,
                                                            Lookup lookup) {
  // Its destructor takes the flight out of the map on return and on exception alike. The id check
  // protects a successor: if flight 1 was dropped and flight 2 started under the same key, the end
  // of flight 1 leaves flight 2 in place.
  struct Leave {
    std::map<LyricsKey, Flight>& inFlight;
    const LyricsKey& key;
    std::uint64_t flight;
    ~Leave() {
      if (const auto it = inFlight.find(key); it != inFlight.end() && it->second.id == flight) inFlight.erase(it);
    }
  } leave{inFlight_, key, flight};
  // An exception here skips the filing below, so failures are not kept as answers.
  auto value = co_await lookup;
  const auto it = inFlight_.find(key);
  // A lookup that was dropped or belongs to an older epoch still hands its value to those waiting,
  // but does not file it.
  if (epoch == epoch_ && it != inFlight_.end() && it->second.id == flight) {
    // Without the user's own lyrics the answer may be wrong: not kept, and asked again later.
    if (parts_.user && parts_.user->store()->loadFailed()) {
      askAgainLater();
    } else {
      remember(key, value);
    }
  }
  co_return value;
}

base::Task<std::optional<kz::Lyrics>> LyricsService::lookup(LyricsKey key, std::shared_ptr<CombinedBackend> library,
                                                            kz::Track track, std::uint64_t epoch) {
  // The time limit covers the user's lyrics and the track's source, not the online step. If this
  // step throws, the exception goes to the caller and the online service is not asked.
  auto found = co_await base::withTimeout(fromLibrary(library, track), kLibraryTimeout);
  if (found) co_return found;
  if (asksOnline(key, track)) co_return co_await fromLrclib(key, track, epoch);
  co_return std::nullopt;
}

base::Task<std::optional<kz::Lyrics>> LyricsService::fromLibrary(std::shared_ptr<CombinedBackend> library,
                                                                 kz::Track track) {
  if (parts_.user) {
    if (auto added = co_await parts_.user->lyrics(userKeyFor(library, track))) co_return added;
  }
  co_return co_await library->lyrics(track);
}

// A cached answer skips both the delay and the request. When get throws, write is not reached, so
// a failure or a cancelled lookup does not enter the cache, while an empty answer is passed to it
// like any other.
base::Task<std::optional<kz::Lyrics>> LyricsService::fromLrclib(LyricsKey key, kz::Track track, std::uint64_t epoch) {
  const OnlineKey onlineKey = Lrclib::keyOf(track);
  auto answer = co_await parts_.cache->read(onlineKey);
  if (!answer) {
    // A track that is only passed through is never asked for.
    if (!askedOnline_.contains(key)) co_await base::sleepFor(kOnlineDelay);
    // Holds the service weakly, so the question can still be asked after the service is gone and
    // is then answered with false.
    auto stillWanted = [weak = base::weakFrom(this), key, track, epoch] {
      const auto self = weak.lock();
      return self && self->wantsOnline(key, track, epoch);
    };
    answer = co_await parts_.lrclib->get(track, stillWanted);
    co_await parts_.cache->write(onlineKey, *answer);
  }
  co_return keep(track, answer->lyrics());
}

// Starts saving synced lyrics as a side task and returns them unchanged without waiting for it.
std::optional<kz::Lyrics> LyricsService::keep(const kz::Track& track, std::optional<kz::Lyrics> lyrics) {
  if (lyrics && (*lyrics)->synced && parts_.srt) {
    const auto library = this->library();
    base::spawn(parts_.srt->save(track, *lyrics, library ? ownerFor(library, track->id) : nullptr));
  }
  return lyrics;
}

bool LyricsService::asksOnline(const LyricsKey& key, const kz::Track& track) const {
  return Lrclib::canAsk(track) && (online() || askedOnline_.contains(key));
}

// Asked when the request's turn comes, so it judges the present: the track must be shown, be the
// latest prefetch, or have been requested through lyricsOf. Entries of requested_ are not removed,
// so such a track stays wanted when another one is shown.
bool LyricsService::wantsOnline(const LyricsKey& key, const kz::Track& track, std::uint64_t epoch) const {
  if (disposed_ || epoch != epoch_ || !asksOnline(key, track)) return false;
  if (key == current_ || key == prefetchKey_) return true;
  return requested_.contains(key);
}

// The search kind is worked out anew at each call, so a kept "no lyrics" answer follows the
// current setting. A track of 20 s is unavailable, being under the 30 s limit; one of 200 s with
// artist and title is offered while online search is off, and asked once it is allowed.
LyricsState LyricsService::stateOf(const LyricsKey& key, const kz::Track& track,
                                   const std::optional<kz::Lyrics>& lyrics) const {
  if (lyrics) return LyricsState(LyricsFound{*lyrics});
  const OnlineSearch search = !Lrclib::canAsk(track)   ? OnlineSearch::unavailable
                              : asksOnline(key, track) ? OnlineSearch::asked
                                                       : OnlineSearch::offered;
  return LyricsState(LyricsNone{search});
}

void LyricsService::set(LyricsState state) {
  if (disposed_ || state.sameAs(state_)) return;
  state_ = std::move(state);
  notifyListeners();
}

// One timer serves however many lookups end while the user's lyrics cannot be read.
void LyricsService::askAgainLater() {
  if (askAgainPending_) return;
  askAgainPending_ = true;
  // The pending flag is cleared first so that the new lookup can arm the timer again if loading
  // still fails. Moving current_ to quietKey_ makes showTrack look again while the answer on
  // screen stays.
  askAgain_ = base::after(kAskAgain, [this] {
    askAgainPending_ = false;
    if (disposed_ || !current_ || !track_) return;
    drop(*current_);
    quietKey_ = current_;
    current_.reset();
    showTrack(track_);
  });
}

// ---- answers kept ----

std::optional<std::optional<kz::Lyrics>> LyricsService::answerOf(const LyricsKey& key) {
  // The outer optional says whether an answer is kept, the inner one whether it has lyrics, so a
  // known "none" is not looked up again.
  const auto it = std::find_if(answers_.begin(), answers_.end(), [&](const auto& entry) { return entry.first == key; });
  if (it == answers_.end()) return std::nullopt;
  // Moves the hit to the back, since remember evicts from the front.
  answers_.splice(answers_.end(), answers_, it);
  return answers_.back().second;
}

void LyricsService::remember(const LyricsKey& key, std::optional<kz::Lyrics> lyrics) {
  // Removing the old entry first keeps one answer per key. With 50 kept, adding a 51st key drops
  // the one unused for longest.
  std::erase_if(answers_, [&](const auto& entry) { return entry.first == key; });
  answers_.emplace_back(key, std::move(lyrics));
  while (answers_.size() > kAnswersKept) answers_.pop_front();
}

void LyricsService::drop(const LyricsKey& key) {
  std::erase_if(answers_, [&](const auto& entry) { return entry.first == key; });
  // This does not stop the lookup; it makes settle find no matching flight, so the old result is
  // not filed.
  inFlight_.erase(key);
}

// ---- the card's and the flows' calls ----

base::Task<> LyricsService::prefetch(kz::Track track) {
  // moved has already stored the new snapshot and cleared current_, so a later call would not
  // notice the change; the shown track has to be refreshed here.
  if (moved()) showTrack(track_);
  const auto library = this->library();
  if (!library) co_return;
  const LyricsKey key = keyFor(library, track);
  if (key == current_) co_return;
  if (std::any_of(answers_.begin(), answers_.end(), [&](const auto& entry) { return entry.first == key; })) co_return;
  // Set before joining a running lookup, so that its online request stays wanted. There is one
  // such key, so a newer prefetch takes this protection from the previous one.
  prefetchKey_ = key;
  if (inFlight_.contains(key)) co_return;
  try {
    co_await fetch(key, library, track);
  } catch (...) {
    // Looked up again when the track is shown.
  }
}

// The state, the track and the kept answers stay. With current_ empty, the next show of the same
// track runs in full and can be served from a kept answer.
void LyricsService::release() {
  current_.reset();
  quietKey_.reset();
  prefetchKey_.reset();
  ++show_;
  askAgain_.cancel();
  askAgainPending_ = false;
}

void LyricsService::retry() { showTrack(track_, true); }

void LyricsService::searchOnline() {
  const auto library = this->library();
  if (!library) return;
  if (track_) {
    // Has to come before retry, because asksOnline reads this set during the new lookup.
    askedOnline_.insert(keyFor(library, *track_));
    retry();
  }
}

base::Task<std::optional<kz::Lyrics>> LyricsService::lyricsOf(kz::Track track, bool online) {
  if (moved()) showTrack(track_);
  const auto library = this->library();
  if (!library) co_return std::nullopt;
  const LyricsKey key = keyFor(library, track);
  // Entered before the lookup, so that its online request counts as wanted although the track may
  // not be shown.
  requested_.insert(key);
  // Only the first permission for a key drops its answer, which may have been found without the
  // online service; later calls can use the kept one.
  if (online && askedOnline_.insert(key).second) drop(key);
  if (auto answer = answerOf(key)) co_return *answer;
  co_return co_await fetch(key, library, track);
}

std::pair<bool, bool> LyricsService::onlineFor(const kz::Track& track) const {
  return {online(), Lrclib::canAsk(track)};
}

base::Task<std::optional<AddedLyrics>> LyricsService::addLyrics(kz::Track track, std::string text, UserLyricsFrom from,
                                                                ReplaceQuestion replace) {
  const auto library = this->library();
  if (!library || !parts_.user) throw base::UserError("Lyrics cannot be added here");
  std::optional<AddedLyrics> added;
  try {
    added = co_await parts_.user->add(userKeyFor(library, track), track, std::move(text), from, std::move(replace));
  } catch (const UserLyricsStoreException& error) {
    // What is shown may no longer be what is kept.
    if (!error.unreadable()) forget(track);
    throw;
  }
  // Nothing was added, so the kept answers still hold and are not forgotten.
  if (!added) co_return std::nullopt;
  forget(track, added->readers);
  co_return added;
}

base::Task<RemovedLyrics> LyricsService::removeAdded(kz::Track track) {
  const auto library = this->library();
  if (!library || !parts_.user) co_return RemovedLyrics{};
  RemovedLyrics removed;
  try {
    removed = co_await parts_.user->remove(userKeyFor(library, track), track);
  } catch (...) {
    // Kept answers are dropped even on failure, so that the next lookup reads what is there now.
    forget(track);
    throw;
  }
  forget(track, removed.keptForPaths);
  co_return removed;
}

// A failure to find out counts as nothing to remove.
base::Task<bool> LyricsService::canRemove(kz::Track track) {
  const auto library = this->library();
  if (!library || !parts_.user) co_return false;
  try {
    co_return co_await parts_.user->canRemove(userKeyFor(library, track), track);
  } catch (...) {
  }
  co_return false;
}

// Other audio is matched by media key alone, so its answers go under whichever source id they were
// filed. Matching lookups leave the map too, which keeps results from before the change from being
// filed afterwards.
void LyricsService::forget(const kz::Track& track, const std::vector<std::string>& alsoAudio) {
  const auto library = this->library();
  if (!library) return;
  const LyricsKey key = keyFor(library, track);
  const auto matches = [&](const LyricsKey& other) {
    return other == key || std::find(alsoAudio.begin(), alsoAudio.end(), other.mediaKey) != alsoAudio.end();
  };
  std::erase_if(answers_, [&](const auto& entry) { return matches(entry.first); });
  std::erase_if(inFlight_, [&](const auto& entry) { return matches(entry.first); });
  if (current_ && matches(*current_)) retry();
}

void LyricsService::backendChanged() {
  if (moved()) showTrack(track_);
}

void LyricsService::dispose() {
  // From here on set does nothing, and wantsOnline turns down requests still waiting for their
  // turn.
  disposed_ = true;
  askAgain_.cancel();
  askAgainPending_ = false;
  current_.reset();
  prefetchKey_.reset();
  ++show_;
  if (parts_.lrclib) parts_.lrclib->close();
}

}  // namespace core::lyrics
