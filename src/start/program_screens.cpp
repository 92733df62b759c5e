#include "start/program_screens.hpp"

namespace start {

std::shared_ptr<ui::shell::Screens> programScreens() {
  auto screens = std::make_shared<ui::shell::Screens>();
  return screens;
}

}  // namespace start
