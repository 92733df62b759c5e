/*
 * Shows a name as plain text and swaps it for a text field while it is being edited. start()
 * creates the controller, build() chooses the view by editing(), and end() takes the controller
 * away again and reports the text if it is to be saved. Enter and loss of focus save, Escape
 * discards. Callbacks hold weak references, so one that fires after the widget has gone does
 * nothing.
 */
#include "ui/sources/editable_name.hpp"

#include <algorithm>

#include "ui/fx/focusable.hpp"
#include "view/box.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"

namespace sources {

namespace {
/// Room for the caret after the text, and the least width of an empty field.
constexpr double kCaretRoom = 6;
constexpr double kLeastField = 48;
}  // namespace

std::shared_ptr<view::StateBase> EditableName::createState() const { return std::make_shared<EditableNameState>(); }

// Does nothing without onRename or when already editing, so a repeated double click cannot reset
// typed text. The callback is stored with the edit: if the widget is given another name or
// callback meanwhile, the result still goes to the one it began with.
void EditableNameState::start() {
  if (editing() || !view().onRename) return;
  setState([this] {
    rename_ = view().onRename;
    controller_ = std::make_shared<view::TextController>(view().name);
    controller_->selectAll();
  });
}

// Ends an edit at most once. Removing the field after Enter or Escape can also report lost focus,
// and the check drops that second call, which would otherwise save a discarded name.
void EditableNameState::end(bool save) {
  if (!editing()) return;
  // Moved into locals first, so the state has left editing before the rebuild and before rename
  // runs, while the text remains readable here.
  auto controller = std::move(controller_);
  auto rename = std::move(rename_);
  setState();
  if (save && rename) rename(controller->text());
}

view::View EditableNameState::build(view::Context&) {
  const auto& v = view();
  if (!editing()) {
    view::View text = view::Text{v.name, v.style, {.maxLines = v.wrap ? 0 : 1, .ellipsis = !v.wrap, .wrap = v.wrap}};
    if (!v.onRename) return text;
    auto self = base::weakFrom(this);
    auto begin = [self] {
      if (auto s = self.lock()) s->start();
    };
    // The keyboard reaches the name too: Enter or F2 on it starts editing, as a double click does.
    return view::Semantics{
        .role = view::Role::text,
        .label = v.name,
        .tooltip = "Double-click to rename",
        .onPress = begin,
        .child = view::Focusable{
            .onKey =
                [begin](const view::KeyEvent& event) {
                  if (event.modifiers.any() || (event.key != "F2" && event.key != "Return" && event.key != "KP_Enter"))
                    return false;
                  // The key's other events are consumed too, but only the press starts editing.
                  if (event.action == view::KeyAction::down) begin();
                  return true;
                },
            .builder =
                [text, begin](view::Context& c, bool, bool ring) {
                  return fx::withFocusRing(
                      c, view::Gestures{.onDoubleTap = begin, .cursor = view::Cursor::text, .child = text}, ring, 4);
                }}};
  }
  auto self = base::weakFrom(this);
  const auto style = v.style;
  const auto hint = v.hint;
  return view::Listen{
      .notifier = controller_, .builder = [self, style, hint, controller = controller_](view::Context&) -> view::View {
        const auto& shown = controller->text().empty() ? hint : controller->text();
        // The field grows with its text: 100 wide gives 106, while 30 gives 36 and is raised to
        // 48. An empty field is measured by its hint.
        const double width = std::max(kLeastField, view::measureText(shown, style).width + kCaretRoom);
        return view::Box{
            .width = width,
            .child = view::TextField{.controller = controller,
                                     .style = style,
                                     .hint = hint,
                                     .hintStyle = style.withColor(style.color.withOpacity(0.45)),
                                     .caretColor = 0xFF7C5CFF,
                                     .autofocus = true,
                                     .label = "Name",
                                     .onSubmit =
                                         [self](const std::string&) {
                                           if (auto s = self.lock()) s->end(true);
                                         },
                                     .onKey =
                                         [self](const view::KeyEvent& event) {
                                           if (event.action != view::KeyAction::down || event.key != "Escape")
                                             return false;
                                           if (auto s = self.lock()) s->end(false);
                                           return true;
                                         },
                                     .onFocusChange =
                                         [self](bool focused) {
                                           if (focused) return;
                                           if (auto s = self.lock()) s->end(true);
                                         }}};
      }};
}

}  // namespace sources
