#include "ui/shell/screens.hpp"

#include "theme/page_transition.hpp"
#include "view/navigator.hpp"

namespace ui::shell {

const Screens& screensOf(view::Context& context) {
  static const Screens none;
  auto screens = context.service<Screens>();
  return screens ? *screens : none;
}

void openPage(view::Context& context, PageView page) {
  if (auto area = context.service<PageArea>()) {
    area->open(std::move(page));
    return;
  }
  base::spawn(view::navigatorOf(context).push(
      view::Route{.builder = std::move(page), .transition = theme::fxPageTransition(), .name = "page"}));
}

}  // namespace ui::shell
