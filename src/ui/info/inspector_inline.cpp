// The two rows that open for typing: the value face shown while closed, and the editor that follows the dialog's
// editing model (one row open at a time, Tab along the order, Escape back to what the row held when it opened).

#include <functional>

#include "theme/fx_theme.hpp"
#include "theme/text_styles.hpp"
#include "ui/fx/tag_field.hpp"
#include "ui/info/inspector.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace ui::info {

namespace {

using view::View;

// Used by both the closed face and the open box, so that a row keeps its size as it opens.
constexpr double kValueMinHeight = 30;
constexpr double kValueRadius = 6;
constexpr double kValuePadX = 8;
constexpr double kValuePadY = 5;
constexpr double kValueSize = 13.5;
constexpr double kMonoSize = 13;
// The face and the editor share this limit, so a long text does not change its number of visible
// lines on opening.
constexpr int kMultilineMax = 8;
constexpr int kTagLinesMax = 2;

view::TextStyle valueStyle(const theme::FxTheme& fx, bool mono) {
  return mono ? theme::monoAt(kMonoSize, fx.colors.text, 400) : fx.row.withSize(kValueSize).withColor(fx.colors.text);
}

bool isEnter(const view::KeyEvent& e) { return e.key == "Return" || e.key == "KP_Enter"; }
// Some keyboard layouts report Shift+Tab as a key of its own, ISO_Left_Tab.
bool isTab(const view::KeyEvent& e) { return e.key == "Tab" || e.key == "ISO_Left_Tab"; }

/// The first element at or below `element` that takes the focus.
view::FocusNode* firstFocusNode(view::Element* element) {
  // Goes depth first, with an element before its children. A handle may sit on a wrapper that
  // takes no focus itself, so the search continues below it.
  if (!element) return nullptr;
  if (auto* node = element->focusNode()) return node;
  view::FocusNode* found = nullptr;
  element->forEachChild([&](view::Element& child) {
    // forEachChild runs through all children, so the check keeps the first match from being
    // replaced by a later one.
    if (!found) found = firstFocusNode(&child);
  });
  return found;
}

/// The closed value: hover tint and focus border when it can open; Enter and a double click open it.
view::View valueFace(view::Context& context, view::View content, bool multiline, std::string label, view::Action onOpen,
                     view::Handle<> handle) {
  const auto& fx = theme::fxOf(context);
  // An empty onOpen marks a read-only value: it takes no focus and shows neither tint nor border.
  const bool opens = static_cast<bool>(onOpen);
  return view::Semantics{
      .role = view::Role::button,
      .label = std::move(label),
      .onPress = onOpen,
      .child =
          View(view::Focusable{
                   .onKey =
                       [onOpen](const view::KeyEvent& e) {
                         if (!onOpen || !isEnter(e)) return false;
                         // Only the first press opens. Repeats are consumed without acting, so
                         // holding Enter after a commit does not reopen the row once the focus is
                         // back here.
                         if (e.action == view::KeyAction::down) onOpen();
                         return e.action != view::KeyAction::up;
                       },
                   .builder = [=, &fx](view::Context&, bool, bool ring) -> View {
                     return view::Hover{.builder = [=, &fx](view::Context&, bool hovered) -> View {
                       // Fill and border are present in every state and change only in opacity.
                       // The animation then fades one colour, and the content does not shift when
                       // the border appears.
                       view::Box box{
                           .minHeight = kValueMinHeight,
                           .padding = multiline ? view::Insets::symmetric(kValuePadX, kValuePadY)
                                                : view::Insets::horizontal(kValuePadX),
                           .align = multiline ? view::Alignment::topLeft() : view::Alignment::centerLeft(),
                           .fill = hovered && opens ? fx.colors.text.withOpacity(0.05) : fx.colors.text.withAlpha(0),
                           .radius = kValueRadius,
                           .border = {1.5, ring && opens ? fx.colors.accentSoft : fx.colors.accentSoft.withAlpha(0)},
                           .child = content};
                       return view::Gestures{.onDoubleTap = onOpen,
                                             .child = view::AnimatedBox{.box = box, .duration = fx.motion.hover}};
                     }};
                   },
                   .enabled = opens})
              .withHandle(handle)};
}

/// What a row that follows the editing model shares: opening and closing with the model, the focus hand-over
/// after each frame, and the key table of an open editor.
template <class V>
class InlineState : public view::State<V> {
 protected:
  using view::State<V>::view;
  using view::State<V>::mounted;
  using view::State<V>::shared_from_this;

  virtual bool multiline() const { return false; }
  virtual view::View face(view::Context& context) = 0;
  virtual view::View editor(view::Context& context) = 0;
  /// A text row selects its whole text as it opens, so that typing replaces it.
  virtual bool selectsOnOpen() const { return true; }

  view::View build(view::Context& context) override {
    // Found anew on each build, so a row that stops being editable lets go of the model and
    // follow() closes it.
    model_ = nullptr;
    // Only editable rows ask for the scope, because of() throws without one. It also watches the
    // model, which is what rebuilds this row when another one opens.
    if (view().editable) model_ = &InspectorScope::of(context);
    // Must run before the view is built, as the builder below chooses by open_. Typing rebuilds
    // only that builder and does not come through here.
    follow();
    // The face and the editor both show the controller's text, so they follow it as it changes.
    return view::Listen{.notifier = view().controller,
                        .builder = [this](view::Context& c) { return open_ ? editor(c) : face(c); }};
  }

  // Compares the model with open_, which still holds the state of the last build, and acts only on
  // a change: opening saves the text and moves the focus in, closing may move it back to the face.
  void follow() {
    const bool current = model_ && model_->editing() == view().field;
    if (current && !open_) {
      // Saved once per opening, so Escape undoes everything typed since then, not just the last
      // change.
      before_ = view().controller->text();
      // The editor is not in the tree until this build is done, so focusing it has to wait for the
      // end of the frame.
      afterFrame([](InlineState& self) {
        // The row may have closed again before the frame ended.
        if (!self.open_) return;
        if (auto* node = firstFocusNode(self.input_.element())) node->request(true);
        if (self.selectsOnOpen()) self.view().controller->selectAll();
      });
    } else if (!current && open_ && model_ && model_->takeRefocus(view().field)) {
      // takeRefocus() is asked last in the condition because it uses the request up; a row that
      // was not open leaves it for the one it is meant for. The face, too, exists only after the
      // frame.
      afterFrame([](InlineState& self) {
        if (auto* node = firstFocusNode(self.face_.element())) node->request(true);
      });
    }
    // Has to come last, since both branches above need the old value.
    open_ = current;
  }

  void afterFrame(std::function<void(InlineState&)> step) {
    // Held weakly so that a pending step does not keep a removed row alive; it is skipped when the
    // row has gone.
    auto weak = std::weak_ptr(std::static_pointer_cast<InlineState>(shared_from_this()));
    this->context().afterFrame([weak, step] {
      auto held = weak.lock();
      if (held && held->mounted()) step(*held);
    });
  }

  void openIt() {
    if (model_) model_->begin(view().field);
  }

  /// The editor's keys, after its own control left them: Escape restores, Tab moves, Enter commits.
  bool onKey(const view::KeyEvent& e) {
    // Releases are ignored, but repeats count, so a held Tab keeps moving on.
    if (e.action == view::KeyAction::up || !model_) return false;
    const auto field = view().field;
    if (e.key == "Escape") {
      auto& controller = *view().controller;
      // Restored before the row closes, so that the face is built with the old text. The
      // controller is the only place the typed text lives, so nothing else has to be undone.
      controller.setText(before_);
      controller.moveTo(static_cast<int>(before_.size()));
      model_->end(field, true);
      return true;
    }
    if (isTab(e)) {
      // move() opens the next row itself. When the focus then leaves this editor, left() calls
      // end() for a field that is no longer the open one, and nothing happens.
      model_->move(field, e.modifiers.shift || e.key == "ISO_Left_Tab");
      return true;
    }
    if (isEnter(e)) {
      // In a multiline row plain Enter is not handled here, and only Control or Super with Enter
      // commits. In a single-line row any Enter does.
      const bool commit = multiline() ? (e.modifiers.control || e.modifiers.super) : true;
      if (!commit) return false;
      // Committing writes nothing, because typing has already changed the controller; it only
      // closes the row.
      model_->end(field, true);
      return true;
    }
    return false;
  }

  /// The editor lost the focus to a click elsewhere: closed, with what was typed kept and the focus left alone.
  void left() {
    // May be called more than once for one closing, by the focus change and by the tap outside.
    // The second call finds the row closed and does nothing, so a refocus asked for by Escape or
    // Enter also survives it.
    if (open_ && model_) model_->end(view().field, false);
  }

  view::Action opener() {
    // The empty action is what makes valueFace() read-only.
    if (!view().editable) return {};
    return [weak = std::weak_ptr(std::static_pointer_cast<InlineState>(shared_from_this()))] {
      if (auto held = weak.lock(); held && held->mounted()) held->openIt();
    };
  }

  // Repeats the minimum height, padding and alignment of valueFace(); changing one without the
  // other makes the text jump as the row opens.
  view::View openBox(view::Context& context, view::View child) {
    const auto& fx = theme::fxOf(context);
    return view::Box{
        .minHeight = kValueMinHeight,
        .padding = multiline() ? view::Insets::symmetric(kValuePadX, kValuePadY) : view::Insets::horizontal(kValuePadX),
        .align = multiline() ? view::Alignment::topLeft() : view::Alignment::centerLeft(),
        .fill = fx.colors.text.withOpacity(0.05),
        .radius = kValueRadius,
        .child = std::move(child)};
  }

  // Not owned: the scope holds the model, and each build sets this again.
  InspectorEditing* model_ = nullptr;
  bool open_ = false;
  std::string before_;
  // Face and editor need a handle each, as only one of them is in the tree at a time and the focus
  // steps must find the right one.
  view::Handle<> face_;
  view::Handle<> input_;
};

class InspectorTextState final : public InlineState<InspectorText> {
  bool multiline() const override { return view().multiline; }

  view::View face(view::Context& context) override {
    const auto& v = view();
    const auto& fx = theme::fxOf(context);
    auto [shown, placeholder] = shownValue(v.controller->text(), v.mixed, v.mixedCount, v.emptyText);
    // Taken before line breaks are replaced, so the spoken label keeps the value as it is.
    const std::string heard = v.label + ", " + shown;
    // A value may hold line breaks even in a single-line row; as spaces they keep its later lines
    // visible.
    if (!v.multiline) std::replace(shown.begin(), shown.end(), '\n', ' ');
    // A placeholder is a word ("Not set", "Mixed"), not a number: it keeps the rows' own face even in a number row,
    // so that the empty rows of the page read alike.
    auto style = valueStyle(fx, v.mono && !placeholder);
    if (placeholder) style = style.withColor(fx.colors.faint);
    return valueFace(context, view::Text{shown, style, {.maxLines = v.multiline ? kMultilineMax : 1, .ellipsis = true}},
                     v.multiline, heard, opener(), face_);
  }

  view::View editor(view::Context& context) override {
    const auto& v = view();
    const auto& fx = theme::fxOf(context);
    // Unlike the face, the editor uses the mono style even while empty, because what is typed next
    // is a real value.
    const auto style = valueStyle(fx, v.mono);
    return openBox(context, View(view::TextField{.controller = v.controller,
                                                 .style = style,
                                                 .hint = v.mixed ? kKeepEachHint : "",
                                                 .hintStyle = style.withColor(fx.colors.faint),
                                                 .multiline = v.multiline,
                                                 .maxLines = v.multiline ? kMultilineMax : 1,
                                                 .caretColor = fx.colors.accentSoft,
                                                 .label = v.label,
                                                 .onKey = [this](const view::KeyEvent& e) { return onKey(e); },
                                                 .onFocusChange =
                                                     [this](bool focused) {
                                                       if (!focused) left();
                                                     },
                                                 .onTapOutside = [this] { left(); }})
                                .withHandle(input_));
  }
};

class InspectorTagsState final : public InlineState<InspectorTags> {
  // The controller holds all entries in one text, so selecting it whole would let the first key
  // replace the entire list.
  bool selectsOnOpen() const override { return false; }

  view::View face(view::Context& context) override {
    const auto& v = view();
    const auto& fx = theme::fxOf(context);
    const auto entries = listEntries(v.controller->text());
    const auto style = valueStyle(fx, false);
    // A text of separators and blanks alone also counts as empty.
    if (entries.empty()) {
      // Passes an empty text, not the controller's: " ; " would be trimmed to ";" and shown as a
      // value.
      const auto [shown, placeholder] = shownValue("", v.mixed, v.mixedCount, v.emptyText);
      return valueFace(context, view::Text{shown, style.withColor(fx.colors.faint), {.maxLines = 1, .ellipsis = true}},
                       false, v.label + ", " + shown, opener(), face_);
    }
    std::vector<view::Span> spans;
    // Built beside the spans because the two differ: "rock;jazz" under the label Genres shows with
    // a dot between the entries but is read as "Genres, rock, jazz".
    std::string heard = v.label + ", ";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) {
        spans.push_back(view::Span{.text = "  \u00B7  ", .style = style.withColor(fx.colors.faint)});
        heard += ", ";
      }
      spans.push_back(view::Span{.text = entries[i], .style = style});
      heard += entries[i];
    }
    return valueFace(context,
                     view::RichText{.spans = std::move(spans),
                                    .style = style,
                                    .options = {.maxLines = kTagLinesMax, .ellipsis = true},
                                    .label = heard},
                     false, heard, opener(), face_);
  }

  view::View editor(view::Context& context) override {
    const auto& v = view();
    // The separator must be the one listEntries() splits at, or the face would show different
    // entries from the editor. Here left() is wired to a tap outside only, while the text row also
    // calls it on a focus change.
    return openBox(context, View(fx::FxTagField{.controller = v.controller,
                                                .suggestions = v.suggestions,
                                                .hint = v.mixed ? kKeepEachHint : "Type a name",
                                                .separator = kListSeparator,
                                                .tagKeys = !v.names,
                                                .inset = true,
                                                .label = v.label,
                                                .onTapOutside = [this] { left(); },
                                                .onKey = [this](const view::KeyEvent& e) { return onKey(e); }})
                                .withHandle(input_));
  }
};

}  // namespace

std::shared_ptr<view::StateBase> InspectorText::createState() const { return std::make_shared<InspectorTextState>(); }
std::shared_ptr<view::StateBase> InspectorTags::createState() const { return std::make_shared<InspectorTagsState>(); }

}  // namespace ui::info
