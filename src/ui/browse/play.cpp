#include "ui/browse/play.hpp"

#include "app/app_state.hpp"
#include "base/log.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "state/notices.hpp"
#include "state/turned_off.hpp"
#include "ui/browse/card_grid.hpp"

namespace ui::browse {

namespace {

base::Task<> playStraight(std::shared_ptr<playback::PlayerService> player,
                          std::shared_ptr<core::CombinedBackend> library, std::shared_ptr<state::Notices> notices,
                          fx::PlayAction action, fx::TrackLoader load, std::string label,
                          std::optional<std::string> thumb, std::set<std::string> picked) {
  try {
    auto tracks = (co_await load()).toVector();
    if (tracks.empty()) {
      if (notices) notices->say("Nothing to play in " + label);
      co_return;
    }
    if (action == fx::PlayAction::playNext) {
      co_await player->playNext(library, std::move(tracks), std::move(picked));
    } else if (action == fx::PlayAction::addToQueue) {
      co_await player->addToQueue(library, std::move(tracks), std::move(picked));
    } else {
      co_await player->playContext(library, std::move(tracks), label, std::move(picked),
                                   {.shuffled = action == fx::PlayAction::shuffle, .thumb = thumb});
    }
  } catch (const std::exception& e) {
    base::log("browse: could not play {}: {}", label, e.what());
    if (notices) notices->say("Could not play: " + std::string(e.what()));
  }
}

}  // namespace

void runPlay(view::Context& context, fx::PlayAction action, fx::TrackLoader load, std::string label,
             std::optional<std::string> thumb, std::set<std::string> picked) {
  if (auto runner = context.service<fx::PlayRunner>()) {
    runner->run(context, action, std::move(load), std::move(label), std::move(thumb), std::move(picked));
    return;
  }
  auto player = context.service<playback::PlayerService>();
  auto appState = context.service<app::AppState>();
  if (!player || !appState || !appState->library()) return;
  base::spawn(playStraight(player, appState->library(), context.service<state::Notices>(), action, std::move(load),
                           std::move(label), std::move(thumb), std::move(picked)));
}

void playAlbum(view::Context& context, const kz::Album& album, fx::PlayAction action) {
  auto appState = context.service<app::AppState>();
  auto library = appState ? appState->library() : nullptr;
  if (!library) return;
  const std::string id = album->id;
  runPlay(
      context, action, [library, id] { return library->tracksForAlbum(id); }, albumTitle(album), album->thumb,
      state::albumPick(album));
}

}  // namespace ui::browse
