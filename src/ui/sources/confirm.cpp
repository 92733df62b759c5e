#include "ui/sources/confirm.hpp"

#include "ui/fx/dialog.hpp"
#include "view/navigator.hpp"

namespace sources {

namespace {

base::Task<bool> yes(base::Task<std::optional<bool>> shown) {
  auto answer = co_await std::move(shown);
  co_return answer.value_or(false);
}

}  // namespace

base::Task<bool> confirm(view::Context& context, std::string confirmLabel, std::string text, std::string title) {
  return yes(fx::showFxDialog<bool>(context, [confirmLabel, text, title](view::Context& c) -> view::View {
    return fx::FxAlertDialog{
        .title = title,
        .text = text,
        .actions = {
            fx::FxPill{.label = "Cancel", .onTap = [&c] { view::navigatorOf(c, true).pop(false); }},
            fx::FxPill{
                .label = confirmLabel, .onTap = [&c] { view::navigatorOf(c, true).pop(true); }, .primary = true}}};
  }));
}

}  // namespace sources
