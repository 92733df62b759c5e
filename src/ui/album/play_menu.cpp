/*
 * Connects the album's controls to the shell's play actions and the shared menu entries. A Player
 * looks its view up anew on every call and lends the shell that view's context, while playEntries
 * unpacks a PlaySet for the menu.
 */
#include "ui/album/play_menu.hpp"

#include "shell/play_actions.hpp"
#include "ui/fx/play_entries.hpp"

namespace ui::album {

using fx::PlayAction;

void Player::startRadio(const kz::RadioSeed& seed) const {
  auto state = owner.lock();
  if (!state || !state->mounted()) return;
  shell::startRadioFrom(state->context(), seed);
}

void Player::run(PlayAction action, const PlaySet& set) const {
  auto state = owner.lock();
  // A state can outlive its place on screen while something still holds it, so the lock alone is
  // not enough.
  if (!state || !state->mounted()) return;
  shell::runFrom(state->context(), action, set.load, set.label, {.picked = set.picked, .thumb = set.thumb});
}

std::vector<fx::FxMenuEntry> playEntries(view::Context& context, const PlaySet& set,
                                         const std::vector<PlayAction>& actions, std::vector<fx::FxMenuEntry> extra,
                                         std::vector<fx::FxMenuEntry> tail) {
  // The loader is handed on here without being called.
  return fx::playEntries(context, set.label, set.load,
                         {.actions = actions,
                          .extra = std::move(extra),
                          .tail = std::move(tail),
                          .picked = set.picked,
                          .thumb = set.thumb});
}

}  // namespace ui::album
