#include "view/text_field.hpp"

#include <cmath>

#include <glib.h>

#include "base/clock.hpp"
#include "view/canvas.hpp"
#include "view/focus.hpp"
#include "view/gestures.hpp"
#include "view/heard_focus.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"

namespace view {

namespace {

constexpr base::Duration kBlink{530};
/// The caret stops blinking this long after the last edit or move, so a still window draws nothing.
constexpr base::Duration kBlinkFor{10000};

/// Claims a press on the field, so that views around it (a row's tap) do not take it too.
class FieldPress final : public Recognizer {
 public:
  void pointer(const PointerEvent& e, Point) override {
    if (e.kind == PointerKind::down) claim();
  }
};

class TextFieldElement final : public Element {
 public:
  TextFieldElement() : node_(*this, [this] { focusChanged(); }) {
    said_.onSetCaret = [this](int at) {
      if (controller_) controller_->moveTo(at);
    };
    said_.onSelect = [this](int anchor, int caret) {
      if (controller_) controller_->select(anchor, caret);
    };
    said_.characterRect = [this](int at) {
      if (!controller_) return Rect{};
      // What an input method composes stands in the layout before the caret's character.
      const TextController& c = *controller_;
      if (!c.composing().empty() && at >= c.caret()) at += static_cast<int>(c.composing().size());
      return freshLayout().characterAt(at).translated({-scroll_, 0});
    };
    said_.indexAtPoint = [this](Point local) {
      if (!controller_) return 0;
      const TextController& c = *controller_;
      int at = freshLayout().characterIndexAt({local.x + scroll_, local.y});
      // Within what an input method composes: the caret's character; after it, the text's own.
      const int composed = static_cast<int>(c.composing().size());
      if (composed > 0 && at >= c.caret()) at = std::max(c.caret(), at - composed);
      return at;
    };
    said_.onEdit = [this](int from, int to, const std::string& text) {
      if (!controller_ || !spec().enabled || spec().readOnly) return;
      TextController& c = *controller_;
      c.setComposing({}, 0);
      c.replace(from, to < 0 ? static_cast<int>(c.text().size()) : to, text);
    };
  }
  FocusNode* focusNode() override { return spec().enabled ? &node_ : nullptr; }
  const Semantics* semantics() const override {
    said_.role = spec().readOnly ? Role::text : spec().obscured ? Role::passwordField : Role::textField;
    said_.multiline = spec().multiline;
    said_.label = spec().label.empty() ? spec().hint : spec().label;
    said_.value = spec().obscured ? std::string() : controller_ ? controller_->text() : std::string();
    const bool gives = !spec().obscured && controller_;
    said_.caret = gives ? std::optional<int>(controller_->caret()) : std::nullopt;
    said_.anchor = gives ? std::optional<int>(controller_->anchor()) : std::nullopt;
    // The lines as they show; what an input method composes stands in the layout but not in the text.
    said_.lineStarts.clear();
    if (gives && spec().multiline && controller_->composing().empty() && !layoutStale_)
      said_.lineStarts = layout_.lineStarts();
    said_.enabled = spec().enabled;
    return &said_;
  }

 protected:
  const TextField& spec() const { return description<TextField>(); }
  TextController& ctl() { return *controller_; }

  void firstBuild() override {
    rebuild();
    if (spec().autofocus && spec().enabled) node_.request(false);
  }
  void rebuild() override {
    auto c = spec().controller ? spec().controller : fallback();
    if (!spec().controller && spec().text != givenText_) {
      givenText_ = spec().text;
      c->setText(givenText_);
    }
    if (c != controller_) {
      controller_ = c;
      lastText_ = controller_->text();
      subscription_ = controller_->listen([this] { controllerChanged(); });
    }
    layoutStale_ = true;
    // Placed again with a new description after a time apart from the tree: it hears what it missed.
    const bool here = placed();
    heardFocus_.tell(here, focused_, spec().onFocusChange);
    if (here) tellText();
  }
  void unmount() override {
    subscription_.reset();
    outside_.reset();
    blink_.cancel();
    if (node_.focused()) ownStage().host().stopTextInput();
    Element::unmount();
  }

  std::shared_ptr<TextController> fallback() {
    if (!own_) own_ = std::make_shared<TextController>();
    return own_;
  }

  // What is shown: the text (or dots) with the composing text at the caret.
  std::string shown(int* caretOut, int* selA, int* selB, int* compA, int* compB) {
    const TextController& c = *controller_;
    std::string text = c.text();
    int caret = c.caret(), a = c.selectionStart(), b = c.selectionEnd();
    const std::string& comp = c.composing();
    int ca = caret, cb = caret;
    if (!comp.empty()) {
      text.insert(static_cast<std::size_t>(caret), comp);
      ca = caret;
      cb = caret + static_cast<int>(comp.size());
      caret += c.composingCursor();
    }
    if (spec().obscured) {
      // One dot per character; byte offsets are mapped through character counts.
      auto dots = [&](int byte) {
        return static_cast<int>(g_utf8_strlen(text.c_str(), byte)) * 3;  // "•" is three bytes
      };
      caret = dots(caret);
      a = dots(a);
      b = dots(b);
      ca = dots(ca);
      cb = dots(cb);
      std::string d;
      for (glong i = 0, n = g_utf8_strlen(text.c_str(), -1); i < n; ++i) d += "\u2022";
      text = d;
    }
    *caretOut = caret;
    *selA = a;
    *selB = b;
    *compA = ca;
    *compB = cb;
    return text;
  }

  // What the user types reads in its own direction: a Hebrew text from the right, its caret at the left end after
  // the last letter.
  TextOptions textOptions() const { return {.wrap = spec().multiline, .ownDirection = true}; }

  void relayText(double width) {
    int caret, a, b, ca, cb;
    const std::string text = shown(&caret, &a, &b, &ca, &cb);
    caret_ = caret;
    selA_ = a;
    selB_ = b;
    if (ca != cb) {
      std::vector<Span> spans{{text.substr(0, static_cast<std::size_t>(ca))},
                              {text.substr(static_cast<std::size_t>(ca), static_cast<std::size_t>(cb - ca)),
                               spec().style.withColor(spec().style.color)},
                              {text.substr(static_cast<std::size_t>(cb))}};
      spans[1].style->underline = true;
      layout_ = TextLayout(spans, spec().style, textOptions(), spec().multiline ? width : kInfinity);
    } else {
      layout_ = TextLayout(text, spec().style, textOptions(), spec().multiline ? width : kInfinity);
    }
    // A field of several lines wraps its hint too, so that a long one is read whole; a field of one line ends a
    // hint too long for it with "…", as every cut text does, rather than slicing through a character at the edge.
    hintLayout_ = text.empty() && !spec().hint.empty()
                      ? TextLayout(spec().hint, spec().hintStyle,
                                   spec().multiline ? TextOptions{.wrap = true} : kSingleLine, width)
                      : TextLayout();
    layoutStale_ = false;
  }

  /// The layout of what the field shows now, also between a key that changed it and the next frame.
  const TextLayout& freshLayout() {
    if (layoutStale_ || !layout_) relayText(size().width > 0 ? size().width : 200);
    return layout_;
  }

  /// True when the layout shows the controller's text byte for byte (no dots, nothing being composed), so that
  /// the arrows can follow it.
  bool showsTextAsIs() const { return !spec().obscured && controller_->composing().empty(); }

  /// Where an arrow key takes the caret from `from`: one character (or word) to the left or right as the text
  /// shows, which in a right-to-left run is backwards in the text.
  int arrowStep(int from, int direction, bool word) {
    TextController& c = ctl();
    const auto logical = [&](bool back) { return back ? c.stepBack(from, word) : c.stepForward(from, word); };
    if (!showsTextAsIs()) return logical(direction < 0);
    const int next = freshLayout().visualStep(from, direction);
    if (next == from) return from;
    return word ? logical(next < from) : next;
  }

  /// The end of the selection an arrow without Shift leaves the caret at: the one further that way on screen.
  int selectionEdge(int direction) {
    TextController& c = ctl();
    const int a = c.selectionStart(), b = c.selectionEnd();
    if (!showsTextAsIs()) return direction < 0 ? a : b;
    const Rect ra = freshLayout().caretAt(a), rb = layout_.caretAt(b);
    if (ra.y != rb.y) return direction < 0 ? a : b;
    return (direction < 0) == (ra.x <= rb.x) ? a : b;
  }

  Size performLayout(const Constraints& c) override {
    const double width = c.boundedWidth() ? c.maxWidth : 200;
    relayText(width);
    const double line = spec().style.lineHeight() > 0 ? spec().style.lineHeight() : layout_.size().height;
    double h = std::max(line, layout_.size().height);
    if (spec().multiline && hintLayout_) h = std::max(h, hintLayout_.size().height);
    if (spec().multiline && spec().maxLines > 0) h = std::min(h, line * spec().maxLines);
    if (!spec().multiline) h = std::max(line, layout_.size().height);
    keepCaretInView(width);
    return c.constrain({width, h});
  }

  void keepCaretInView(double width) {
    if (spec().multiline) {
      scroll_ = 0;
      return;
    }
    const Rect caret = layout_.caretAt(caret_);
    if (caret.x - scroll_ > width - 2) scroll_ = caret.x - width + 2;
    if (caret.x - scroll_ < 0) scroll_ = caret.x;
    scroll_ = std::max(0.0, std::min(scroll_, std::max(0.0, layout_.size().width - width + 2)));
    // A line that reads from the right and fits starts at the right edge, as it would on paper; the negative
    // scroll moves painting, hit-testing and the caret's extents alike.
    const double room = width - 2 - layout_.size().width;
    if (room > 0 && layout_.rightToLeft()) scroll_ = -room;
  }

  bool clipsChildren() const override { return true; }
  OwnPaint ownPaintWithin(const Rect& local) const override { return paintedOver(local); }

  void paint(Canvas& canvas) override {
    canvas.save();
    canvas.clipRect(Rect::of({}, size()).inflated(1));
    canvas.translate(-scroll_, 0);
    if (selA_ != selB_ && node_.focused()) {
      for (const Rect& r : selectionRects()) canvas.fillRect(r, spec().selectionColor);
    }
    if (hintLayout_) canvas.drawText(hintLayout_, {});
    canvas.drawText(layout_, {});
    if (node_.focused() && caretOn_ && selA_ == selB_ && !spec().readOnly) {
      const Rect c = layout_.caretAt(caret_);
      canvas.fillRect({c.x, c.y, 1.5, c.height}, spec().caretColor);
    }
    canvas.restore();
  }

  /// On a line with runs of both directions a selection may show in several pieces.
  std::vector<Rect> selectionRects() const { return layout_.rangeRects(selA_, selB_); }

  std::optional<double> baseline() override { return layout_ ? layout_.baseline() : 0; }
  double minIntrinsicWidth(double) override { return 40; }
  double maxIntrinsicWidth(double) override { return std::max(40.0, layout_.size().width + 2); }

  // ---- input ----

  bool hitsSelf() const override { return true; }
  bool listensToPointer() const override { return spec().enabled; }
  bool wantsHover() const override { return true; }
  std::optional<Cursor> cursor() const override { return spec().enabled ? Cursor::text : Cursor::basic; }

  int indexAt(Point local) const {
    int i = layout_.indexAt({local.x + scroll_, local.y});
    if (!spec().obscured) return i;
    // Back from dots to the text's own bytes.
    const std::string& t = controller_->text();
    const int chars = i / 3;
    return static_cast<int>(g_utf8_offset_to_pointer(t.c_str(), std::min<glong>(chars, g_utf8_strlen(t.c_str(), -1))) -
                            t.c_str());
  }

  bool handlePointer(const PointerEvent& e, Point local) override {
    if (!spec().enabled) return false;
    if (e.kind == PointerKind::down && e.button == Button::primary) {
      press_.enter(*this);
      press_.pointer(e, local);
      node_.request(false);
      dragging_ = true;
      const auto now = base::now();
      const bool near = std::hypot(e.position.x - lastClickAt_.x, e.position.y - lastClickAt_.y) <= kTapSlop;
      // Presses near each other within the desktop's double-click time make a double, then a triple click.
      clicks_ = (now - lastClick_ <= ownStage().host().doubleClickTime() && near) ? clicks_ + 1 : 1;
      lastClick_ = now;
      lastClickAt_ = e.position;
      const int i = indexAt(local);
      if (clicks_ == 2) {
        auto [a, b] = ctl().wordAt(i);
        ctl().select(a, b);
        dragAnchor_ = a;
      } else if (clicks_ >= 3) {
        ctl().selectAll();
        dragAnchor_ = 0;
      } else {
        ctl().moveTo(i, e.modifiers.shift);
        dragAnchor_ = ctl().anchor();
      }
      return true;
    }
    if (e.kind == PointerKind::move && dragging_ && e.pressed && clicks_ == 1) {
      ctl().select(dragAnchor_, indexAt(local));
      return true;
    }
    if (e.kind == PointerKind::up || e.kind == PointerKind::cancel) dragging_ = false;
    if (e.kind == PointerKind::down && e.button == Button::middle) {
      // As in every desktop text field: the primary selection goes in where the middle button pressed.
      node_.request(false);
      if (!spec().readOnly) {
        ctl().moveTo(indexAt(local));
        base::spawn(pasteInto(ownStage().host().primaryText(), controller_, spec().multiline));
      }
      return true;
    }
    return false;
  }

  bool handleTextInput(const TextInputEvent& e) override {
    if (!spec().enabled || spec().readOnly) return false;
    if (!e.commit.empty()) {
      ctl().setComposing({}, 0);
      typeText(e.commit);
    } else {
      ctl().setComposing(e.preedit, e.preeditCursor);
    }
    return true;
  }

  void typeText(const std::string& text) {
    std::string t = text;
    if (!spec().multiline) std::erase(t, '\n');
    ctl().insert(t);
  }

  bool handleKey(const KeyEvent& e) override {
    if (!spec().enabled) return false;
    if (spec().onKey && spec().onKey(e)) return true;
    if (e.action == KeyAction::up) return false;
    const Modifiers& m = e.modifiers;
    const bool word = m.control;
    TextController& c = ctl();
    const std::string& k = e.key;
    if (spec().readOnly) {
      const bool allowed = k == "Left" || k == "Right" || k == "Home" || k == "End" ||
                           (m.control && (k == "a" || k == "c" || k == "Insert"));
      if (!allowed) return false;
    }
    // The older keys for the clipboard, which desktop text fields still take.
    if (k == "Insert" && m.shift && !m.control) return paste(), true;
    if (k == "Insert" && m.control && !m.shift) return copyOrCut(false), true;
    if (k == "Delete" && m.shift && !m.control) return copyOrCut(true), true;
    if (m.control && !m.alt) {
      if (k == "a") return c.selectAll(), true;
      if (k == "c" || k == "x") return copyOrCut(k == "x"), true;
      if (k == "v") {
        paste();
        return true;
      }
      if (k == "z" && !m.shift) return c.undo(), true;
      if ((k == "z" && m.shift) || k == "y") return c.redo(), true;
    }
    if (k == "Left" || k == "Right") {
      const int direction = k == "Left" ? -1 : 1;
      // An arrow alone ends a selection at its edge on that side; with Control it moves a word from the caret.
      if (c.hasSelection() && !m.shift && !word)
        c.moveTo(selectionEdge(direction));
      else
        c.moveTo(arrowStep(c.caret(), direction, word), m.shift);
      return true;
    }
    if (k == "Home" || (k == "Up" && !spec().multiline)) return c.moveTo(0, m.shift), true;
    if (k == "End" || (k == "Down" && !spec().multiline))
      return c.moveTo(static_cast<int>(c.text().size()), m.shift), true;
    if (k == "Up" || k == "Down") {
      const Rect r = freshLayout().caretAt(caret_);
      const double y = k == "Up" ? r.y - 1 : r.bottom() + 1;
      c.moveTo(indexAt({r.x - scroll_, y}), m.shift);
      return true;
    }
    if (k == "BackSpace") return c.deleteBackward(word), true;
    if (k == "Delete" || k == "KP_Delete") return c.deleteForward(word), true;
    if (k == "Return" || k == "KP_Enter") {
      if (spec().multiline && !m.control) {
        c.insert("\n");
      } else if (spec().onSubmit) {
        spec().onSubmit(c.text());
      }
      return true;
    }
    if (k == "Tab" || k == "ISO_Left_Tab" || k == "Escape") return false;
    if (!e.text.empty() && !m.control && !m.alt && !m.super) {
      typeText(e.text);
      return true;
    }
    // Other keys with modifiers (the shell's shortcuts) pass on; plain keys stay in the field.
    return !(m.control || m.alt || m.super) && e.key.size() == 1;
  }

  void copyOrCut(bool cut) {
    TextController& c = ctl();
    if (!c.hasSelection() || spec().obscured) return;
    ownStage().host().setClipboardText(c.selectedText());
    if (cut && !spec().readOnly) c.insert("");
  }
  void paste() { base::spawn(pasteInto(ownStage().host().clipboardText(), controller_, spec().multiline)); }
  // The controller outlives the field when its owner keeps it; the pasted text goes there either way.
  static base::Task<> pasteInto(base::Task<std::string> text, std::shared_ptr<TextController> into, bool multiline) {
    std::string pasted = co_await std::move(text);
    if (!multiline) std::replace(pasted.begin(), pasted.end(), '\n', ' ');
    into->insert(pasted);
  }

  // ---- state changes ----

  void controllerChanged() {
    // Its text and caret, which the field tells assistive technology, come from the controller.
    ownStage().noteTreeChange(*this);
    layoutStale_ = true;
    markNeedsLayout();
    markNeedsPaint();
    startBlink();
    if (node_.focused())
      afterFrame([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock() && isMounted() && node_.focused()) ownStage().host().startTextInput(caretRect());
      });
    if (placed()) tellText();
    // What the user selects becomes the desktop's primary selection (never a password's).
    if (node_.focused() && controller_->hasSelection() && !spec().obscured) {
      std::string selected = controller_->selectedText();
      if (selected != lastPrimary_) {
        lastPrimary_ = std::move(selected);
        ownStage().host().setPrimaryText(lastPrimary_);
      }
    }
  }

  Rect caretRect() const {
    const Rect c = layout_.caretAt(caret_).translated({-scroll_, 0});
    return globalTransform().apply(c);
  }

  void focusChanged() {
    const bool now = node_.focused();
    if (now == focused_) return;
    focused_ = now;
    outside_ = now ? ownStage().pressed().listen([this](Point p) { pressedAt(p); }) : base::Subscription();
    if (now && !spec().readOnly) {
      ownStage().host().startTextInput(caretRect());
      startBlink();
    } else if (!now) {
      ctl().setComposing({}, 0);
      ownStage().host().stopTextInput();
      blink_.cancel();
    }
    markNeedsPaint();
    heardFocus_.tell(placed(), focused_, spec().onFocusChange);
  }

  // What the description hears of the text. Only while the field is in the tree: apart from it, kept for a handle,
  // the view that built the description may be gone; the field tells the description it has when placed again.
  void tellText() {
    if (controller_->text() == lastText_) return;
    lastText_ = controller_->text();
    if (spec().onChanged) spec().onChanged(lastText_);
  }

  void pressedAt(Point p) {
    // Not while kept apart from the tree for its handle: the view that built the callback may be gone.
    if (!spec().onTapOutside || !placed()) return;
    for (const auto& hit : ownStage().hitTest(p)) {
      if (hit.element == this) return;
      if (const auto* region = hit.element->view().as<TapRegion>(); region && region->controller == controller_) return;
    }
    auto action = spec().onTapOutside;
    action();
  }

  void startBlink() {
    caretOn_ = true;
    blinkStarted_ = base::now();
    if (!node_.focused() || spec().readOnly) return;
    blink_ = base::every(kBlink, [this] {
      if (base::now() - blinkStarted_ > kBlinkFor) {
        caretOn_ = true;
        blink_.cancel();
      } else {
        caretOn_ = !caretOn_;
      }
      markNeedsPaint();
    });
  }

 private:
  FocusNode node_;
  std::shared_ptr<TextController> controller_;
  std::shared_ptr<TextController> own_;
  base::Subscription subscription_;
  /// Held while the field has the focus: presses outside it.
  base::Subscription outside_;
  TextLayout layout_;
  TextLayout hintLayout_;
  bool layoutStale_ = true;
  int caret_ = 0, selA_ = 0, selB_ = 0;
  double scroll_ = 0;
  bool focused_ = false;
  HeardFocus heardFocus_;
  bool caretOn_ = true;
  base::Timer blink_;
  base::TimePoint blinkStarted_{};
  FieldPress press_;
  bool dragging_ = false;
  int clicks_ = 0;
  int dragAnchor_ = 0;
  base::TimePoint lastClick_{};
  Point lastClickAt_{-100, -100};
  /// The text the description was last told of.
  std::string lastText_;
  /// The selection last given to the desktop as its primary selection.
  std::string lastPrimary_;
  std::string givenText_;
  mutable Semantics said_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

namespace {

class TapRegionElement final : public SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<TapRegion>().child); }
  bool paintsItself() const override { return false; }
  bool hitsSelf() const override { return true; }
};

}  // namespace

std::unique_ptr<Element> TapRegion::createElement() const { return std::make_unique<TapRegionElement>(); }

std::unique_ptr<Element> TextField::createElement() const { return std::make_unique<TextFieldElement>(); }

View SelectableText::build(Context&) const {
  // The field keeps its own controller: the selection survives rebuilds; a new text replaces the old.
  return TextField{.text = text, .style = style, .multiline = multiline, .readOnly = true};
}

}  // namespace view
