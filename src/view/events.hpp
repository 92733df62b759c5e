// Pointer and key events as the view layer receives them from a window (or from the test driver).
#pragma once

#include <string>
#include <vector>

#include "base/clock.hpp"
#include "view/geometry.hpp"

namespace view {

class Element;

/// What happened to a pointer. Moves come with and without a button held; `leave` means it left the window.
enum class PointerKind { down, move, up, cancel, scroll, leave };

/// Buttons as the desktop numbers them.
enum class Button { none = 0, primary = 1, middle = 2, secondary = 3 };

struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool super = false;
  bool any() const { return shift || control || alt || super; }
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct PointerEvent {
  PointerKind kind = PointerKind::move;
  /// In window coordinates (logical pixels).
  Point position;
  Button button = Button::none;
  /// Buttons held during a move.
  bool pressed = false;
  Modifiers modifiers;
  /// Scrolling in logical pixels; `precise` for a touchpad's smooth scrolling, else wheel steps turned to pixels.
  double scrollX = 0;
  double scrollY = 0;
  bool precise = false;
  /// The touchpad's fingers lifted: a precise scroll has ended (and may fling on). Carries no distance.
  bool scrollEnd = false;
  /// Whether the event comes from a mouse (and not a touch screen), for hover and cursors.
  bool mouse = true;
};

enum class KeyAction { down, repeat, up };

/// A key event. `key` is the key's name as the desktop names it: "Escape", "Return", "KP_Enter", "KP_1", "space",
/// "Tab", "ISO_Left_Tab", "Left", "Up", "Home", "End", "Page_Up", "Page_Down", "BackSpace", "Delete", "F1"…; a
/// letter is its lower-case character ("a"), other printable keys off the keypad their character ("1", "/").
/// `text` is what the key types (empty for keys that type nothing).
struct KeyEvent {
  KeyAction action = KeyAction::down;
  std::string key;
  std::string text;
  Modifiers modifiers;
};

/// Text from an input method: `commit` is final text to insert; `preedit` is text being composed (shown
/// underlined at the caret, replaced by the next event), with the caret at byte `preeditCursor` within it.
struct TextInputEvent {
  std::string commit;
  std::string preedit;
  int preeditCursor = 0;
};

/// Something dropped on the window from outside: files (as URIs) or text.
struct DropEvent {
  Point position;
  std::vector<std::string> uris;
  std::string text;
};

/// The mouse cursors views can ask for.
enum class Cursor {
  basic,
  click,
  text,
  grab,
  grabbing,
  resizeColumn,
  resizeRow,
  move,
  forbidden,
  wait,
  none,
  // The edges and corners of a window, for resizing it.
  resizeTop,
  resizeBottom,
  resizeLeft,
  resizeRight,
  resizeTopLeft,
  resizeTopRight,
  resizeBottomLeft,
  resizeBottomRight,
};

/// The elements under a point, deepest first, each with the point in its own coordinates.
class HitTest {
 public:
  HitTest() = default;
  /// The elements under a press of `button` (none for hover, the wheel and drops): some let one button through.
  explicit HitTest(Button button) : button_(button) {}
  Button button() const { return button_; }
  struct Entry {
    Element* element;
    Point local;
  };
  void add(Element* element, Point local) { entries_.push_back({element, local}); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  Button button_ = Button::none;
  std::vector<Entry> entries_;
};

}  // namespace view
