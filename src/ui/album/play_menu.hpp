// What the album's controls play and the menus they offer: one set of tracks (a loader, its label, artwork and
// the ids picked explicitly) and the menu entries of the play actions for it. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kz_core/radio_seed.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/play_action.hpp"
#include "view/core.hpp"

namespace ui::album {

struct PlaySet {
  fx::TrackLoader load;
  std::string label;
  std::optional<std::string> thumb;
  std::set<std::string> picked;
};

/// Plays through the view of `owner` while it is shown; once it has gone, nothing happens. Menus outlive the view
/// that opened them, so they hold this rather than the view.
struct Player {
  std::weak_ptr<view::StateBase> owner;
  /// Runs one play action on the set; failures are told to the user.
  void run(fx::PlayAction action, const PlaySet& set) const;
  /// Starts an endless radio from the seed.
  void startRadio(const kz::RadioSeed& seed) const;
};

/// The menu entries of the play actions in `actions` for the set, built for the view of `context`, then `extra` and
/// `tail`, each group after a divider.
std::vector<fx::FxMenuEntry> playEntries(view::Context& context, const PlaySet& set,
                                         const std::vector<fx::PlayAction>& actions,
                                         std::vector<fx::FxMenuEntry> extra = {},
                                         std::vector<fx::FxMenuEntry> tail = {});

}  // namespace ui::album
