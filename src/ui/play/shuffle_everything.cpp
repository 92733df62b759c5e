#include "ui/play/shuffle_everything.hpp"

#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "ui/fx/toast_hosts.hpp"

namespace ui::play {

base::Task<> shuffleEverything(std::shared_ptr<playback::PlayerService> player,
                               std::shared_ptr<core::CombinedBackend> library, kz::LibraryFilter libraries,
                               std::weak_ptr<view::ToastsState> toasts) {
  if (!co_await player->playEverything(std::move(library), std::move(libraries))) fx::showToast(toasts, kNothingToPlay);
}

base::Task<> playPause(std::shared_ptr<playback::PlayerService> player, std::shared_ptr<core::CombinedBackend> library,
                       std::function<kz::LibraryFilter()> libraries, std::weak_ptr<view::ToastsState> toasts) {
  if (!co_await player->playPause(std::move(library), std::move(libraries))) fx::showToast(toasts, kNothingToPlay);
}

}  // namespace ui::play
