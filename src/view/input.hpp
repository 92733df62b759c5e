// Views that take pointer input: taps and the other gestures that compete for one press, hover, mouse regions
// with cursors, and views that keep the pointer from what lies below.
#pragma once

#include <functional>
#include <optional>

#include "view/core.hpp"
#include "view/events.hpp"

namespace view {

/// Gestures on a child. Taps count anywhere in its box (also over transparent parts). Of the recognisers given,
/// exactly one wins each press: a drag once the pointer moves past the slop, a long press after 500 ms, else
/// a tap (or a double tap: with `onDoubleTap`, a single tap waits until a second one can no longer come, unless
/// the view names its item with `doubleTapKey`). Two taps make a double tap within the desktop's double-click time.
struct Gestures {
  Action onTap;
  Action onDoubleTap;
  /// The item the view shows (a queue entry's id): a tap runs `onTap` at once, and a second tap on the same item
  /// soon after runs `onDoubleTap` in its place, as the next step (a row selected by one click and played by two).
  /// The window keeps the pair, so a row rebuilt between the clicks still counts the second one.
  std::string doubleTapKey;
  /// With the press's position in window coordinates.
  std::function<void(Point)> onLongPress;
  std::function<void(Point)> onSecondaryTap;
  std::function<void(Point)> onDragStart;
  /// With the movement since the last update and the position, both in window coordinates.
  std::function<void(Point delta, Point position)> onDragUpdate;
  Action onDragEnd;
  /// Also with the press position, for views that act on the press itself (not on its release).
  std::function<void(Point)> onPress;
  std::optional<Cursor> cursor;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// A tap on the child; the click cursor while `onTap` is set.
struct Tap {
  Action onTap;
  View child;
  View build(Context&) const;
};

/// A view rebuilt with whether the mouse is over it.
struct Hover {
  std::function<View(Context&, bool hovered)> builder;
  std::optional<Cursor> cursor;
  std::unique_ptr<Element> createElement() const;
};

/// Reports the mouse entering, moving over and leaving the child, and sets the cursor over it.
struct MouseRegion {
  Action onEnter;
  Action onExit;
  /// With the position in the child's coordinates.
  std::function<void(Point)> onHover;
  std::optional<Cursor> cursor;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// Raw pointer events over the child, in its coordinates; return true from onScroll to consume the scroll.
struct PointerListener {
  std::function<void(const PointerEvent&, Point)> onEvent;
  std::function<bool(const PointerEvent&, Point)> onScroll;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// Keeps the pointer from the child (`ignore`: it passes to what lies below) or stops it here (`absorb`).
/// With `onPress`, a press on the barrier runs it (closing a menu); with `passOn` the press then goes on to what
/// lies below, as if the barrier were not there (and so do hover and the wheel). With `passOnly`, only presses of
/// that button go on: a right-click reaches the row under the barrier and opens its menu, while a left click only
/// runs `onPress`, and hover and the wheel stop at the barrier.
struct Barrier {
  bool ignore = false;
  bool absorb = false;
  Action onPress;
  bool passOn = false;
  std::optional<Button> passOnly;
  /// Like `onPress`, with the button that pressed (a secondary press may close at once what a primary one fades).
  std::function<void(Button)> onPressWith;
  View child;
  std::unique_ptr<Element> createElement() const;
};

}  // namespace view
