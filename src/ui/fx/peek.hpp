// The artwork peek: resting the pointer on a small cover opens a 232 px card beside it with the artwork at full
// size and a small arrow pointing at the cover. Once one card has shown, moving along a column of covers switches
// cards almost at once.
#pragma once

#include <optional>
#include <string>

#include "view/canvas.hpp"
#include "view/core.hpp"

namespace fx {

/// Wraps `child` (a track row's cover) and opens the peek while the pointer rests on it. Any press in the window
/// closes the card, as does the pointer leaving the child.
struct ArtPeek {
  std::optional<std::string> uri;
  view::View child;
  std::shared_ptr<view::StateBase> createState() const;

  static constexpr double kCard = 232;
  static constexpr base::Duration kDelay{300};
  /// The delay when a card closed less than kQuick ago.
  static constexpr base::Duration kSoon{40};
  static constexpr base::Duration kQuick{400};
  static constexpr base::Duration kFadeIn{120};
};

enum class ArrowDirection { up, right, down, left };

/// Where a peek card goes for a cover at `cover` in a window of `window` size.
struct PeekPlace {
  view::Point card;
  /// The card is left of the cover (its arrow points right).
  bool left = false;
  /// The arrow's centre, from the card's top.
  double arrowCentre = 0;
};
PeekPlace placePeek(const view::Rect& cover, view::Size window);

/// The small triangle of a card pointing at what it belongs to; its base lies on the side opposite its tip.
struct PeekArrow {
  ArrowDirection direction = ArrowDirection::left;
  view::Color fill;
  view::Color outline;
  view::View build(view::Context& context) const;
  /// 18 × 10 pointing up or down, 10 × 18 pointing sideways.
  static view::Size sizeFor(ArrowDirection direction);
};

void paintPeekArrow(view::Canvas& canvas, view::Size box, ArrowDirection direction, view::Color fill,
                    view::Color outline);

}  // namespace fx
