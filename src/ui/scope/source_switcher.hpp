// The first item of the sidebar: a box that says which sources and libraries the library view covers, warns when
// a server in view is offline, spins while a folder scan or an artists pass runs, and opens the source menu. Resting
// the pointer on it for half a second shows a card listing the libraries in view.
#pragma once

#include <memory>

#include "view/core.hpp"

namespace ui::scope {

/// The hover card's wait, width and the most libraries it lists.
inline constexpr base::Duration kCardDelay{500};
inline constexpr double kCardWidth = 208;
inline constexpr std::size_t kCardRows = 10;

/// Where the hover card goes: right of the rail when narrow, else below the trigger (above it when there is no
/// room), never closer than 8 px to the overlay's edges.
view::Point placeHoverCard(view::Rect trigger, view::Size overlay, view::Size card, bool narrow);

struct SourceSwitcher {
  /// The collapsed sidebar's 40 px form with a single mark.
  bool narrow = false;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::scope
