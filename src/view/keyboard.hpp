// Keyboard views: focusable controls (with a focus ring only when the focus came from the keyboard), key handlers
// that run early, bubble from the focus, or act globally, and focus scopes that keep Tab within them while they are
// open.
#pragma once

#include <functional>

#include "view/core.hpp"
#include "view/events.hpp"

namespace view {

/// A view that can hold the focus. A press on it focuses it (without a ring); Tab reaches it in tree order.
struct Focusable {
  /// Keys while it (or a view below) has the focus; return true when handled.
  std::function<bool(const KeyEvent&)> onKey;
  /// Built with whether it has the focus and whether its focus ring should show.
  std::function<View(Context&, bool focused, bool ring)> builder;
  std::function<void(bool focused)> onFocusChange;
  bool autofocus = false;
  /// False takes it out of the Tab order and refuses focus (a disabled control).
  bool enabled = true;
  /// False leaves it out of the Tab order while it still takes the focus when pressed or asked (a panel whose
  /// controls are the Tab stops, but which takes the keys when clicked).
  bool tabStop = true;
  /// One of the stops of the nearest enclosing TabGroup (a row of a list, a cell of a header).
  bool grouped = false;
  /// The member Tab enters its group at (the selected row, the sorted column); else the group's first.
  bool groupEntry = false;
  std::unique_ptr<Element> createElement() const;
};

/// Makes the grouped Focusables below one Tab stop: Tab enters at the entry member (else the first), and leaves
/// from any member to what comes after (or before) the group. `arrows` moves among the members with the arrows of
/// that axis and goes to the first and last with Home and End; a group that moves by its own keys leaves it none.
struct TabGroup {
  enum class Arrows { none, horizontal, vertical };
  Arrows arrows = Arrows::none;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// True for a TabGroup's element.
bool isTabGroup(const Element& element);

enum class KeyPhase {
  /// Before the focused view (an open menu sees keys before the page below it); the newest first.
  early,
  /// When the focus is inside the child, after the views between the focus and this one.
  bubbling,
  /// When neither the focus nor an early handler took the key (the shell's shortcuts); the newest first.
  global,
};

struct KeyHandler {
  std::function<bool(const KeyEvent&)> onKey;
  KeyPhase phase = KeyPhase::bubbling;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// What holds Tab while it is open (a dialog, a popover): Tab and Shift+Tab move among the focusable views within
/// it, wrapping around, and a focus outside it moves into it. The last scope on stage (the one on top) holds Tab;
/// with none, Tab runs through the whole window in tree order.
struct FocusScope {
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// While `exclude`, nothing below can hold the focus or be reached with Tab (a control shown as unavailable);
/// a focus inside is dropped.
struct ExcludeFocus {
  bool exclude = true;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// True for an ExcludeFocus that keeps the focus out of its subtree.
bool excludesFocus(const Element& element);

/// True for Return, the keypad's Enter and Space pressed without modifiers (the keys that press a button).
bool isActivation(const KeyEvent& event);

}  // namespace view
