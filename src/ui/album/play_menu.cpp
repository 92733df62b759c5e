#include "ui/album/play_menu.hpp"

#include <algorithm>
#include <array>

#include "shell/play_actions.hpp"
#include "ui/fx/icon.hpp"

namespace ui::album {

using fx::PlayAction;

namespace {

struct ActionLook {
  PlayAction action;
  const char* icon;
};

/// Play and Shuffle first, then what queues the tracks or keeps them, whatever order a page asks for.
constexpr std::array kFirst = {ActionLook{PlayAction::play, "play"}, ActionLook{PlayAction::shuffle, "shuffle"}};
constexpr std::array kSecond = {ActionLook{PlayAction::playNext, "list-start"},
                                ActionLook{PlayAction::addToQueue, "list-end"},
                                ActionLook{PlayAction::addToPlaylist, "list-plus"}};

}  // namespace

void Player::startRadio(const kz::RadioSeed& seed) const {
  auto state = owner.lock();
  if (!state || !state->mounted()) return;
  shell::startRadioFrom(state->context(), seed);
}

void Player::run(PlayAction action, const PlaySet& set) const {
  auto state = owner.lock();
  if (!state || !state->mounted()) return;
  shell::runFrom(state->context(), action, set.load, set.label, {.picked = set.picked, .thumb = set.thumb});
}

std::vector<fx::FxMenuEntry> playEntries(const Player& player, const PlaySet& set,
                                         const std::vector<PlayAction>& actions, std::vector<fx::FxMenuEntry> extra,
                                         std::vector<fx::FxMenuEntry> tail) {
  const auto offered = [&](PlayAction a) { return std::find(actions.begin(), actions.end(), a) != actions.end(); };
  const auto entryOf = [&](const ActionLook& look) {
    return fx::FxMenuEntry{.label = std::string(shell::playActionLabel(look.action)),
                           .icon = fx::namedIcon(look.icon),
                           .shortcut = std::string(shell::playActionShortcut(look.action)),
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
