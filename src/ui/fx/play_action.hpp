// What a play control in the kit asks for, and the service above the kit that carries it out (the play actions of
// the library screens provide one), so that kit views can offer Play and Shuffle without knowing the player.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "shell/play_action.hpp"
#include "view/core.hpp"

namespace fx {

using shell::PlayAction;
using shell::TrackLoader;

/// Runs play actions for the views below it (provided with ProvideService<PlayRunner>).
class PlayRunner {
 public:
  virtual ~PlayRunner() = default;
  /// Loads the tracks and acts on them; `label` names what is played, `thumb` is its artwork key, and the
  /// `picked` ids are never left out as turned off. Reports what happened (or went wrong) to the user itself.
  virtual void run(view::Context& context, PlayAction action, TrackLoader load, std::string label,
                   std::optional<std::string> thumb, std::set<std::string> picked) = 0;
};

}  // namespace fx
