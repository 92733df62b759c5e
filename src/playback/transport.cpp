// The service's transport: play, pause, moves and seeks, and letting a queued file go for a write.
#include "base/async.hpp"
#include "base/log.hpp"
#include "playback/player_service.hpp"

namespace playback {
namespace {
/// Past this, "previous" restarts the entry instead of going back one.
constexpr Micros kRestartAfter = std::chrono::seconds(3);
/// In a book, next and previous move by time.
constexpr Micros kBookForward = std::chrono::seconds(30);
constexpr Micros kBookBack = std::chrono::seconds(15);
}  // namespace

base::Task<> PlayerService::play() {
  if (books_->book()) {
    co_await books_->play();
    co_return;
  }
  if (player_->processingState() == player::ProcessingState::completed) {
    co_await player_->pause();
    co_await player_->seek(Micros(0));
  }
  const bool fadeIn = fadeTime.count() > 0 && (!player_->playing() || volume_->fade() < 1);
  // A pause still fading out gives up at its next step: this play overtakes it.
  volume_->stopFades();
  if (!fadeIn) {
    co_await player_->play();
    co_return;
  }
  if (!player_->playing()) volume_->setFade(0);
  auto started = player_->play();
  co_await volume_->fadeTo(1, fadeTime);
  co_await started;
}

base::Task<> PlayerService::pause() {
  heard_.keep(trackPlaces.get());
  if (fadeTime.count() > 0 && playing())
    if (!co_await volume_->fadeTo(0, fadeTime)) co_return;
  co_await player_->pause();
  volume_->stopFades();
  if (volume_->fade() != 1) volume_->setFade(1);
}

base::Task<> PlayerService::toggle() {
  if (playing())
    co_await pause();
  else
    co_await play();
}

base::Task<bool> PlayerService::playOrResume(BackendPtr backend, kz::LibraryFilter libraries) {
  if (!hasQueue() && !books_->book()) co_return co_await playEverything(std::move(backend), std::move(libraries));
  co_await play();
  co_return true;
}

base::Task<bool> PlayerService::playPause(BackendPtr backend, std::function<kz::LibraryFilter()> libraries) {
  if (!currentEntry() && !books_->book())
    co_return co_await playOrResume(std::move(backend), libraries ? libraries() : kz::LibraryFilter{});
  co_await toggle();
  co_return true;
}

base::Task<> PlayerService::skipWithLevel(std::optional<int> index, std::function<base::Task<>()> move) {
  moveAsked();
  const auto live = liveEntries();
  if (index && *index >= 0 && *index < static_cast<int>(live.size())) levelTo(*live[*index], true);
  try {
    co_await move();
  } catch (...) {
    levelTo(currentEntry(), true);
    throw;
  }
}

base::Task<> PlayerService::next() {
  if (books_->book()) {
    co_await skipBy(kBookForward);
    co_return;
  }
  // In its turn: a play asked before it is still handing its sequence over, and the move is one in that sequence.
  auto turn = co_await turns_.lock();
  auto player = player_;
  co_await skipWithLevel(player_->nextIndex(), [player] { return player->seekToNext(); });
}

base::Task<> PlayerService::previous() {
  if (books_->book()) {
    co_await skipBy(-kBookBack);
    co_return;
  }
  auto turn = co_await turns_.lock();
  const bool wasCompleted = player_->processingState() == player::ProcessingState::completed;
  if (wasCompleted) co_await player_->pause();
  if (player_->position() > kRestartAfter || !player_->hasPrevious()) {
    co_await player_->seek(Micros(0));
    heard_.moved(Micros(0));
  } else {
    auto player = player_;
    co_await skipWithLevel(player_->previousIndex(), [player] { return player->seekToPrevious(); });
  }
  if (wasCompleted) co_await player_->play();
}

base::Task<> PlayerService::seek(Micros position) {
  if (bookOpening()) co_return;
  // A place computed back from the current one (ten seconds back at 0:03) stops at the start.
  position = std::max(Micros(0), position);
  co_await pausedIfCompleted();
  co_await player_->seek(position);
  heard_.moved(position);
  books_->tellPaused(position);
}

base::Task<> PlayerService::skipBy(Micros amount) {
  if (books_->book()) {
    co_await books_->skipBy(amount);
    co_return;
  }
  const auto entry = currentEntry();
  if (!entry) co_return;
  auto target = std::max(Micros(0), player_->position() + amount);
  const auto length = std::chrono::duration_cast<Micros>(entry->track->duration);
  if (length.count() > 0 && target > length) target = length;
  co_await seek(target);
}

base::Task<> PlayerService::skipTo(QueueEntry entry) {
  auto turn = co_await turns_.lock();
  co_await backToQueue();
  const auto index = indexOfId(loaded(), entry.id);
  if (!index) co_return;
  co_await pausedIfCompleted();
  auto player = player_;
  const int at = *index;
  co_await skipWithLevel(at, [player, at] { return player->seek(Micros(0), at); });
  co_await player_->play();
}

base::Task<bool> PlayerService::letGo(std::string mediaKey, std::function<base::Task<>()> write) {
  const auto c = at();
  if (!c) co_return false;
  const auto entries = loaded();
  const int n = static_cast<int>(entries.size());
  std::vector<int> near{*c};
  if (repeat_ != RepeatMode::one)
    if (auto following = followingIndex(*c, n, repeat_)) near.push_back(*following);
  const bool queued =
      std::any_of(near.begin(), near.end(), [&](int i) { return entries[i].track->mediaKey == mediaKey; });
  if (!queued) co_return false;

  const bool wasPlaying = playing();
  const auto sources = player_->local().sequence();
  const auto position = player_->position();
  // Stopping empties the player, which is what closes the file; the same sources (and so the same entries) come
  // back at the same place afterwards.
  co_await player_->stop();
  std::exception_ptr failure;
  try {
    co_await write();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    co_await load(sources, *c, position);
    co_await player_->setLoopMode(loopMode());
    if (wasPlaying) co_await player_->play();
  } catch (const std::exception& error) {
    base::log("playback did not resume after a tag write: {}", error.what());
  }
  notifyListeners();
  if (failure) std::rethrow_exception(failure);
  co_return true;
}

}  // namespace playback
