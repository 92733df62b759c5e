// Text fields as a desktop user expects them: typing and input methods (dead keys, composed text), selection by
// pointer and keys, word motion, the clipboard, undo and redo, obscured and multi-line forms; and the controller
// that holds a field's text and selection for the view that owns it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/signal.hpp"
#include "view/color.hpp"
#include "view/core.hpp"
#include "view/text.hpp"

namespace view {

/// A field's text, caret and selection (byte offsets at character boundaries), with its undo history.
class TextController : public base::ChangeNotifier {
 public:
  explicit TextController(std::string text = {});

  const std::string& text() const { return text_; }
  /// Replaces the whole text (the caret goes to its end); it can be undone.
  void setText(std::string text);
  int caret() const { return caret_; }
  int anchor() const { return anchor_; }
  bool hasSelection() const { return caret_ != anchor_; }
  int selectionStart() const { return std::min(caret_, anchor_); }
  int selectionEnd() const { return std::max(caret_, anchor_); }
  std::string selectedText() const;

  /// Moves the caret; with `extend` the anchor stays, selecting what lies between.
  void moveTo(int index, bool extend = false);
  void select(int anchor, int caret);
  void selectAll() { select(0, static_cast<int>(text_.size())); }
  /// Inserts at the caret, replacing the selection.
  void insert(const std::string& text);
  /// Deletes the selection, else the character (or word) before or after the caret.
  void deleteBackward(bool word = false);
  void deleteForward(bool word = false);
  /// The next caret position one character (or word) to the left or right.
  int stepLeft(int from, bool word) const;
  int stepRight(int from, bool word) const;
  /// The word around an index (for double clicks).
  std::pair<int, int> wordAt(int index) const;

  bool undo();
  bool redo();

  /// Text an input method is composing at the caret (shown, not yet part of the text).
  const std::string& composing() const { return composing_; }
  void setComposing(std::string text, int cursor);
  int composingCursor() const { return composingCursor_; }

 private:
  struct Snapshot {
    std::string text;
    int caret;
    int anchor;
  };
  void remember(bool typing);
  bool step(std::vector<Snapshot>& from, std::vector<Snapshot>& to);
  void changed() { notifyListeners(); }

  std::string text_;
  int caret_ = 0;
  int anchor_ = 0;
  std::vector<Snapshot> undo_;
  std::vector<Snapshot> redo_;
  bool typing_ = false;
  base::TimePoint lastTyped_{};
  std::string composing_;
  int composingCursor_ = 0;
};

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
