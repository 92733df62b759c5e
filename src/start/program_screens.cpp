#include "start/program_screens.hpp"

#include "theme/fx_theme.hpp"
#include "ui/home/home_screen.hpp"
#include "ui/home/no_source_panel.hpp"
#include "ui/scope/source_switcher.hpp"
#include "ui/shell/app_header.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"

namespace start {

std::shared_ptr<ui::shell::Screens> programScreens() {
  auto screens = std::make_shared<ui::shell::Screens>();
  screens->sections[state::NavSection::home] = [](view::Context&, ui::shell::PageMemory& memory) {
    return view::View(ui::home::HomeScreen{.memory = memory.get<ui::home::HomeMemory>()});
  };
  screens->sourceSwitcher = [](view::Context&, bool narrow) {
    return view::View(ui::scope::SourceSwitcher{.narrow = narrow});
  };
  screens->noSourcePanel = [](view::Context&) { return view::View(ui::home::NoSourcePanel{}); };
  screens->waitingOnSources = [](view::Context& context) { return !ui::home::watchWaitingOn(context).empty(); };
  // Until the sign-in screen joins, the first run offers a folder.
  if (!screens->signIn)
    screens->signIn = [](view::Context& context) {
      return view::View(
          view::Box{.fill = theme::fxOf(context).colors.window,
                    .child = view::Column{.children = {ui::shell::AppHeader{.showBrand = true},
                                                       view::Expanded{.child = ui::home::FirstSourcePanel{}}},
                                          .cross = view::CrossAxis::stretch}});
    };
  return screens;
}

}  // namespace start
