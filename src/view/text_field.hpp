// Text fields as a desktop user expects them: typing and input methods (dead keys, composed text), selection by
// pointer and keys, word motion, the clipboard, undo and redo, obscured and multi-line forms. What a field shows and
// edits is its controller (text_controller.hpp), which the view that owns the field may hold.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "view/color.hpp"
#include "view/core.hpp"
#include "view/text.hpp"
#include "view/text_controller.hpp"

namespace view {

struct TextField {
  std::shared_ptr<TextController> controller;
  /// Without a controller, the field keeps its own, holding this text (replaced when the text given changes).
  std::string text;
  TextStyle style;
  std::string hint;
  TextStyle hintStyle;
  /// Shows a dot for each character (passwords); copying is refused.
  bool obscured = false;
  /// Return starts a new line; the field grows up to `maxLines` lines (0: no limit).
  bool multiline = false;
  int maxLines = 0;
  Color caretColor = 0xFF7C4DFF;
  Color selectionColor = 0x4D7C4DFF;
  bool enabled = true;
  /// Selectable and copyable but not editable (selectable text).
  bool readOnly = false;
  bool autofocus = false;
  /// What assistive technology calls it.
  std::string label;
  std::function<void(const std::string&)> onChanged;
  std::function<void(const std::string&)> onSubmit;
  /// Sees each key first (a tag field turning ";" into a chip); return true to take it.
  std::function<bool(const KeyEvent&)> onKey;
  std::function<void(bool focused)> onFocusChange;
  /// A press anywhere outside the field (and its TapRegions) while it has the focus; the field keeps the focus
  /// unless the press takes it elsewhere.
  Action onTapOutside;
  std::unique_ptr<Element> createElement() const;
};

/// Presses anywhere in its rectangle count as presses inside the text field of `controller` (a completion list
/// shown for it), so its `onTapOutside` does not hear them.
struct TapRegion {
  std::shared_ptr<TextController> controller;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// Text that can be selected with the pointer or keys and copied, but not edited.
struct SelectableText {
  std::string text;
  TextStyle style;
  bool multiline = true;
  View build(Context&) const;
};

}  // namespace view
