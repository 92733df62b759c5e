// Endless play: random tracks of the chosen libraries, topped up to a fixed number of upcoming context entries.
#include <algorithm>

#include "base/log.hpp"
#include "playback/player_service.hpp"

namespace playback {
namespace {
constexpr const char* kEverythingLabel = "Everything";
/// Random tracks asked of the library for each endless pool.
constexpr int kPoolSize = 200;
/// "Recently played" when the selection's size is not known.
constexpr auto kDayWindow = std::chrono::hours(24);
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
  if (!endlessWindow_) {
    std::int64_t count = 0;
    try {
      count = co_await *total;
    } catch (const std::exception& error) {
      base::log("track count for endless play failed: {}", error.what());
    }
    endlessWindow_ = count > 0 && !pool.empty() ? averageLength(pool) * count : kDayWindow;
  }
  co_return std::pair{std::move(pool), *endlessWindow_};
}

base::Task<> PlayerService::playEverything(BackendPtr backend, kz::LibraryFilter libraries) {
  const int mine = ++plays_;
  endlessWindow_.reset();
  auto [pool, window] = co_await endlessPool(backend, libraries);
  auto picks = pickEndless(pool, kEndlessAhead, window, lastPlayed());
  if (picks.empty() || plays_ != mine) co_return;
  backend_ = backend;
  shuffle_ = false;
  endless_ = true;
  endlessLibraries_ = libraries;
  if (keepsQueue()) {
    co_await playOnTop(picks, kEverythingLabel, picks, std::nullopt);
    co_return;
  }
  contextTracks_ = picks;
  co_await loadAndPlay(sourcesFor(*backend, picks, false, kEverythingLabel, std::nullopt), 0);
}

base::Task<> PlayerService::keepToLibraries(kz::LibraryFilter libraries) {
  if (endless_) {
    endlessLibraries_ = libraries;
    endlessWindow_.reset();
  }
  if (libraries) co_await removeAround(outsideLibraries(loaded(), at(), *libraries));
  notifyListeners();
  co_await topUp();
}

void PlayerService::endEndless() {
  endless_ = false;
  endlessLibraries_.reset();
}

base::Task<> PlayerService::topUp() {
  if (!endless_ || !backend_ || toppingUp_ || splicing_) co_return;
  const auto entries = loaded();
  const int wanted = kEndlessAhead - static_cast<int>(playback::later(entries, at()).size());
  if (wanted <= 0) co_return;
  toppingUp_ = true;
  const auto backend = backend_;
  try {
    std::vector<kz::Track> queued;
    std::set<std::string> ids;
    for (const auto& entry : entries) {
      queued.push_back(entry.track);
      ids.insert(entry.track->id);
    }
    auto [pool, window] = co_await endlessPool(backend, endlessLibraries_);
    std::erase_if(pool, [&](const kz::Track& track) { return ids.contains(track->id); });
    auto picks = pickEndless(pool, wanted, window, lastPlayed(), queued);
    if (!picks.empty() && endless_ && backend_ == backend) {
      contextTracks_.insert(contextTracks_.end(), picks.begin(), picks.end());
      const int end = static_cast<int>(player_->local().sequence().size());
      co_await insertAt(end, sourcesFor(*backend, picks, false, kEverythingLabel, std::nullopt));
      notifyListeners();
    }
  } catch (const std::exception& error) {
    base::log("endless top-up failed: {}", error.what());
  }
  toppingUp_ = false;
}

}  // namespace playback
