// The source-id moves and the small stores: kept per source under ids that may have changed, so the moves run
// before any store or source reads them; then the stores the screens share are made once and joined to the
// services that use them.
#include <filesystem>

#include "base/files.hpp"
#include "base/log.hpp"
#include "start/start_stages.hpp"
#include "state/source_moves.hpp"

namespace start {

namespace {

/// Where the own artist backgrounds live: one folder per source under "artwork/backgrounds".
std::filesystem::path backgroundsFolder() { return base::dataDir() / "artwork" / "backgrounds"; }

base::Task<> followArtist(std::weak_ptr<StartContext> weak, std::string oldId, std::string newId) {
  auto context = weak.lock();
  if (!context || !context->artistBackgrounds || !context->combined) co_return;
  try {
    co_await context->artistBackgrounds->move(oldId, newId, context->combined);
  } catch (const std::exception& failure) {
    base::log("the background of {} could not follow it to {}: {}", oldId, newId, failure.what());
  }
}

}  // namespace

base::Task<> moveSourceIds(std::shared_ptr<StartContext> context) {
  try {
    auto moves = co_await state::settleSubsonicIds(context->settings);
    auto secrets = context->secrets;
    auto own = co_await state::settleKzServerIds(context->settings,
                                                 [secrets](std::string key) { return secrets->read(std::move(key)); });
    moves.insert(moves.end(), own.begin(), own.end());
    co_await state::moveSources(std::move(moves), context->settings, base::dataDir());
  } catch (const std::exception& failure) {
    // The ids stay as they were for this run; an interrupted move repeats at the next start.
    base::log("the source ids could not be moved: {}", failure.what());
    if (context->telemetry) context->telemetry->reportOnce("source-moves", failure.what());
  }
}

base::Task<> startSmallStores(std::shared_ptr<StartContext> context) {
  const auto& preferences = context->preferences;
  context->playlists = base::make<state::PlaylistsStore>(preferences);
  context->libraryFilter = base::make<state::LibraryFilter>(preferences);
  context->ratings = base::make<state::RatingsStore>();
  context->savedRadios = base::make<state::SavedRadios>(preferences);
  context->smartPlaylists = base::make<state::SmartPlaylists>(preferences);
  context->turnedOff = base::make<state::TurnedOff>(preferences);
  context->artistSplits = base::make<state::ArtistSplits>(preferences);
  context->artistBackgrounds = base::make<state::ArtistBackgrounds>(backgroundsFolder());

  std::weak_ptr<state::AppSettings> settings = context->settings;
  context->smartPlaylists->setBookLibraries([settings] {
    std::set<std::string> out;
    if (auto held = settings.lock())
      for (const auto& id : held->bookLibraries()) out.insert(id);
    return out;
  });

  auto player = context->player;
  if (!player) co_return;
  std::weak_ptr<playback::PlayerService> weakPlayer = player;
  std::weak_ptr<state::LibraryFilter> filter = context->libraryFilter;
  context->subscriptions.push_back(context->libraryFilter->listen([weakPlayer, filter] {
    auto held = weakPlayer.lock();
    auto chosen = filter.lock();
    if (held && chosen) base::spawn(held->keepToLibraries(chosen->selection()));
  }));

  std::weak_ptr<state::TurnedOff> off = context->turnedOff;
  context->turnedOff->onTurnedOff = [weakPlayer](playback::TurnedOffItems items) {
    if (auto held = weakPlayer.lock()) base::spawn(held->removeTurnedOff(std::move(items)));
  };
  player->hooks.isLeftOut = [off](const kz::Track& track, const std::set<std::string>& picked) {
    auto held = off.lock();
    return held && held->leavesOut(track, picked);
  };
  player->hooks.creditedOff = [off](const kz::Track& track, const playback::TurnedOffItems& only) {
    auto held = off.lock();
    return held && held->creditedTo(track, only);
  };

  // Saved radios take their covers from what they played.
  std::weak_ptr<state::SavedRadios> radios = context->savedRadios;
  context->subscriptions.push_back(player->listen([weakPlayer, radios] {
    auto held = weakPlayer.lock();
    auto kept = radios.lock();
    if (!held || !kept) return;
    std::vector<std::pair<std::optional<std::string>, kz::Track>> entries;
    for (const auto& entry : held->entries()) entries.emplace_back(entry.from, entry.track);
    kept->takeCovers(entries);
  }));
}

void joinStoresToLibrary(const std::shared_ptr<StartContext>& context) {
  if (!context->combined) return;
  std::weak_ptr<StartContext> weak = context;
  // An artist whose id changed is followed by its turned-off mark, its split and its background.
  context->combined->setOnArtistMoved([weak](std::string oldId, std::string newId, std::string newName, bool known) {
    auto held = weak.lock();
    if (!held) return;
    if (held->turnedOff) held->turnedOff->moveArtist(oldId, newId, newName, known);
    if (held->artistSplits) held->artistSplits->moveArtist(oldId, newId, newName);
    base::spawn(followArtist(weak, oldId, newId));
  });
  // A smart playlist whose create the last run did not live to finish gets its rules once its source's playlists
  // are read.
  if (context->playlists && context->smartPlaylists)
    context->subscriptions.push_back(context->playlists->listen([weak] {
      auto held = weak.lock();
      if (held && held->combined && held->playlists->loaded())
        base::spawn(held->smartPlaylists->finishCreates(held->combined, held->playlists));
    }));
  // The turned-off items are kept per source: they are read again whenever the set of sources changes.
  if (!context->appState || !context->turnedOff) return;
  auto sourcesSeen = std::make_shared<std::map<std::string, std::string>>();
  auto rebind = [weak, sourcesSeen] {
    auto held = weak.lock();
    if (!held || !held->turnedOff || !held->combined) return;
    std::map<std::string, std::string> now;
    for (const auto& [tag, sourceId] : held->combined->sourceIds()) now[tag] = sourceId;
    if (now == *sourcesSeen) return;
    *sourcesSeen = now;
    held->turnedOff->useSources(std::move(now));
  };
  rebind();
  context->subscriptions.push_back(context->appState->listen(rebind));
}

}  // namespace start
