/*
 * Holds an editable UTF-8 text with a caret and an anchor, both byte offsets, and the span between
 * them is the selection. Edits first store a snapshot through `remember`, then change the text,
 * collapse the selection and notify. Moves and deletions find their places in a table of caret
 * stops and word edges, built on demand from Pango's analysis and valid only for the text it was
 * built from. Undo and redo pass whole snapshots between two stacks.
 */
#include "view/text_controller.hpp"

#include <algorithm>

#include <glib.h>
#include <pango/pango.h>

namespace view {

namespace {

/// Typing within this long of the last keystroke joins the same undo step.
constexpr base::Duration kUndoJoin{1000};

// What a byte offset of the text is: a place where the caret may stand, the start or the end of a word.
constexpr unsigned char kStop = 1;
constexpr unsigned char kWordStart = 2;
constexpr unsigned char kWordEnd = 4;

// Repairing can lengthen the text, since a bad byte becomes a three-byte replacement character;
// offsets must therefore come from the result, not the input.
std::string validUtf8(std::string text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = fixed;
  g_free(fixed);
  return out;
}

}  // namespace

TextController::TextController(std::string text) : text_(validUtf8(std::move(text))) {
  caret_ = anchor_ = static_cast<int>(text_.size());
}

// Setting an equal text keeps the caret, the selection and the undo history as they are.
void TextController::setText(std::string text) {
  text = validUtf8(std::move(text));
  if (text == text_) return;
  remember(false);
  text_ = std::move(text);
  caret_ = anchor_ = static_cast<int>(text_.size());
  textChanged();
}

// One entry per byte offset plus one for the end, so even an empty text gives one entry and an
// empty table can only mean "not built". Bytes inside a character stay 0: "é" as two bytes gives a
// stop at 0, nothing at 1, a stop at 2.
const std::vector<unsigned char>& TextController::breaks() const {
  if (!breaks_.empty()) return breaks_;
  // The text's own boundaries, as the layout would find them: grapheme clusters (the caret's stops) and words.
  const auto bytes = static_cast<int>(text_.size());
  const auto chars = static_cast<int>(g_utf8_strlen(text_.data(), bytes));
  std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(chars) + 1);
  pango_get_log_attrs(text_.data(), bytes, -1, pango_language_get_default(), attrs.data(), chars + 1);
  breaks_.assign(static_cast<std::size_t>(bytes) + 1, 0);
  const char* s = text_.c_str();
  int at = 0;
  for (const PangoLogAttr& a : attrs) {
    breaks_[static_cast<std::size_t>(at)] = static_cast<unsigned char>(
        (a.is_cursor_position ? kStop : 0) | (a.is_word_start ? kWordStart : 0) | (a.is_word_end ? kWordEnd : 0));
    // Pango reports per character, the table is per byte; the last attribute belongs to the end of
    // the text, where there is nothing left to step over.
    if (at < bytes) at = static_cast<int>(g_utf8_next_char(s + at) - s);
  }
  // The ends always hold the caret.
  breaks_.front() |= kStop;
  breaks_.back() |= kStop;
  return breaks_;
}

bool TextController::isCaretStop(int index) const {
  return index >= 0 && index <= static_cast<int>(text_.size()) && (breaks()[static_cast<std::size_t>(index)] & kStop);
}

// Goes down to the nearest stop: in "e" plus a two-byte combining accent the stops are 0 and 3, so
// 2 becomes 0.
int TextController::snap(int index) const {
  index = std::clamp(index, 0, static_cast<int>(text_.size()));
  while (index > 0 && !isCaretStop(index)) --index;
  return index;
}

std::string TextController::selectedText() const {
  return text_.substr(static_cast<std::size_t>(selectionStart()),
                      static_cast<std::size_t>(selectionEnd() - selectionStart()));
}

void TextController::moveTo(int index, bool extend) {
  index = snap(index);
  // Cleared before the early return, so even a move that goes nowhere ends the run of typing.
  typing_ = false;
  if (index == caret_ && (extend || anchor_ == caret_)) return;
  caret_ = index;
  if (!extend) anchor_ = index;
  changed();
}

void TextController::select(int anchor, int caret) {
  anchor_ = snap(anchor);
  caret_ = snap(caret);
  typing_ = false;
  changed();
}

// Must run before `text_` changes, as it stores the state to return to. The pause counts from the
// last keystroke, not the first: with a limit of 1000, keystrokes at 0, 900 and 1800 form one
// step.
void TextController::remember(bool typing) {
  // Consecutive typing (without a pause) is one undo step; anything else starts a new one.
  const auto now = base::now();
  const bool joins = typing && typing_ && now - lastTyped_ <= kUndoJoin;
  lastTyped_ = now;
  if (!joins) {
    undo_.push_back({text_, caret_, anchor_});
    if (undo_.size() > 200) undo_.erase(undo_.begin());
  }
  typing_ = typing;
  redo_.clear();
}

void TextController::insert(const std::string& text) {
  const std::string clean = validUtf8(text);
  if (clean.empty() && !hasSelection()) return;
  // Up to 4 bytes, the longest UTF-8 character, counts as typing. A space does not, and it also
  // ends the run, so typing "ab c" makes three steps: "ab", the space, "c".
  remember(!hasSelection() && clean.size() <= 4 && clean != " ");
  const int start = selectionStart();
  text_.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(selectionEnd() - start), clean);
  caret_ = anchor_ = start + static_cast<int>(clean.size());
  // The stop check below needs a table of the new text; the old one has the wrong length and
  // offsets.
  breaks_.clear();
  // What was put in may join the character after it (a letter before an accent that stood alone, one half of a
  // flag before the other): the caret goes after the whole.
  if (!isCaretStop(caret_)) {
    // Ends at the latest at the end of the text, which is always a stop.
    int end = caret_;
    while (!isCaretStop(end)) ++end;
    caret_ = anchor_ = end;
  }
  changed();
}

// The range snaps to whole characters, not caret stops, so an accent can be replaced without its
// letter.
void TextController::replace(int from, int to, const std::string& text) {
  const auto atCharacter = [this](int i) {
    i = std::clamp(i, 0, static_cast<int>(text_.size()));
    while (i > 0 && (static_cast<unsigned char>(text_[static_cast<std::size_t>(i)]) & 0xC0) == 0x80) --i;
    return i;
  };
  anchor_ = atCharacter(std::min(from, to));
  caret_ = atCharacter(std::max(from, to));
  typing_ = false;
  if (text.empty() && anchor_ == caret_) {
    moveTo(caret_);
  } else {
    insert(text);
  }
}

void TextController::deleteBackward(bool word) {
  if (!hasSelection()) {
    if (caret_ == 0) return;
    // The range to drop becomes the selection, so one erase serves both cases.
    anchor_ = stepBack(caret_, word);
  }
  remember(false);
  const int start = selectionStart();
  text_.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(selectionEnd() - start));
  caret_ = anchor_ = start;
  textChanged();
}

void TextController::deleteForward(bool word) {
  if (!hasSelection()) {
    if (caret_ >= static_cast<int>(text_.size())) return;
    anchor_ = stepForward(caret_, word);
  }
  remember(false);
  const int start = selectionStart();
  text_.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(selectionEnd() - start));
  caret_ = anchor_ = start;
  textChanged();
}

// Moves at least one byte before testing, so a stop at `from` does not hold it. By word in "ab
// cd", 5 goes to 3 and 3 to 0.
int TextController::stepBack(int from, bool word) const {
  const auto& at = breaks();
  const unsigned char stop = word ? kWordStart : kStop;
  int i = std::clamp(from, 0, static_cast<int>(text_.size()));
  if (i == 0) return 0;
  do --i;
  while (i > 0 && !(at[static_cast<std::size_t>(i)] & stop));
  return i;
}

int TextController::stepForward(int from, bool word) const {
  const auto& at = breaks();
  const int n = static_cast<int>(text_.size());
  const unsigned char stop = word ? kWordEnd : kStop;
  int i = std::clamp(from, 0, n);
  if (i == n) return n;
  do ++i;
  while (i < n && !(at[static_cast<std::size_t>(i)] & stop));
  return i;
}

// In "ab cd", 1 and 2 give {0, 2} and 3 gives {3, 5}. Where one word ends and the next starts at
// the same offset, the one that starts there wins.
std::pair<int, int> TextController::wordAt(int index) const {
  index = snap(index);
  const auto& at = breaks();
  const int n = static_cast<int>(text_.size());
  // The word that holds the index, else the one that ends there, else the character after it.
  int start = -1;
  std::pair<int, int> ending{-1, -1};
  for (int i = 0; i <= n; ++i) {
    const unsigned char here = at[static_cast<std::size_t>(i)];
    // The end is tested before the start because one offset can be both.
    if ((here & kWordEnd) && start >= 0) {
      if (index >= start && index < i) return {start, i};
      if (index == i) ending = {start, i};
      start = -1;
    }
    if (here & kWordStart) {
      if (i > index && ending.first >= 0) break;
      start = i;
    }
  }
  if (ending.first >= 0) return ending;
  return {index, stepForward(index, false)};
}

bool TextController::undo() { return step(undo_, redo_); }
bool TextController::redo() { return step(redo_, undo_); }

// Bypasses `remember`, which would clear the redo stack.
bool TextController::step(std::vector<Snapshot>& from, std::vector<Snapshot>& to) {
  if (from.empty()) return false;
  to.push_back({text_, caret_, anchor_});
  Snapshot s = std::move(from.back());
  from.pop_back();
  text_ = std::move(s.text);
  caret_ = s.caret;
  anchor_ = s.anchor;
  typing_ = false;
  textChanged();
  return true;
}

// Composed text stays apart from `text_`, so it makes no undo step.
void TextController::setComposing(std::string text, int cursor) {
  if (text == composing_ && cursor == composingCursor_) return;
  composing_ = std::move(text);
  composingCursor_ = cursor;
  changed();
}

}  // namespace view
