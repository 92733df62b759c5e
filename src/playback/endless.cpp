// Endless play: random tracks of the chosen libraries, topped up to a fixed number of upcoming context entries.
#include <algorithm>

#include "base/log.hpp"
#include "kz_core/backend_sides.hpp"
#include "playback/player_service.hpp"

namespace playback {
namespace {
constexpr const char* kEverythingLabel = "Everything";
/// Random tracks asked of the library for each endless pool.
constexpr int kPoolSize = 200;
/// "Recently played" when the selection's size is not known.
constexpr auto kDayWindow = std::chrono::hours(24);

/// Whether a source of the library still owns the track. A radio's pool keeps what it found in a source that has
/// been removed since: such a track can neither be played nor grown from.
bool owned(const kz::MusicBackend& library, const kz::Track& track) {
  const auto* combined = library.combinedSources();
  return !combined || combined->ownerOf(track->id) != nullptr;
}
}  // namespace

kz::LibraryFilter PlayerService::musicOf(const kz::MusicBackend& backend, const kz::LibraryFilter& libraries) const {
  const auto books = hooks.bookLibraries ? hooks.bookLibraries() : std::set<std::string>{};
  if (books.empty()) return libraries;
  std::set<std::string> selection;
  if (libraries) {
    selection = *libraries;
  } else {
    for (const auto& library : backend.libraries()) selection.insert(library.id);
  }
  for (const auto& id : books) selection.erase(id);
  return selection;
}

std::vector<kz::Track> PlayerService::playable(const std::vector<kz::Track>& tracks) const {
  std::vector<kz::Track> out;
  for (const auto& track : tracks)
    if (!leftOut(track, {}) && !(hooks.isBook && hooks.isBook(track))) out.push_back(track);
  return out;
}

base::Task<std::pair<std::vector<kz::Track>, std::chrono::milliseconds>> PlayerService::endlessPool(
    BackendPtr backend, kz::LibraryFilter libraries) {
  const auto selection = musicOf(*backend, libraries);
  if (selection && selection->empty())
    co_return std::pair{std::vector<kz::Track>{}, std::chrono::milliseconds(kDayWindow)};
  std::optional<base::Task<std::int64_t>> total;
  if (!endlessWindow_) total = backend->trackTotal(selection);
  auto pool = playable((co_await backend->randomTracks(selection, kPoolSize)).toVector());
  // The window may have been forgotten while the tracks were asked for (the libraries changed, or everything was
  // played anew): the count is awaited only when it was asked for, and a window not known now is a day's.
  if (total) {
    std::int64_t count = 0;
    try {
      count = co_await *total;
    } catch (const std::exception& error) {
      base::log("track count for endless play failed: {}", error.what());
    }
    endlessWindow_ = count > 0 && !pool.empty() ? averageLength(pool) * count : kDayWindow;
  }
  co_return std::pair{std::move(pool), endlessWindow_.value_or(kDayWindow)};
}

base::Task<bool> PlayerService::playEverything(BackendPtr backend, kz::LibraryFilter libraries) {
  const int mine = ++plays_;
  endlessWindow_.reset();
  auto [pool, window] = co_await endlessPool(backend, libraries);
  auto picks = pickEndless(pool, kEndlessAhead, window, lastPlayed());
  // A newer play has taken over and answers for itself.
  if (plays_ != mine) co_return true;
  if (picks.empty()) co_return false;
  // The pool is read before the turn: a newer play overtakes one still waiting for its source.
  auto turn = co_await turns_.lock();
  if (plays_ != mine) co_return true;
  co_await backToQueue();
  backend_ = backend;
  shuffle_ = false;
  endless_ = true;
  endlessLibraries_ = libraries;
  radioMix_.reset();
  if (keepsQueue()) {
    co_await playOnTop(picks, kEverythingLabel, picks, std::nullopt);
    co_return true;
  }
  contextTracks_ = picks;
  co_await loadAndPlay(sourcesFor(*backend, picks, false, kEverythingLabel, std::nullopt), 0, std::move(turn));
  co_return true;
}

base::Task<> PlayerService::keepToLibraries(kz::LibraryFilter libraries) {
  if (endless_) {
    endlessLibraries_ = libraries;
    endlessWindow_.reset();
  }
  if (libraries && parked_)
    removeParked(outsideLibraries(parked_->entries, currentIndex(), *libraries));
  else if (libraries)
    co_await removeAround(outsideLibraries(loaded(), at(), *libraries));
  notifyListeners();
  co_await topUp();
}

void PlayerService::endEndless() {
  endless_ = false;
  endlessLibraries_.reset();
  radioMix_.reset();
}

base::Task<bool> PlayerService::playRadio(BackendPtr backend, kz::RadioSeed seed, std::optional<kz::Track> track,
                                          std::optional<std::string> label, kz::LibraryFilter libraries) {
  const auto selection = musicOf(*backend, libraries);
  if (selection && selection->empty()) co_return false;
  const int mine = ++plays_;
  auto mix = base::make<RadioMix>(seed, label, static_cast<std::uint32_t>(random_()), hooks.similarArtists);
  std::set<std::string> queueIds;
  if (track) queueIds.insert((*track)->id);
  auto candidates = playable(co_await mix->fresh(backend, track, selection, queueIds, kEndlessAhead));
  if (plays_ != mine) co_return true;

  auto lead = track;
  if (!lead && mix->lead() && !playable({*mix->lead()}).empty()) lead = mix->lead();
  // Nor another source's copy of it.
  if (lead)
    std::erase_if(candidates, [&](const kz::Track& t) { return t->id == (*lead)->id || songOf(t) == songOf(*lead); });
  auto picks = pickEndless(candidates, lead ? kEndlessAhead - 1 : kEndlessAhead, mix->horizon(), lastPlayed(),
                           lead ? std::vector<kz::Track>{*lead} : std::vector<kz::Track>{});
  std::vector<kz::Track> list;
  if (lead) list.push_back(*lead);
  list.insert(list.end(), picks.begin(), picks.end());
  if (list.empty()) co_return false;
  auto turn = co_await turns_.lock();
  if (plays_ != mine) co_return true;
  mix->served(list);

  co_await backToQueue();
  const auto current = currentEntry();
  const bool seedPlays = track && current && current->track->id == (*track)->id && backend == backend_;
  backend_ = backend;
  shuffle_ = false;
  endless_ = true;
  endlessLibraries_ = libraries;
  radioMix_ = mix;
  const auto& from = mix->label();
  const auto& thumb = seed.thumb;

  if (seedPlays) {
    const int c = *at();
    std::set<std::string> picked;
    for (const auto& t : picks) picked.insert(t->id);
    const auto live = liveEntries();
    std::vector<std::shared_ptr<QueueEntry>> kept;
    if (!(hooks.clearsOnPlay && hooks.clearsOnPlay()))
      for (int i = c + 1; i < static_cast<int>(live.size()); ++i)
        if (!picked.contains(live[i]->track->id)) kept.push_back(live[i]);
    std::set<std::string> keptIds;
    for (const auto& entry : kept) keptIds.insert(entry->track->id);
    auto context = contextUpTo(loaded(), c);
    context.insert(context.end(), picks.begin(), picks.end());
    for (const auto& t : contextTracks_)
      if (keptIds.contains(t->id)) context.push_back(t);
    contextTracks_ = std::move(context);
    std::vector<std::shared_ptr<QueueEntry>> fresh;
    fresh.reserve(picks.size());
    for (const auto& t : picks) fresh.push_back(makeEntry(*backend, t, false, from, thumb));
    fresh.insert(fresh.end(), kept.begin(), kept.end());
    co_await replaceFrom(c + 1, std::move(fresh));
    notifyListeners();
    co_return true;
  }
  if (keepsQueue()) {
    co_await playOnTop(list, from, list, thumb);
    co_return true;
  }
  contextTracks_ = list;
  radioLoading_ = mix;
  std::exception_ptr failure;
  try {
    co_await loadAndPlay(sourcesFor(*backend, list, false, from, thumb), 0, std::move(turn));
  } catch (...) {
    failure = std::current_exception();
  }
  if (radioLoading_ == mix) radioLoading_.reset();
  if (failure) std::rethrow_exception(failure);
  co_return true;
}

base::Task<> PlayerService::topUp() {
  // One at a time: a top-up asked while another is on its way would add what that one adds.
  if (!toppingUp_.ready()) return base::completed();
  auto run = fillAhead();
  if (!run.ready()) toppingUp_ = run;
  return run;
}

base::Task<> PlayerService::fillAhead() {
  // A splice tops up once it is in, a radio from its first move on. Another new sequence is the player's before its
  // load ends: the insertion waits for that.
  if (!endless_ || !backend_ || steps_->splicing() || (radioLoading_ && radioLoading_ == radioMix_) || books_->book())
    co_return;
  const auto entries = loaded();
  const int wanted = kEndlessAhead - static_cast<int>(playback::later(entries, at()).size());
  if (wanted <= 0) co_return;
  const auto backend = backend_;
  try {
    std::vector<kz::Track> queued;
    std::set<std::string> ids;
    for (const auto& entry : entries) {
      queued.push_back(entry.track);
      ids.insert(entry.track->id);
    }
    const auto mix = radioMix_;
    std::vector<kz::Track> pool;
    std::chrono::milliseconds window{0};
    if (!mix) {
      std::tie(pool, window) = co_await endlessPool(backend, endlessLibraries_);
    } else {
      const auto selection = musicOf(*backend, endlessLibraries_);
      if (!selection || !selection->empty()) {
        std::optional<kz::Track> last;
        for (auto it = queued.rbegin(); it != queued.rend() && !last; ++it)
          if (owned(*backend, *it)) last = *it;
        pool = playable(co_await mix->fresh(backend, last, selection, ids, wanted));
      }
      window = mix->horizon();
    }
    std::erase_if(pool, [&](const kz::Track& track) { return !owned(*backend, track); });
    std::set<std::string> songs;
    if (mix)
      for (const auto& track : queued) songs.insert(songOf(track));
    // A radio leaves out another source's copy of a queued song too.
    std::erase_if(pool,
                  [&](const kz::Track& track) { return ids.contains(track->id) || songs.contains(songOf(track)); });
    auto picks = pickEndless(pool, wanted, window, lastPlayed(), queued);
    if (!picks.empty() && endless_ && backend_ == backend && radioMix_ == mix) {
      if (mix) mix->served(picks);
      contextTracks_.insert(contextTracks_.end(), picks.begin(), picks.end());
      const int end = static_cast<int>(player_->local().sequence().size());
      const auto from = mix ? mix->label() : std::string(kEverythingLabel);
      const auto thumb = mix ? mix->seed().thumb : std::nullopt;
      co_await insertAt(end, sourcesFor(*backend, picks, false, from, thumb));
      notifyListeners();
    }
  } catch (const std::exception& error) {
    base::log("endless top-up failed: {}", error.what());
  }
}

}  // namespace playback
