// The books stages: the bookshelf and the places left in music tracks join the player service with the settings
// that say where plays start and which libraries hold audiobooks; once the library shell has brought the saved
// queue back, the book that played last comes back over it, paused.
#include <set>

#include "base/log.hpp"
#include "books/book_rules.hpp"
#include "start/start_stages.hpp"

namespace start {

namespace {

books::LibraryIds bookLibrariesOf(const state::AppSettings& settings) {
  const auto& ids = settings.bookLibraries();
  return books::LibraryIds(ids.begin(), ids.end());
}

}  // namespace

base::Task<bool> restoreBook(std::shared_ptr<StartContext> context, std::shared_ptr<core::CombinedBackend> library) {
  // Files opened at start are what the person asked for: the book stays on the shelf then. So it does when files
  // opened from the desktop while the program was starting already play, and no saved queue came back under them.
  if (!context->files.empty() || !context->bookshelf) co_return false;
  const bool queueRestored = context->queue && context->queue->restored();
  if (!queueRestored && context->player->hasQueue()) co_return false;
  co_return co_await context->bookshelf->restoreFor(context->player, library);
}

base::Task<> startBooks(std::shared_ptr<StartContext> context) {
  auto& player = *context->player;
  context->bookshelf = base::make<books::Bookshelf>(context->preferences);
  context->bookshelf->attach(context->player);
  context->trackPlaces = base::make<playback::TrackPlaces>(context->preferences);
  player.trackPlaces = context->trackPlaces;

  std::weak_ptr<state::AppSettings> weak = context->settings;
  player.hooks.tracksFrom = [weak] {
    auto settings = weak.lock();
    return settings ? settings->tracksFrom() : playback::PlayFrom::start;
  };
  player.hooks.booksFrom = [weak] {
    auto settings = weak.lock();
    return settings ? settings->booksFrom() : playback::PlayFrom::lastPlace;
  };
  player.hooks.bookLibraries = [weak] {
    auto settings = weak.lock();
    return settings ? bookLibrariesOf(*settings) : books::LibraryIds{};
  };
  player.hooks.isBook = [weak](const kz::Track& track) {
    auto settings = weak.lock();
    return books::isBookTrack(track, settings ? bookLibrariesOf(*settings) : books::LibraryIds{});
  };
  co_return;
}

base::Task<> startRestore(std::shared_ptr<StartContext> context) {
  if (!context->appState) co_return;
  std::weak_ptr<StartContext> weak = context;
  auto once = std::make_shared<bool>(false);
  // The library shell brings the saved queue back before it reports itself ready; the book comes over it.
  auto check = [weak, once] {
    auto held = weak.lock();
    if (!held || *once || !held->appState->shellReady()) return;
    auto library = held->appState->library();
    if (!library) return;
    *once = true;
    base::spawn(restoreBook(held, std::move(library)));
  };
  context->subscriptions.push_back(context->appState->listen(check));
  check();
  co_return;
}

}  // namespace start
