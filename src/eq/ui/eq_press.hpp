// The press under every clickable control of the equalizer: hover, the pointer's clicks, keyboard focus with the
// equalizer's focus ring, the activation keys, the tooltip and what assistive technology reads. A control only
// decides what its face looks like in the states the press reports.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "view/core.hpp"
#include "view/events.hpp"

namespace eq::ui {

/// What a key handler made of a key.
enum class KeyResult { handled, ignored };

struct EqPress {
  /// Runs on a primary click and on Enter, the keypad's Enter or Space without modifiers.
  view::Action onTap;
  /// The face, with whether the pointer is over the control (only while it is enabled) and whether it has the
  /// focus.
  std::function<view::View(view::Context&, bool hovered, bool focused)> face;
  /// The corner radius of the control's outline, which the focus ring follows.
  double radius = 8;
  /// The accessible label; when given, the face's own texts are hidden from assistive technology.
  std::optional<std::string> semanticLabel;
  /// Shown above the control after a short hover, and its accessible tooltip.
  std::optional<std::string> tooltip;
  std::optional<bool> selected;
  /// Given: announced as a toggle in this state; else as a button.
  std::optional<bool> toggled;
  /// Asked first about every key while the control has the focus.
  std::function<KeyResult(const view::KeyEvent&)> onKey;
  /// Names the press's focusable element, so that its owner can move the focus to it.
  std::optional<view::Handle<>> focus;
  /// With the pointer's position in window coordinates.
  std::function<void(view::Point)> onSecondaryTap;
  view::Action onDoubleTap;
  /// Whether it takes the focus; when absent, exactly when it has a tap action.
  std::optional<bool> focusable;
  /// Where the ring lies: 1 − inset px outside the outline (−2 for buttons, 0 for lines, fields and sliders).
  double ringInset = -2;
  /// When absent: the pointing hand while enabled, else the plain arrow.
  std::optional<view::Cursor> cursor;
  /// False: the press adds no node for assistive technology; its owner's own node around it speaks for it (a
  /// slider built on the press).
  bool announce = true;

  /// At least one of the tap, double-click and secondary-click actions.
  bool enabled() const { return onTap || onDoubleTap || onSecondaryTap; }
  view::View build(view::Context& context) const;
};

/// `child` with the equalizer's focus ring over it while `shown`: 2 px of violet 1 − `inset` px outside its box,
/// following its corners at `radius`.
view::View withRing(view::View child, bool shown, double radius, double inset);

/// Tells the second of two primary presses within the desktop's double-click time from a first one, for controls
/// that read the pointer themselves (a drag that starts on the press, a double click that resets).
class PressPairs {
 public:
  /// Called on each primary press: true when it completes a pair (the next press starts a new one).
  bool second(view::Context& context);

 private:
  std::optional<base::TimePoint> last_;
};

/// Moves the focus to the control named by `handle` (without a ring); false when it is not in the tree.
bool requestFocus(const view::Handle<>& handle, bool byKeyboard = false);

}  // namespace eq::ui
