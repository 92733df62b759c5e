/*
 * Draws a dialog with one text field and carries the new name from it to the app's connections.
 * The typed text lives in a text controller, while a saving flag and an error text decide what
 * else is drawn. Saving trims the text, starts a coroutine and returns at once. When the answer
 * arrives, the coroutine either closes the dialog or puts the error under the field, so that the
 * person can try again.
 */
#include "ui/kzserver/change_name.hpp"

#include "app/app_state.hpp"
#include "app/server_connections.hpp"
#include "app/server_source.hpp"
#include "base/text.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/text_input.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/navigator.hpp"
#include "view/text.hpp"
#include "view/text_controller.hpp"

namespace ui::kzserver {

using view::View;

namespace {

constexpr double kContentWidth = 420;

class KzChangeNameState : public view::State<KzChangeName> {
 public:
  void init() override { field_->setText(view().current); }

  View build(view::Context&) override {
    const auto& saved = view().source->saved;
    const std::string server = saved.label ? *saved.label : view().source->ownName();
    // `onChanged` stores nothing, since the controller already holds the text; its redraw is what
    // lets Save follow an empty or filled field.
    std::vector<View> column = {fx::FxTextField{.controller = field_,
                                                .label = "Your name",
                                                .enabled = !saving_,
                                                .autofocus = true,
                                                .onChanged = [this](const std::string&) { setState(); },
                                                .onSubmit = [this](const std::string&) { save(); }},
                                view::Gap{6},
                                view::Text{"You sign in with it.", kit::kitStyle(12.5, {.color = kit::kDescInk})}};
    if (error_) {
      column.push_back(view::Gap{10});
      column.push_back(view::Text{*error_, kit::kitStyle(13, {.color = kit::kWarnInk, .height = 1.45})});
    }
    // Stays empty while saving or while the trimmed text is empty, so a field with only spaces
    // gives Save no action.
    view::Action press;
    if (!saving_ && !trimmed().empty()) press = [this] { save(); };
    return fx::FxAlertDialog{
        .title = "Your name on " + server,
        .content = view::Box{.width = kContentWidth,
                             .child =
                                 view::Column{
                                     .children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true}},
        .actions = {fx::FxPill{.label = "Cancel", .onTap = [this] { close(); }},
                    fx::FxPill{.label = saving_ ? "Saving\u2026" : "Save", .onTap = press, .primary = true}}};
  }

 private:
  std::string trimmed() const { return base::text::trimmed(field_->text()); }

  void close() {
    if (mounted()) view::navigatorOf(context()).pop();
  }

  // Submitting the field also lands here without going through the button, so the guards are
  // repeated. With "Ann" as the current name, " Ann " trims to "Ann" and closes without a request.
  void save() {
    const auto name = trimmed();
    if (saving_ || name.empty()) return;
    if (name == view().current) return close();
    setState([this] {
      saving_ = true;
      error_.reset();
    });
    base::spawn(rename(context().service<app::AppState>(), view().source, name));
  }

  // Takes its arguments by value because the coroutine must own them across the wait. Cancel stays
  // usable meanwhile, so `mounted()` is checked before the state or the navigator is touched.
  base::Task<> rename(std::shared_ptr<app::AppState> state, std::shared_ptr<app::ServerSource> source,
                      std::string name) {
    std::optional<std::string> failure;
    if (state) failure = co_await state->connections().renameKzAccount(std::move(source), std::move(name));
    if (!mounted()) co_return;
    if (!failure) co_return close();
    setState([&] {
      saving_ = false;
      error_ = std::move(failure);
    });
  }

  std::shared_ptr<view::TextController> field_ = std::make_shared<view::TextController>();
  std::optional<std::string> error_;
  bool saving_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> KzChangeName::createState() const { return std::make_shared<KzChangeNameState>(); }

base::Task<> showKzChangeName(view::Context& context, std::shared_ptr<app::ServerSource> source, std::string current) {
  return fx::untilClosed(fx::showFxDialog<bool>(context, [source, current](view::Context&) -> View {
    return KzChangeName{.source = source, .current = current};
  }));
}

}  // namespace ui::kzserver
