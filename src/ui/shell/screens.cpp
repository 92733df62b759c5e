#include "ui/shell/screens.hpp"

#include "theme/page_transition.hpp"
#include "view/navigator.hpp"

namespace ui::shell {

const Screens& screensOf(view::Context& context) {
  static const Screens none;
  auto screens = context.service<Screens>();
  return screens ? *screens : none;
}

base::Task<std::any> openPage(view::Context& context, PageView page, std::string name) {
  if (auto area = context.service<PageArea>()) return area->open(std::move(page), std::move(name));
  return view::navigatorOf(context).push(
      view::Route{.builder = std::move(page), .transition = theme::fxPageTransition(), .name = std::move(name)});
}

}  // namespace ui::shell
