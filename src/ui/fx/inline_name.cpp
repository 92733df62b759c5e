/*
 * Runs a text field that reports its outcome through the owner's callbacks. Enter and a focus loss
 * lead to done, Escape to cancel and removal to dispose; all three share finished_, and whichever
 * sets it first silences the others. Only a name not accepted by onDone clears it again.
 */
#include "ui/fx/inline_name.hpp"

#include <algorithm>

#include "base/loop.hpp"
#include "base/text.hpp"
#include "view/box.hpp"
#include "view/events.hpp"
#include "view/text_controller.hpp"
#include "view/text_field.hpp"

namespace fx {

namespace {

constexpr view::Color kFieldGround = 0xFF0B0B0E;
constexpr view::Color kFieldBorder = 0xFF7C5CFF;
constexpr view::Color kCaret = 0xFF9D85FF;

class InlineNameState : public view::State<InlineName> {
  void init() override {
    // The starting text is held to the limit too, so the field never opens with more than it would
    // let the user type.
    controller_ = std::make_shared<view::TextController>(std::string(base::text::cutToChars(view().text, limit())));
    controller_->selectAll();
  }

  view::View build(view::Context&) override {
    const auto& v = view();
    return view::Box{.height = v.height,
                     .padding = view::Insets::horizontal(8),
                     .align = view::Alignment::centerLeft(),
                     .fill = kFieldGround,
                     .radius = 7,
                     .border = {1, kFieldBorder},
                     .child = view::TextField{.controller = controller_,
                                              .style = v.style,
                                              .caretColor = kCaret,
                                              .autofocus = true,
                                              .label = v.label,
                                              .onChanged = [this](const std::string& text) { cut(text); },
                                              .onSubmit = [this](const std::string&) { done(); },
                                              .onKey =
                                                  [this](const view::KeyEvent& e) {
                                                    // Only the press of Escape cancels; its release and
                                                    // other keys answer false.
                                                    if (e.action != view::KeyAction::down || e.key != "Escape")
                                                      return false;
                                                    cancel();
                                                    return true;
                                                  },
                                              .onFocusChange =
                                                  [this](bool focused) {
                                                    if (!focused) done();
                                                  }}};
  }

  // A negative maxLength counts as 0; cast directly it would become a huge limit.
  std::size_t limit() const { return static_cast<std::size_t>(std::max(0, view().maxLength)); }

  /// Input past the limit is cut as it is typed or pasted.
  void cut(const std::string& text) {
    const auto kept = base::text::cutToChars(text, limit());
    if (kept.size() < text.size()) controller_->setText(std::string(kept));
  }

  // The posted call carries its own copies of the callback and the text, because this state may be
  // gone by the time it runs.
  void dispose() override {
    if (finished_ || !view().onNamed) return;
    finished_ = true;
    // Committed once the row has gone, never during its teardown.
    base::post([named = view().onNamed, text = controller_->text()] { named(text); });
  }

  void done() {
    if (finished_) return;
    // Set before any callback runs: a callback may close the field and so cause a focus loss or a
    // dispose while it is still running, and those must not report again.
    finished_ = true;
    if (view().onNamed) {
      // Blank text is passed on as well, untrimmed, and the field stays finished whatever the
      // receiver makes of it.
      view().onNamed(controller_->text());
      return;
    }
    // Trimming applies on this path only: " Rock " is reported as "Rock", and spaces alone count
    // as a cancel.
    const std::string name = base::text::trimmed(controller_->text());
    if (name.empty()) {
      if (view().onCancel) view().onCancel();
      return;
    }
    // A name the receiver refuses (one that is taken) leaves the field open, so that a corrected one still goes.
    const bool taken = view().onDone && view().onDone(name);
    if (!taken) finished_ = false;
  }

  void cancel() {
    if (finished_) return;
    finished_ = true;
    if (view().onNamed) {
      // None is distinct from an empty string, which means that the field was confirmed with
      // nothing in it.
      view().onNamed(std::nullopt);
    } else if (view().onCancel) {
      view().onCancel();
    }
  }

  std::shared_ptr<view::TextController> controller_;
  bool finished_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> InlineName::createState() const { return std::make_shared<InlineNameState>(); }

}  // namespace fx
