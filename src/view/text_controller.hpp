// A text field's model: its text, caret, selection and the text an input method composes, with undo and redo and
// the caret's steps by character and by word. Byte offsets throughout, always at character boundaries.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/signal.hpp"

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

}  // namespace view
