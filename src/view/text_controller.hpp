// A text field's model: its text, caret, selection and the text an input method composes, with undo and redo and
// the caret's steps by character and by word. Byte offsets throughout, always at the boundaries of what a reader
// sees as one character (a letter with its accents, an emoji with its modifiers, a flag, a Hangul syllable made of
// jamo), which the caret never enters.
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

  /// Moves the caret (to the character boundary at or before `index`); with `extend` the anchor stays, selecting
  /// what lies between.
  void moveTo(int index, bool extend = false);
  void select(int anchor, int caret);
  void selectAll() { select(0, static_cast<int>(text_.size())); }
  /// Inserts at the caret, replacing the selection.
  void insert(const std::string& text);
  /// Replaces the characters between two byte offsets, which need not be the caret's stops (assistive technology
  /// edits single characters, such as an accent after its letter); the caret goes after what was put in.
  void replace(int from, int to, const std::string& text);
  /// Deletes the selection, else the character (or word) before or after the caret.
  void deleteBackward(bool word = false);
  void deleteForward(bool word = false);
  /// The caret position one character back or forward in the text's order, or at the start of the word before it
  /// and the end of the word after it.
  int stepBack(int from, bool word) const;
  int stepForward(int from, bool word) const;
  /// The word around an index (for double clicks), else the character there.
  std::pair<int, int> wordAt(int index) const;
  /// True at a boundary between characters as a reader sees them, where the caret may stand.
  bool isCaretStop(int index) const;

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
  /// Keeps the text (after it was replaced) and tells the listeners.
  void textChanged() {
    breaks_.clear();
    changed();
  }
  /// What stands at each byte offset of the text (kStop, kWordStart, kWordEnd), worked out when first asked for.
  const std::vector<unsigned char>& breaks() const;
  int snap(int index) const;

  std::string text_;
  int caret_ = 0;
  int anchor_ = 0;
  std::vector<Snapshot> undo_;
  std::vector<Snapshot> redo_;
  bool typing_ = false;
  base::TimePoint lastTyped_{};
  std::string composing_;
  int composingCursor_ = 0;
  mutable std::vector<unsigned char> breaks_;
};

}  // namespace view
