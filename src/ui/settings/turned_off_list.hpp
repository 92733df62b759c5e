// The list of every artist, album and track the user turned off in the library, each with a button that turns it
// on again. The list is the turned-off store's; the panel keeps nothing and rebuilds when the store changes.
#pragma once

#include <vector>

#include "state/turned_off.hpp"
#include "view/core.hpp"

namespace settings {

struct TurnedOffPanel {
  view::View build(view::Context& context) const;
};

/// Artists, then albums, then tracks; by name within a kind, without regard to case.
std::vector<state::OffItem> inListOrder(std::vector<state::OffItem> items);

}  // namespace settings
