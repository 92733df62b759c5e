// The service's plays and queue edits: every one matches entries by id and notifies when it changed something.
#include <algorithm>
#include <cassert>
#include <map>

#include "base/async.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "kz_core/backend_sides.hpp"
#include "kz_core/slicer.hpp"
#include "playback/player_service.hpp"

namespace playback {
namespace {
constexpr const char* kQueueLabel = "Queue";
constexpr const char* kOpenedLabel = "Opened files";
}  // namespace

// Begins an editing step of its own. Code that already holds a step calls insertInStep instead, as
// playOnTop and replaceFrom do to keep several changes in one step.
base::Task<> PlayerService::insertAt(int index, std::vector<player::Source> sources) {
  auto step = co_await steps_->begin(Step::editing);
  co_await insertInStep(index, std::move(sources));
}

base::Task<> PlayerService::insertInStep(int index, std::vector<player::Source> sources) {
  assert(steps_->underway());
  const int n = static_cast<int>(player_->local().sequence().size());
  // An index outside the sequence is pulled to its nearest end: with 5 entries, 9 appends at 5 and
  // -1 inserts at 0.
  co_await player_->insertAudioSources(std::clamp(index, 0, n), std::move(sources));
}

base::Task<> PlayerService::removeAt(int start, int end) {
  auto step = co_await steps_->begin(Step::editing);
  co_await removeInStep(start, end);
}

base::Task<> PlayerService::removeInStep(int start, int end) {
  assert(steps_->underway());
  const int n = static_cast<int>(player_->local().sequence().size());
  // Only the end is cut to the sequence: with 5 entries, 3 to 10 removes entries 3 and 4, while a
  // start of 5 or a negative start removes nothing.
  end = std::min(end, n);
  if (start >= 0 && start < end) co_await player_->removeAudioSourceRange(start, end);
}

base::Task<> PlayerService::moveEntry(int from, int to) {
  auto step = co_await steps_->begin(Step::editing);
  // The length is read once the step has begun, since an earlier step may have changed it. A move
  // with either index out of range is dropped, not clamped.
  const int n = static_cast<int>(player_->local().sequence().size());
  if (from >= 0 && from < n && to >= 0 && to < n) co_await player_->moveAudioSource(from, to);
}

base::Task<> PlayerService::clearAll() {
  auto step = co_await steps_->begin(Step::editing);
  co_await player_->clearAudioSources();
}

base::Task<bool> PlayerService::load(std::vector<player::Source> sources, int index, std::optional<Micros> position) {
  auto step = co_await steps_->begin(Step::loading);
  co_return co_await loadInStep(std::move(step), std::move(sources), index, position, {});
}

base::Task<bool> PlayerService::loadInStep(StepTurn step, std::vector<player::Source> sources, int index,
                                           std::optional<Micros> position, std::function<void()> handedOver) {
  // Numbers this load, so that loadAndPlay can tell after its waits whether a newer one has
  // replaced it.
  ++loadRuns_;
  dropOnPass_.clear();
  moveAsked();
  // The step ends once the player has the sequence, or the load ended without: edits wait for that, not for the
  // first entry. The player may keep its copy of the callback past the load.
  auto turn = std::make_shared<StepTurn>(std::move(step));
  // Ends the step on every way out, including an exception that neither handler below catches. On
  // a normal load handOver has ended it already, so end() has to bear being called twice.
  struct EndsStep {
    std::shared_ptr<StepTurn> turn;
    ~EndsStep() { turn->end(); }
  } endsStep{turn};
  auto handOver = [turn, handedOver = std::move(handedOver)] {
    turn->end();
    if (handedOver) handedOver();
  };
  try {
    co_await player_->setAudioSources(std::move(sources), index, position, std::move(handOver));
    co_return true;
  } catch (const player::PlayerError& error) {
    base::log("nothing in the queue could be opened: {}", error.what());
    co_return false;
  } catch (const base::Cancelled&) {
    co_return false;
  }
}

base::Task<> PlayerService::loadAndPlay(std::vector<player::Source> sources, int start, base::Permit turn) {
  // The turn is shared with the callback, so that queue edits can go on as soon as the player has
  // the sequence. If the load ends without calling back, the release after the wait frees it
  // instead.
  auto held = std::make_shared<base::Permit>(std::move(turn));
  auto step = co_await steps_->begin(Step::loading);
  auto loading = loadInStep(std::move(step), std::move(sources), start, std::nullopt, [held] { held->release(); });
  // Must stay below the loadInStep call: that raises loadRuns_, and a count taken earlier would
  // make this load look replaced at the check further down.
  const int mine = loadRuns_;
  // Asked at once, the play starts with the first entry instead of one round trip after it is ready.
  auto playing = player_->play();
  const bool loadedAll = co_await loading;
  held->release();
  co_await playing;
  // A newer sequence took this one's place: it plays or pauses as it was asked, not as this one ended.
  if (loadRuns_ != mine) co_return;
  // The play was asked before the outcome was known, so a load that failed has to be paused again;
  // otherwise the player would keep the wish to play.
  if (loadedAll)
    co_await player_->setLoopMode(loopMode());
  else
    co_await player_->pause();
  notifyListeners();
}

base::Task<> PlayerService::pausedIfCompleted() {
  if (player_->processingState() == player::ProcessingState::completed) co_await player_->pause();
}

base::Task<> PlayerService::playContext(BackendPtr backend, std::vector<kz::Track> tracks, std::string label,
                                        std::set<std::string> picked, ContextOptions options) {
  auto turn = co_await turns_.lock();
  co_await startContext(std::move(turn), std::move(backend), std::move(tracks), std::move(label), std::move(picked),
                        std::move(options));
}

// Takes the turn from its caller and passes it on to loadAndPlay, which releases it once the
// sequence is handed over. Callers that already hold a turn come here directly, since playContext
// would ask for another one.
base::Task<> PlayerService::startContext(base::Permit turn, BackendPtr backend, std::vector<kz::Track> tracks,
                                         std::string label, std::set<std::string> picked, ContextOptions options) {
  if (tracks.empty()) co_return;
  std::optional<int> startAt;
  // A start past either end is pulled in: 9 among 5 tracks becomes 4. No start at all stays unset,
  // which leaves a shuffle free to choose the first track.
  if (options.startAt) startAt = std::clamp(*options.startAt, 0, static_cast<int>(tracks.size()) - 1);
  auto kept = withoutOff(tracks, [&](const kz::Track& track) { return leftOut(track, picked); }, startAt);
  if (kept.tracks.empty()) co_return;

  co_await backToQueue();
  backend_ = backend;
  // An unset option leaves the shuffle mode as it is, while false turns it off for the queue as a
  // whole.
  if (options.shuffled) shuffle_ = *options.shuffled;
  ++plays_;

  int start = kept.keepIndex.value_or(0);
  std::vector<kz::Track> order = kept.tracks;
  // A chosen track always comes first and only the others are shuffled: with A B C D and C chosen,
  // the order is C followed by A, B and D in some order. The start then becomes 0, because C has
  // moved to the front.
  if (shuffle_) {
    if (kept.keepIndex) {
      auto others = kept.tracks;
      others.erase(others.begin() + start);
      order = {kept.tracks[start]};
      for (auto& track : shuffled(others, kept.tracks[start])) order.push_back(std::move(track));
    } else {
      order = shuffled(kept.tracks, current());
    }
    start = 0;
  }

  if (keepsQueue()) {
    std::vector<kz::Track> play(order.begin() + start, order.end());
    // The context is kept in its unshuffled order. With A B C D started at C, playing in order
    // keeps C D as both the play list and the context; shuffled, all four are played and the
    // context stays A B C D.
    auto context = shuffle_ ? kept.tracks : std::vector<kz::Track>(kept.tracks.begin() + start, kept.tracks.end());
    co_await playOnTop(std::move(play), label, std::move(context), options.thumb);
    co_return;
  }

  // Stored unshuffled even when the sources are built from the shuffled order: setShuffle ranks
  // entries by this list when shuffle is turned off.
  contextTracks_ = kept.tracks;
  endEndless();
  const int mine = plays_;
  auto sources = co_await slicedSources(backend, std::move(order), label, options.thumb);
  // Making the sources may pause between slices. If plays_ was raised meanwhile, these sources
  // belong to an outdated play and are dropped before they reach the player.
  if (plays_ != mine) co_return;
  co_await loadAndPlay(std::move(sources), start, std::move(turn));
}

base::Task<std::vector<player::Source>> PlayerService::slicedSources(BackendPtr via, std::vector<kz::Track> tracks,
                                                                     std::string from,
                                                                     std::optional<std::string> fromThumb) {
  // A long context is made in slices, so that input and frames get through meanwhile.
  kz::Slicer slicer;
  std::vector<player::Source> out;
  out.reserve(tracks.size());
  for (const auto& track : tracks) {
    out.push_back(sourceOf(*via, makeEntry(*via, track, false, from, fromThumb)));
    if (slicer.usedUp()) co_await slicer.pause();
  }
  co_return out;
}

base::Task<> PlayerService::playOnTop(std::vector<kz::Track> tracks, std::string label, std::vector<kz::Track> context,
                                      std::optional<std::string> thumb) {
  auto step = co_await steps_->begin(Step::splicing);
  const int c = at().value_or(0);
  // Read once, before the insert: the new context and the duplicates are both worked out from the
  // queue as it was, so the tracks just put in are not mistaken for older copies of themselves.
  const auto entries = loaded();
  contextTracks_ = contextOnTop(context, contextTracks_, playback::upcoming(entries, c), tracks);
  const auto duplicates = duplicatesAfterInsert(entries, c, tracks);
  co_await insertInStep(c + 1, sourcesFor(*backend_, tracks, false, label, thumb));
  steps_->moveTo(Step::trimming);
  co_await removeHolding(duplicates);
  steps_->moveTo(Step::splicing);
  // The step ends before the queue is topped up and before the seek, so neither runs while this
  // one still holds the step. The top-up is spawned, so playing does not wait for it.
  step.end();
  base::spawn(topUp());
  co_await pausedIfCompleted();
  moveAsked();
  co_await player_->seek(Micros(0), c + 1);
  notifyListeners();
  co_await player_->play();
}

base::Task<> PlayerService::playNow(BackendPtr backend, kz::Track track, std::optional<std::string> from,
                                    std::optional<std::string> fromThumb) {
  auto turn = co_await turns_.lock();
  co_await startNow(std::move(turn), std::move(backend), std::move(track), std::move(from), std::move(fromThumb));
}

base::Task<> PlayerService::startNow(base::Permit turn, BackendPtr backend, kz::Track track,
                                     std::optional<std::string> from, std::optional<std::string> fromThumb) {
  co_await backToQueue();
  if (!hasQueue()) {
    // With nothing queued, the track becomes a context of one. It is passed as picked by its own
    // id, and shuffle is switched off.
    co_await startContext(std::move(turn), backend, {track}, from.value_or(kQueueLabel), {track->id},
                          {.shuffled = false, .startAt = std::nullopt, .thumb = fromThumb});
    co_return;
  }
  if (!backend_) backend_ = backend;
  auto entry = makeEntry(*backend_, track, true, from, fromThumb);
  // Names the entry being switched to before it is even inserted. It is cleared if the insert or
  // the seek fails, or once the entry is current; when the player has not arrived yet, it stays
  // set after this method returns.
  switchingTo_ = entry->id;
  // Right after the current entry: current 3 gives 4, and with no current entry -1 + 1 gives 0,
  // the front.
  const int index = at().value_or(-1) + 1;
  try {
    co_await insertAt(index, {sourceOf(*backend_, entry)});
    co_await pausedIfCompleted();
    moveAsked();
    co_await player_->seek(Micros(0), index);
  } catch (...) {
    switchingTo_.reset();
    throw;
  }
  if (auto now = currentEntry(); now && now->id == entry->id) switchingTo_.reset();
  notifyListeners();
  co_await player_->play();
}

base::Task<> PlayerService::playPicked(BackendPtr backend, std::vector<kz::Track> tracks, std::string label, int index,
                                       std::set<std::string> picked, std::optional<std::string> thumb) {
  if (tracks.empty()) co_return;
  auto turn = co_await turns_.lock();
  // When the queue is to be kept, only the track at the index is placed and played; the rest of
  // the list is not queued. Otherwise the whole list becomes the new context, started at that
  // index.
  if (keepsQueue()) {
    const auto track = tracks[std::clamp(index, 0, static_cast<int>(tracks.size()) - 1)];
    co_await startNow(std::move(turn), backend, track, label, thumb);
    co_return;
  }
  co_await startContext(std::move(turn), backend, std::move(tracks), label, std::move(picked),
                        {.shuffled = false, .startAt = index, .thumb = thumb});
}

base::Task<> PlayerService::openFiles(BackendPtr backend, std::vector<kz::Track> tracks) {
  if (tracks.empty()) co_return;
  auto turn = co_await turns_.lock();
  co_await backToQueue();
  if (!hasQueue()) {
    std::set<std::string> picked;
    for (const auto& track : tracks) picked.insert(track->id);
    co_await startContext(std::move(turn), backend, std::move(tracks), kOpenedLabel, std::move(picked),
                          {.shuffled = false, .startAt = std::nullopt, .thumb = std::nullopt});
    co_return;
  }
  if (!backend_) backend_ = backend;
  // Read before the insert. While something plays, the files only wait after the current entry;
  // otherwise the player jumps to the first of them and starts.
  const bool wasPlaying = playing();
  const int index = at().value_or(-1) + 1;
  auto sources = sourcesFor(*backend_, tracks, true, std::nullopt, std::nullopt);
  // Has to come before the insert, which moves the sources away.
  notePlacedNext(index, sources);
  co_await insertAt(index, std::move(sources));
  notifyListeners();
  if (!wasPlaying) {
    co_await pausedIfCompleted();
    moveAsked();
    co_await player_->seek(Micros(0), index);
    co_await player_->play();
  }
}

base::Task<> PlayerService::addToQueue(BackendPtr backend, std::vector<kz::Track> tracks,
                                       std::set<std::string> picked) {
  auto turn = co_await turns_.lock();
  co_await queueExplicit(std::move(turn), std::move(backend), std::move(tracks), std::move(picked), false);
}

base::Task<> PlayerService::playNext(BackendPtr backend, std::vector<kz::Track> tracks, std::set<std::string> picked) {
  auto turn = co_await turns_.lock();
  co_await queueExplicit(std::move(turn), std::move(backend), std::move(tracks), std::move(picked), true);
}

base::Task<> PlayerService::queueExplicit(base::Permit turn, BackendPtr backend, std::vector<kz::Track> tracks,
                                          std::set<std::string> picked, bool next) {
  // An empty queue is started as a new context instead, unless a book is loaded, in which case
  // playing must not switch away from it.
  if (!hasQueue() && !books_->book()) {
    co_await startContext(std::move(turn), backend, std::move(tracks), kQueueLabel, std::move(picked),
                          {.shuffled = false, .startAt = std::nullopt, .thumb = std::nullopt});
    co_return;
  }
  auto kept = withoutOff(tracks, [&](const kz::Track& track) { return leftOut(track, picked); });
  if (kept.tracks.empty()) co_return;
  if (parked_) {
    parkTracks(std::move(kept.tracks), backend, next);
    co_return;
  }
  const auto via = backend_ ? backend_ : backend;
  auto sources = sourcesFor(*via, kept.tracks, true, std::nullopt, std::nullopt);
  // The ids are gathered while the sources are still here; the insert takes them, and
  // keepAfterCurrent needs the ids to find the entries again.
  std::vector<std::int64_t> ids;
  for (const auto& source : sources)
    if (auto entry = entryOf(source)) ids.push_back(entry->id);
  auto step = co_await steps_->begin(Step::editing);
  // Read in the step: the one before it may have moved the current entry.
  const auto c = at();
  // With entry 2 current among 6, playing next inserts at 3 and adding to the queue inserts at 6.
  // Without a current entry, next means the front.
  const int index = next ? (c ? *c + 1 : 0) : static_cast<int>(player_->local().sequence().size());
  if (next) notePlacedNext(index, sources);
  co_await insertInStep(index, std::move(sources));
  // Done before the step ends, since keepAfterCurrent moves entries and asserts that a step is
  // under way.
  if (next) co_await keepAfterCurrent(std::move(ids));
  step.end();
  notifyListeners();
}

base::Task<> PlayerService::keepAfterCurrent(std::vector<std::int64_t> ids) {
  assert(steps_->underway());
  // libmpv goes on to the next entry by itself when a track ends, also while entries go in: each is added at the end
  // and then moved to its place, so the entry it went on to can lie after them. Left there, they would leave as
  // passed without being heard; they go after the entry it now plays, in their order.
  int moved = 0;
  // Positions are read anew for each id, as every move shifts the current entry down by one. Take
  // A X Y B with B now playing: X goes from 1 to 3, giving A Y B X with B at 2; then Y goes from 1
  // to 2 + 1, giving A B X Y. Entries already after the current one are left alone.
  for (const auto id : ids) {
    const auto c = at();
    const auto i = indexOfId(loaded(), id);
    if (!c || !i || *i >= *c) continue;
    co_await player_->moveAudioSource(*i, *c + moved);
    ++moved;
  }
}

base::Task<> PlayerService::playNextEntry(QueueEntry entry) {
  auto turn = co_await turns_.lock();
  if (parked_) {
    playNextParked(entry);
    co_return;
  }
  const auto a = indexOfId(loaded(), entry.id);
  const auto c = at();
  // Nothing is done for an entry that is gone, is current, or is already next and explicit. One
  // that is next but came from a context goes on, because it still has to become explicit.
  if (!a || !c || *a == *c || (*a == *c + 1 && entry.isExplicit) || !backend_) co_return;
  co_await removeAround({*a});
  // Read after the removal, which can shift the current entry: with 5 current and entry 2 removed,
  // current is 4 and the new place is 5. The entry is made anew as explicit and without a label,
  // rather than moved.
  const int index = at().value_or(-1) + 1;
  std::vector<player::Source> sources{
      sourceOf(*backend_, makeEntry(*backend_, entry.track, true, std::nullopt, std::nullopt))};
  notePlacedNext(index, sources);
  co_await insertAt(index, std::move(sources));
  notifyListeners();
}

base::Task<> PlayerService::remove(QueueEntry entry) {
  auto turn = co_await turns_.lock();
  if (parked_) {
    const auto a = indexOfId(parked_->entries, entry.id);
    if (a && a != currentIndex()) removeParked({*a});
    co_return;
  }
  const auto a = indexOfId(loaded(), entry.id);
  // The current entry cannot be removed this way; the parked queue above keeps the same rule.
  if (!a || a == at()) co_return;
  co_await removeAround({*a});
  notifyListeners();
}

base::Task<> PlayerService::moveUpcoming(int from, int to) {
  auto turn = co_await turns_.lock();
  if (parked_) {
    moveParked(from, to);
    co_return;
  }
  const auto c = at();
  if (!c) co_return;
  const int n = static_cast<int>(player_->local().sequence().size());
  // Both arguments count from the entry after the current one: with entry 2 current, moving 0 to 2
  // moves entry 3 to 5. Anything reaching the current entry, the played ones or past the end is
  // ignored.
  const int source = *c + 1 + from;
  const int target = *c + 1 + to;
  if (source <= *c || source >= n || target <= *c || target >= n || source == target) co_return;
  co_await moveEntry(source, target);
  notifyListeners();
}

base::Task<> PlayerService::clearUpcoming() {
  auto turn = co_await turns_.lock();
  if (parked_) {
    clearParked(true);
    co_return;
  }
  const auto c = at();
  if (!c) co_return;
  endEndless();
  ++plays_;
  // The context is cut to match, so that it no longer lists the tracks whose entries are about to
  // be removed. Raising plays_ above makes a context still being built drop out at its own check.
  contextTracks_ = contextUpTo(loaded(), *c);
  const int n = static_cast<int>(player_->local().sequence().size());
  if (*c + 1 < n) co_await removeAt(*c + 1, n);
  notifyListeners();
}

base::Task<> PlayerService::clearQueue() {
  auto turn = co_await turns_.lock();
  if (parked_) {
    clearParked(false);
    co_return;
  }
  endEndless();
  ++plays_;
  contextTracks_.clear();
  co_await clearAll();
  // Stopped, not only emptied: the wish to play would otherwise outlive the queue, and the next queue would start
  // at once, the play button showing pause over nothing meanwhile. Asked once the queue is empty, so that what
  // played is reported stopped, not paused first.
  co_await player_->pause();
  notifyListeners();
}

base::Task<> PlayerService::removeTurnedOff(TurnedOffItems items) {
  auto turn = co_await turns_.lock();
  if (parked_) {
    removeTurnedOffParked(items);
    co_return;
  }
  const auto entries = loaded();
  const auto c = at();
  // The current entry is left out here even when it is turned off, since taking it away would cut
  // the sound; it is dealt with separately below.
  std::vector<int> hits;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i)
    if (i != c && isHit(entries[i].track, items, hooks.creditedOff)) hits.push_back(i);
  co_await removeAround(hits);

  const auto current = currentEntry();
  if (current && isHit(current->track, items, hooks.creditedOff)) {
    co_await heldMoved();
    // Endless play always has a next entry: one is added first when the turned-off entry is the last.
    if (const auto now = at(); endless_ && now && *now + 1 == static_cast<int>(player_->local().sequence().size()))
      co_await topUp();
    // Read again, because the removal and a top-up may have changed both the position and the
    // length.
    const auto now = at();
    const int n = static_cast<int>(player_->local().sequence().size());
    const auto next = now ? followingIndex(*now, n, repeat_) : std::nullopt;
    // With nowhere to go on to, the turned-off entry stays as the current one, paused at its
    // beginning.
    if (!next) {
      co_await player_->pause();
      co_await player_->seek(Micros(0));
    } else {
      // The entry is still current at this point, so its id is noted in dropOnPass_ before the
      // seek leaves it, rather than it being removed here. A new load empties that set.
      dropOnPass_.insert(current->id);
      co_await pausedIfCompleted();
      moveAsked();
      co_await player_->seek(Micros(0), next);
    }
  }
  notifyListeners();
  // Topping up may wait for a server: the next edit need not.
  turn.release();
  co_await topUp();
}

namespace {

/// The tracks an edit of `ids` (of anything, with none) touched: by their own id, their album's or an artist's.
std::vector<std::string> touchedBy(const std::vector<kz::Track>& tracks,
                                   const std::optional<std::set<std::string>>& ids) {
  std::vector<std::string> touched;
  // Queues can hold a track more than once; its id is asked for only once, in the order of first
  // appearance.
  std::set<std::string> seen;
  for (const auto& track : tracks) {
    // No set at all touches every track, whereas an empty set touches none.
    bool hit = !ids || ids->contains(track->id) || (track->albumId && ids->contains(*track->albumId)) ||
               (track->artistId && ids->contains(*track->artistId));
    for (const auto& ref : track->artists) hit = hit || (ref.id && ids->contains(*ref.id));
    for (const auto& ref : track->albumArtists) hit = hit || (ref.id && ids->contains(*ref.id));
    if (hit && seen.insert(track->id).second) touched.push_back(track->id);
  }
  return touched;
}

/// The queued tracks as `backend` answers them now, by the old track's id: the answered track, or the old one
/// with the values kept on this computer laid over again. Only tracks that changed are in it.
base::Task<std::map<std::string, kz::Track>> readAgain(BackendPtr backend, std::vector<kz::Track> tracks,
                                                       std::optional<std::set<std::string>> ids) {
  std::map<std::string, kz::Track> changed;
  if (!backend || tracks.empty()) co_return changed;
  const auto touched = touchedBy(tracks, ids);
  if (touched.empty()) co_return changed;
  std::map<std::string, kz::Track> fetched;
  try {
    for (const auto& track : co_await backend->tracksById(touched)) fetched.emplace(track->id, track);
  } catch (const std::exception& error) {
    // A failed read counts as no change: the queue keeps the tracks it has, and the edit that led
    // here is not failed by it.
    base::log("the queue could not be read again after an edit: {}", error.what());
    co_return changed;
  }
  const auto* combined = backend->combinedSources();
  // Goes over all the tracks, not just the touched ones, so values kept by combined sources are
  // laid over the others too. An id already found changed is skipped when it comes up again.
  for (const auto& old : tracks) {
    if (changed.contains(old->id)) continue;
    const auto found = fetched.find(old->id);
    // The backend's answer comes first, then the old track with its kept values, then the old
    // track itself, which compares equal and so adds nothing.
    const auto fresh = found != fetched.end() ? found->second : combined ? combined->keptOver(old) : old;
    if (!(fresh == old)) changed.emplace(old->id, fresh);
  }
  co_return changed;
}

}  // namespace

base::Task<> PlayerService::refreshTracks(std::optional<std::set<std::string>> ids) {
  std::vector<kz::Track> live;
  for (const auto& entry : liveEntries()) live.push_back(entry->track);
  std::vector<kz::Track> parked;
  BackendPtr parkedFrom;
  if (parked_) {
    for (const auto& entry : parked_->entries) parked.push_back(entry.track);
    parkedFrom = parked_->backend;
  }
  auto liveRead = readAgain(backend_, std::move(live), ids);
  auto parkedRead = readAgain(parkedFrom, std::move(parked), ids);
  auto changed = co_await liveRead;
  const auto parkedChanged = co_await parkedRead;
  if (changed.empty() && parkedChanged.empty()) co_return;
  // The entries are fetched again after the waits and matched by track id, so edits made meanwhile
  // do no harm. Replacing the track in place keeps the entry's id and position, and the player's
  // sequence is not reloaded.
  for (const auto& entry : liveEntries())
    if (auto found = changed.find(entry->track->id); found != changed.end()) entry->track = found->second;
  if (parked_)
    for (auto& entry : parked_->entries)
      if (auto found = parkedChanged.find(entry.track->id); found != parkedChanged.end()) entry.track = found->second;
  // Inserting into a map leaves keys that are already there, so for a track read from both queues
  // the live queue's version goes into the context.
  changed.insert(parkedChanged.begin(), parkedChanged.end());
  for (auto& track : contextTracks_)
    if (auto found = changed.find(track->id); found != changed.end()) track = found->second;
  notifyListeners();
}

base::Task<> PlayerService::restore(BackendPtr backend, Restored saved) {
  if (saved.items.empty() || !backend) co_return;
  shuffle_ = saved.shuffle;
  repeat_ = saved.repeat;
  endless_ = saved.endless;
  endlessLibraries_ = saved.endlessLibraries;
  endlessWindow_.reset();
  radioMix_ = saved.endless && saved.radio
                  ? base::make<RadioMix>(*saved.radio, saved.radioLabel, static_cast<std::uint32_t>(random_()),
                                         hooks.similarArtists)
                  : nullptr;
  // The context is not saved on its own: it is rebuilt from the items that are not explicit, in
  // their saved order.
  contextTracks_.clear();
  for (const auto& [track, isExplicit] : saved.items)
    if (!isExplicit) contextTracks_.push_back(track);
  const int n = static_cast<int>(saved.items.size());
  const int index = std::clamp(saved.index, 0, n - 1);
  std::vector<player::Source> sources;
  for (int i = 0; i < n; ++i) {
    const auto& [track, isExplicit] = saved.items[i];
    std::optional<std::string> from, fromThumb;
    // An origin saved for the item itself wins. Items beyond the end of that list, or all of them
    // without one, take the common label and thumb if they came from a context, and none if they
    // are explicit.
    if (saved.fromPairs && i < static_cast<int>(saved.fromPairs->size())) {
      std::tie(from, fromThumb) = (*saved.fromPairs)[i];
    } else if (!isExplicit) {
      from = saved.label;
      fromThumb = saved.thumb;
    }
    sources.push_back(sourceOf(*backend, makeEntry(*backend, track, isExplicit, from, fromThumb)));
  }
  auto position = saved.position;
  const auto length = saved.items[index].first->duration;
  // A place at or past the end starts over: 180 s into a 180 s track becomes 0. A length of zero
  // is taken as not known and leaves the place alone.
  if (length.count() > 0 && position >= std::chrono::duration_cast<Micros>(length)) position = Micros(0);
  if (books_->book()) {
    // Loaded when the book is left.
    Parked parked{.index = index, .position = position, .backend = backend};
    for (const auto& source : sources) parked.entries.push_back(*entryOf(source));
    parked_ = std::move(parked);
    notifyListeners();
    co_return;
  }
  backend_ = backend;
  // Set before the load, so that it already holds when the player opens the entry, and taken back
  // if nothing could be opened. Restoring never asks the player to play.
  heard_.setLoadedAtPlace(position.count() > 0);
  if (co_await load(std::move(sources), index, position))
    co_await player_->setLoopMode(loopMode());
  else
    heard_.setLoadedAtPlace(false);
  notifyListeners();
}

base::Task<bool> PlayerService::holdAt(QueueEntry entry, Micros position) {
  auto step = co_await steps_->begin(Step::parking);
  co_await player_->pause();
  // Looked up after the waits, when the queue is settled by the step. If the entry has gone, the
  // player is left paused and the caller gets false.
  const auto index = indexOfId(loaded(), entry.id);
  // Parked, not opened: an entry whose source is away would fail again, and the player would go on to the next.
  if (index) co_await player_->local().park(*index, position);
  step.end();
  if (!index) co_return false;
  notifyListeners();
  co_return true;
}

base::Task<bool> PlayerService::reopenAt(QueueEntry entry, Micros position) {
  const auto index = indexOfId(loaded(), entry.id);
  if (!index) co_return false;
  // The whole sequence is loaded again unchanged, only with this entry and place as the start.
  // Loop mode is set again after a successful load, as after the other loads here; starting to
  // play is left to the caller.
  const auto sources = player_->local().sequence();
  co_await player_->pause();
  const bool opened = co_await load(sources, *index, position);
  if (opened) co_await player_->setLoopMode(loopMode());
  notifyListeners();
  co_return opened;
}

base::Task<> PlayerService::replaceFrom(int start, std::vector<std::shared_ptr<QueueEntry>> fresh) {
  if (parked_) {
    auto& kept = parked_->entries;
    // Cuts the parked queue at start and appends the fresh entries; a start at or past its end
    // only appends.
    if (start < static_cast<int>(kept.size())) kept.resize(std::max(start, 0));
    for (const auto& entry : fresh) kept.push_back(*entry);
    co_return;
  }
  if (!backend_) co_return;
  // Removal and insertion share one step, so no other edit sees the queue cut short. With 8
  // entries and start 3, entries 3 to 7 go and the fresh ones come in at 3.
  auto step = co_await steps_->begin(Step::splicing);
  const int n = static_cast<int>(player_->local().sequence().size());
  if (start < n) co_await removeInStep(start, n);
  std::vector<player::Source> sources;
  sources.reserve(fresh.size());
  for (auto& entry : fresh) sources.push_back(sourceOf(*backend_, std::move(entry)));
  co_await insertInStep(start, std::move(sources));
  step.end();
  base::spawn(topUp());
}

base::Task<> PlayerService::setShuffle(bool on) {
  auto turn = co_await turns_.lock();
  if (shuffle_ == on) co_return;
  shuffle_ = on;
  // The music queue is reordered: while a book plays that is the parked one, and the book's files keep their order.
  const bool parked = parked_.has_value();
  const auto c = currentIndex();
  if (c) {
    const auto next = playback::upcoming(entries(), c);
    // Slots are positions within the upcoming entries, so slot k is entry *c + 1 + k of the whole
    // queue. Explicit entries are not collected and therefore never change place.
    std::vector<int> slots;
    for (int k = 0; k < static_cast<int>(next.size()); ++k)
      if (!next[k].isExplicit) slots.push_back(k);
    // Fewer than two context entries leave nothing to reorder, but the mode has changed, so
    // listeners are still told below.
    if (slots.size() >= 2) {
      std::vector<std::shared_ptr<QueueEntry>> context;
      std::vector<std::shared_ptr<QueueEntry>> live;
      if (parked) {
        for (const auto& entry : parked_->entries) live.push_back(std::make_shared<QueueEntry>(entry));
      } else {
        live = liveEntries();
      }
      context.reserve(slots.size());
      for (int k : slots) context.push_back(live[*c + 1 + k]);
      if (on) {
        // The track heard just before the first slot: the current one if slot 0 belongs to the
        // context, otherwise the explicit entry in front. With upcoming E a b and E explicit, the
        // first slot is 1 and the track is E's.
        const auto after = slots.front() == 0 ? live[*c]->track : next[slots.front() - 1].track;
        // A long queue is ordered in a worker: the order is a pure function of the tracks and a seed.
        std::vector<kz::Track> tracks;
        tracks.reserve(context.size());
        for (const auto& entry : context) tracks.push_back(entry->track);
        // The seed is drawn here and the worker builds its own generator from it, so random_ is
        // not touched from another thread.
        const auto seed = random_();
        const auto lookup = lastPlayed();
        const auto positions = co_await base::runInWorker([tracks = std::move(tracks), after, seed, lookup] {
          Random random(seed);
          return shuffledPositions(tracks, after, lookup, random);
        });
        // A book started or left meanwhile: the queue read before is no longer the one to reorder.
        if (parked_.has_value() != parked) {
          notifyListeners();
          co_return;
        }
        std::vector<std::shared_ptr<QueueEntry>> ordered;
        ordered.reserve(context.size());
        for (auto at : positions) ordered.push_back(context[at]);
        context = std::move(ordered);
      } else {
        std::map<std::string, int> rank;
        // try_emplace keeps the first rank of a track that the context lists twice, so all its
        // entries sort to that place.
        for (int i = 0; i < static_cast<int>(contextTracks_.size()); ++i) rank.try_emplace(contextTracks_[i]->id, i);
        // Entries whose track is not in the context go after all ranked ones.
        constexpr int kUnranked = 1 << 30;
        auto rankOf = [&](const std::shared_ptr<QueueEntry>& entry) {
          auto found = rank.find(entry->track->id);
          return found == rank.end() ? kUnranked : found->second;
        };
        std::vector<std::pair<int, std::size_t>> keyed;
        keyed.reserve(context.size());
        // The position is the second key, so equal ranks keep their present order under std::sort,
        // which is not stable by itself. Ranks 4, none and 1 become (4, 0), (kUnranked, 1) and (1,
        // 2), and sort to the third, first and second entry.
        for (std::size_t k = 0; k < context.size(); ++k) keyed.emplace_back(rankOf(context[k]), k);
        std::sort(keyed.begin(), keyed.end());
        std::vector<std::shared_ptr<QueueEntry>> sorted;
        sorted.reserve(keyed.size());
        for (const auto& [rank, k] : keyed) sorted.push_back(context[k]);
        context = std::move(sorted);
      }
      // The reordered context goes back into the context slots; explicit entries keep theirs.
      std::vector<bool> isSlot(next.size(), false);
      for (int k : slots) isSlot[k] = true;
      std::vector<std::shared_ptr<QueueEntry>> rebuilt;
      rebuilt.reserve(next.size());
      std::size_t taken = 0;
      // Starts at the first slot, so entries before it stay untouched in the player. With upcoming
      // E a b F c, where E and F are explicit, and the new order c a b, this gives c a F b, which
      // replaces everything from slot 1 on.
      for (int k = slots.front(); k < static_cast<int>(next.size()); ++k)
        rebuilt.push_back(isSlot[k] ? context[taken++] : live[*c + 1 + k]);
      co_await replaceFrom(*c + 1 + slots.front(), std::move(rebuilt));
    }
  }
  notifyListeners();
}

base::Task<> PlayerService::setRepeat(RepeatMode mode) {
  // Stored first, because the loop mode asked for next has to follow the new value. No turn is
  // taken, as no entry is added, moved or removed.
  repeat_ = mode;
  co_await player_->setLoopMode(loopMode());
  notifyListeners();
}

base::Task<> PlayerService::cycleRepeat() {
  const auto next = repeat_ == RepeatMode::off   ? RepeatMode::all
                    : repeat_ == RepeatMode::all ? RepeatMode::one
                                                 : RepeatMode::off;
  co_await setRepeat(next);
}

}  // namespace playback
