#include "view/text_controller.hpp"

#include <algorithm>

#include <glib.h>

namespace view {

namespace {

/// Typing within this long of the last keystroke joins the same undo step.
constexpr base::Duration kUndoJoin{1000};

bool isWordChar(gunichar c) { return g_unichar_isalnum(c) || c == '_' || g_unichar_ismark(c); }

gunichar charAt(const std::string& s, int i) {
  return i < static_cast<int>(s.size()) ? g_utf8_get_char(s.c_str() + i) : 0;
}

int nextChar(const std::string& s, int i) {
  if (i >= static_cast<int>(s.size())) return static_cast<int>(s.size());
  return static_cast<int>(g_utf8_next_char(s.c_str() + i) - s.c_str());
}

int prevChar(const std::string& s, int i) {
  if (i <= 0) return 0;
  return static_cast<int>(g_utf8_find_prev_char(s.c_str(), s.c_str() + i) - s.c_str());
}

/// Snaps a byte index to the character boundary at or before it.
int snap(const std::string& s, int i) {
  i = std::clamp(i, 0, static_cast<int>(s.size()));
  while (i > 0 && (static_cast<unsigned char>(s[static_cast<std::size_t>(i)]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

TextController::TextController(std::string text) : text_(std::move(text)) {
  if (!g_utf8_validate(text_.data(), static_cast<gssize>(text_.size()), nullptr)) {
    gchar* fixed = g_utf8_make_valid(text_.data(), static_cast<gssize>(text_.size()));
    text_ = fixed;
    g_free(fixed);
  }
  caret_ = anchor_ = static_cast<int>(text_.size());
}

void TextController::setText(std::string text) {
  if (text == text_) return;
  remember(false);
  text_ = std::move(text);
  caret_ = anchor_ = static_cast<int>(text_.size());
  changed();
}

std::string TextController::selectedText() const {
  return text_.substr(static_cast<std::size_t>(selectionStart()),
                      static_cast<std::size_t>(selectionEnd() - selectionStart()));
}

void TextController::moveTo(int index, bool extend) {
  index = snap(text_, index);
  typing_ = false;
  if (index == caret_ && (extend || anchor_ == caret_)) return;
  caret_ = index;
  if (!extend) anchor_ = index;
  changed();
}

void TextController::select(int anchor, int caret) {
  anchor_ = snap(text_, anchor);
  caret_ = snap(text_, caret);
  typing_ = false;
  changed();
}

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
  std::string clean = text;
  if (!g_utf8_validate(clean.data(), static_cast<gssize>(clean.size()), nullptr)) {
    gchar* fixed = g_utf8_make_valid(clean.data(), static_cast<gssize>(clean.size()));
    clean = fixed;
    g_free(fixed);
  }
  if (clean.empty() && !hasSelection()) return;
  remember(!hasSelection() && clean.size() <= 4 && clean != " ");
  const int start = selectionStart();
  text_.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(selectionEnd() - start), clean);
  caret_ = anchor_ = start + static_cast<int>(clean.size());
  changed();
}

void TextController::deleteBackward(bool word) {
  if (!hasSelection()) {
    if (caret_ == 0) return;
    anchor_ = stepLeft(caret_, word);
  }
  remember(false);
  const int start = selectionStart();
  text_.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(selectionEnd() - start));
  caret_ = anchor_ = start;
  changed();
}

void TextController::deleteForward(bool word) {
  if (!hasSelection()) {
    if (caret_ >= static_cast<int>(text_.size())) return;
    anchor_ = stepRight(caret_, word);
  }
  remember(false);
  const int start = selectionStart();
  text_.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(selectionEnd() - start));
  caret_ = anchor_ = start;
  changed();
}

int TextController::stepLeft(int from, bool word) const {
  if (!word) return prevChar(text_, from);
  int i = from;
  while (i > 0 && !isWordChar(charAt(text_, prevChar(text_, i)))) i = prevChar(text_, i);
  while (i > 0 && isWordChar(charAt(text_, prevChar(text_, i)))) i = prevChar(text_, i);
  return i;
}

int TextController::stepRight(int from, bool word) const {
  const int n = static_cast<int>(text_.size());
  if (!word) return nextChar(text_, from);
  int i = from;
  while (i < n && !isWordChar(charAt(text_, i))) i = nextChar(text_, i);
  while (i < n && isWordChar(charAt(text_, i))) i = nextChar(text_, i);
  return i;
}

std::pair<int, int> TextController::wordAt(int index) const {
  index = snap(text_, index);
  int a = index, b = index;
  while (a > 0 && isWordChar(charAt(text_, prevChar(text_, a)))) a = prevChar(text_, a);
  while (b < static_cast<int>(text_.size()) && isWordChar(charAt(text_, b))) b = nextChar(text_, b);
  if (a == b) b = nextChar(text_, b);
  return {a, b};
}

bool TextController::undo() { return step(undo_, redo_); }
bool TextController::redo() { return step(redo_, undo_); }

bool TextController::step(std::vector<Snapshot>& from, std::vector<Snapshot>& to) {
  if (from.empty()) return false;
  to.push_back({text_, caret_, anchor_});
  Snapshot s = std::move(from.back());
  from.pop_back();
  text_ = std::move(s.text);
  caret_ = s.caret;
  anchor_ = s.anchor;
  typing_ = false;
  changed();
  return true;
}

void TextController::setComposing(std::string text, int cursor) {
  if (text == composing_ && cursor == composingCursor_) return;
  composing_ = std::move(text);
  composingCursor_ = cursor;
  changed();
}

}  // namespace view
