// The play entries at the top of every item menu (Play, Shuffle, Start radio, Play next, Add to queue, Add to
// playlist) laid out in their groups with the caller's further entries. Building a menu loads nothing: the loader
// runs when an entry is chosen. Entries take the services of the view they were built for at once, so they act
// even after that view has gone. UI thread only.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kz_core/radio_seed.hpp"
#include "kz_core/track.hpp"
#include "shell/play_action.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace fx {

struct PlayEntryOptions {
  /// The actions offered, always shown in their fixed order.
  std::vector<shell::PlayAction> actions{shell::kPlayActions.begin(), shell::kPlayActions.end()};
  /// A middle group and a last group, each after a divider.
  std::vector<FxMenuEntry> extra;
  std::vector<FxMenuEntry> tail;
  /// Runs in place of an action (its label and icon stay).
  std::map<shell::PlayAction, view::Action> instead;
  /// Ids never left out as turned off.
  std::set<std::string> picked;
  /// Adds "Start radio" from this seed.
  std::optional<kz::RadioSeed> radio;
  std::string radioShortcut;
  /// Replaces an action's key hint; an empty text removes it.
  std::map<shell::PlayAction, std::string> shortcutFor;
  std::optional<std::string> thumb;
};

/// The icon of each play action.
const FxIconData& playActionIcon(shell::PlayAction action);

/// Play and Shuffle, Start radio; then Play next, Add to queue and Add to playlist; then `extra` and `tail`. A
/// divider parts the first two groups only when both have entries.
std::vector<FxMenuEntry> playEntries(view::Context& context, std::string label, shell::TrackLoader load,
                                     PlayEntryOptions options = {});

/// "Start radio" from the seed.
FxMenuEntry radioEntry(view::Context& context, kz::RadioSeed seed, std::optional<kz::Track> first = std::nullopt,
                       std::string shortcut = {});

}  // namespace fx
