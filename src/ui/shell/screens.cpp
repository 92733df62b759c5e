#include "ui/shell/screens.hpp"

namespace ui::shell {

const Screens& screensOf(view::Context& context) {
  static const Screens none;
  auto screens = context.service<Screens>();
  return screens ? *screens : none;
}

}  // namespace ui::shell
