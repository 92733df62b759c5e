#include "ui/album/play_menu.hpp"

#include <algorithm>
#include <array>

#include "app/app_state.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "state/library_filter.hpp"
#include "state/notices.hpp"
#include "ui/browse/play.hpp"
#include "ui/fx/icon.hpp"

namespace ui::album {

using fx::PlayAction;

namespace {

struct ActionLook {
  PlayAction action;
  const char* label;
  const char* shortcut;
  const char* icon;
};

constexpr std::array kFirst = {ActionLook{PlayAction::play, "Play", "↵", "play"},
                               ActionLook{PlayAction::shuffle, "Shuffle", "", "shuffle"}};
constexpr std::array kSecond = {ActionLook{PlayAction::playNext, "Play next", "Alt ↵", "list-start"},
                                ActionLook{PlayAction::addToQueue, "Add to queue", "⇧↵", "list-end"}};

base::Task<> radio(std::shared_ptr<playback::PlayerService> player, std::shared_ptr<core::CombinedBackend> library,
                   std::shared_ptr<state::Notices> notices, kz::RadioSeed seed, kz::LibraryFilter libraries) {
  const std::string name = seed.title + " radio";
  try {
    if (notices) notices->say("Starting " + name + "\u2026");
    const bool played = co_await player->playRadio(library, seed, std::nullopt, name, std::move(libraries));
    if (!played && notices) notices->say("Found nothing to play for " + name);
  } catch (const std::exception& e) {
    if (notices) notices->say("Could not start the radio: " + std::string(e.what()));
  }
}

}  // namespace

void Player::startRadio(const kz::RadioSeed& seed) const {
  auto state = owner.lock();
  if (!state || !state->mounted()) return;
  auto& context = state->context();
  auto player = context.service<playback::PlayerService>();
  auto appState = context.service<app::AppState>();
  if (!player || !appState || !appState->library()) return;
  auto filter = context.service<state::LibraryFilter>();
  base::spawn(radio(player, appState->library(), context.service<state::Notices>(), seed,
                    filter ? filter->selection() : kz::LibraryFilter()));
}

void Player::run(PlayAction action, const PlaySet& set) const {
  auto state = owner.lock();
  if (!state || !state->mounted()) return;
  browse::runPlay(state->context(), action, set.load, set.label, set.thumb, set.picked);
}

std::vector<fx::FxMenuEntry> playEntries(const Player& player, const PlaySet& set,
                                         const std::vector<PlayAction>& actions, std::vector<fx::FxMenuEntry> extra,
                                         std::vector<fx::FxMenuEntry> tail) {
  const auto offered = [&](PlayAction a) { return std::find(actions.begin(), actions.end(), a) != actions.end(); };
  const auto entryOf = [&](const ActionLook& look) {
    return fx::FxMenuEntry{.label = look.label,
                           .icon = fx::namedIcon(look.icon),
                           .shortcut = look.shortcut,
                           .onTap = [player, action = look.action, set] { player.run(action, set); }};
  };
  std::vector<fx::FxMenuEntry> first, second, out;
  for (const auto& look : kFirst)
    if (offered(look.action)) first.push_back(entryOf(look));
  for (const auto& look : kSecond)
    if (offered(look.action)) second.push_back(entryOf(look));
  out = first;
  if (!first.empty() && !second.empty()) out.push_back(fx::kMenuDivider);
  out.insert(out.end(), second.begin(), second.end());
  if (!extra.empty()) {
    out.push_back(fx::kMenuDivider);
    out.insert(out.end(), extra.begin(), extra.end());
  }
  if (!tail.empty()) {
    out.push_back(fx::kMenuDivider);
    out.insert(out.end(), tail.begin(), tail.end());
  }
  return out;
}

}  // namespace ui::album
