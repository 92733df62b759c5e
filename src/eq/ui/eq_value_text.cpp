/*
 * Switches one number between a focusable display and a text field in the same place. Starting an
 * edit records the value to go back to and selects the text; while typing, whatever parses goes
 * straight to the owner through `onChanged`. Enter and loss of focus both end in `done`, which
 * leaves the last applied number standing, and Escape goes through `cancel`, which hands the old
 * one back first. After a key ends the edit, the focus returns to the display, so that the
 * keyboard can start another.
 */
#include "eq/ui/eq_value_text.hpp"

#include <cmath>

#include "eq/eq_numbers.hpp"
#include "eq/ui/eq_press.hpp"
#include "eq/ui/eq_style.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace eq::ui {

using view::Box;
using view::View;

namespace {

constexpr view::Color kEditBorder = 0xFF7C5CFF;
constexpr view::Color kEditGround = 0xFF0B0B0E;
constexpr view::Color kCaret = 0xFF9D85FF;

// A NaN height takes the larger corner by the explicit test, since a comparison with NaN is false;
// a height of exactly 22 takes 5.
double cornerFor(double height) { return std::isnan(height) || height > 22 ? 6 : 5; }

class ValueTextState : public view::State<EqValueText> {
  View build(view::Context&) override {
    const auto& v = view();
    if (editing_) return editBox();
    View face = display(v);
    if (!v.enabled) return view::Semantics{.hidden = true, .child = view::Barrier{.ignore = true, .child = face}};
    // A single tap just moves the focus here; the edit starts on a double tap, Return or F2.
    return EqPress{.onTap = [this] { requestFocus(displayFocus_); },
                   .face = [face](view::Context&, bool, bool) { return face; },
                   .radius = cornerFor(v.height),
                   .semanticLabel = v.semanticLabel,
                   .onKey =
                       [this](const view::KeyEvent& e) {
                         // Combinations with a modifier are passed on, so that shortcuts built on
                         // Return or F2 still reach their handlers.
                         if (e.action != view::KeyAction::down || e.modifiers.any()) return KeyResult::ignored;
                         if (e.key != "Return" && e.key != "F2") return KeyResult::ignored;
                         startEditing();
                         return KeyResult::handled;
                       },
                   .focus = displayFocus_,
                   .onDoubleTap = [this] { startEditing(); },
                   .focusable = true,
                   .ringInset = 0,
                   .cursor = view::Cursor::basic};
  }

  static View display(const EqValueText& v) {
    const auto style = eqText(v.fontSize, {.color = v.textColor, .mono = true, .weight = 500});
    std::vector<View> line;
    if (v.unit && v.inlineUnit) {
      line.push_back(view::Text{v.displayText + " " + *v.unit, style, {.maxLines = 1, .wrap = false}});
    } else {
      line.push_back(view::Text{v.displayText, style, {.maxLines = 1, .wrap = false}});
      if (v.unit) {
        line.push_back(view::Gap{4});
        line.push_back(
            view::Text{*v.unit, eqText(11.5, {.color = eqInkDim, .weight = 500}), {.maxLines = 1, .wrap = false}});
      }
    }
    return Box{.height = v.height,
               .padding = view::Insets::horizontal(v.sidePadding),
               .align = view::Alignment::center(),
               .fill = v.background.value_or(view::Color::transparent),
               .radius = cornerFor(v.height),
               .child = view::Row{.children = line, .main = view::MainAxis::center, .shrink = true}};
  }

  View editBox() {
    const auto& v = view();
    // The padding is 1 px less than the display's to make up for the 1 px border: 6 becomes 5.
    // Zero padding stays zero.
    return Box{.width = v.editWidth,
               .height = v.height,
               .padding = view::Insets::horizontal(std::max(0.0, v.sidePadding - 1)),
               .align = view::Alignment::center(),
               .fill = kEditGround,
               .radius = cornerFor(v.height),
               .border = {1, kEditBorder},
               .child = view::TextField{.controller = controller_,
                                        .style = eqText(v.editFontSize.value_or(v.fontSize),
                                                        {.color = view::Color::white, .mono = true, .weight = 500}),
                                        .caretColor = kCaret,
                                        .autofocus = true,
                                        .label = v.semanticLabel,
                                        .onChanged = [this](const std::string& text) { typed(text); },
                                        .onSubmit =
                                            [this](const std::string&) {
                                              done();
                                              refocus();
                                            },
                                        .onKey =
                                            [this](const view::KeyEvent& e) {
                                              if (e.action != view::KeyAction::down) return false;
                                              if (e.key == "Escape") {
                                                // `cancel` has to run before the focus moves: the
                                                // loss of focus calls `done`, which drops the kept
                                                // value.
                                                cancel();
                                                refocus();
                                                return true;
                                              }
                                              if (e.key == "Return" || e.key == "KP_Enter") {
                                                done();
                                                refocus();
                                                return true;
                                              }
                                              return false;
                                            },
                                        .onFocusChange =
                                            [this](bool focused) {
                                              // Clicking elsewhere ends the edit; what was typed last stays applied.
                                              if (!focused) done();
                                            }}};
  }

  // Takes the owner's value at this moment as the one Escape restores. The controller is made anew
  // for each edit, before `editing_` is set, because the rebuild hands it to the text field.
  void startEditing() {
    const auto& v = view();
    kept_ = v.value;
    applied_ = false;
    controller_ = std::make_shared<view::TextController>(v.editText.value_or(v.displayText));
    controller_->selectAll();
    setState([this] { editing_ = true; });
  }

  void typed(const std::string& text) {
    if (!editing_) return;
    const auto number = parseEqNumber(text, view().frequencyInput);
    // Text that is no number, such as an empty field or a half-typed one, leaves the last applied
    // value in force.
    if (!number) return;
    applied_ = true;
    if (view().onChanged) view().onChanged(*number);
  }

  // Can run twice for one edit, once from the key and again when the field loses the focus; the
  // guard makes the second call do nothing.
  void done() {
    if (!editing_) return;
    kept_.reset();
    applied_ = false;
    setState([this] { editing_ = false; });
  }

  /// Puts back the value from before the edit, but only when the edit applied another: an edit that typed nothing
  /// a number calls nothing (an automatic preamp stays automatic, a value beyond the owner's range stays as it is).
  void cancel() {
    // The value goes back before `done`, which clears both `kept_` and `applied_`.
    if (kept_ && applied_ && view().onChanged) view().onChanged(*kept_);
    done();
  }

  // Waits for the next frame because the display that carries `displayFocus_` comes back with the
  // rebuild. The weak pointer and the mounted test cover a view removed in the meantime.
  void refocus() {
    context().afterFrame([self = weak()] {
      if (auto s = self.lock(); s && s->mounted()) requestFocus(s->displayFocus_, true);
    });
  }

  std::weak_ptr<ValueTextState> weak() { return std::static_pointer_cast<ValueTextState>(shared_from_this()); }

  bool editing_ = false;
  // The value from before the edit; empty outside an edit.
  std::optional<double> kept_;
  // Whether this edit has handed a number to `onChanged`.
  bool applied_ = false;
  std::shared_ptr<view::TextController> controller_;
  view::Handle<> displayFocus_;
};

}  // namespace

std::shared_ptr<view::StateBase> EqValueText::createState() const { return std::make_shared<ValueTextState>(); }

}  // namespace eq::ui
