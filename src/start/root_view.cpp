/*
 * Picks the one screen that fits the app's stage and the window's collapsed flag. RootView::build
 * reads the stage and listens to the flag, routed maps the pair to a screen, and waiting supplies
 * the page for stages that have nothing else to show. The chosen screen is wrapped in a provider,
 * so views below it can look up the same window state.
 */
#include "start/root_view.hpp"

#include "app/app_state.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/states.hpp"
#include "ui/shell/app_header.hpp"
#include "ui/shell/library_shell.hpp"
#include "ui/shell/screens.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/provide.hpp"

namespace start {

namespace {

using app::AppStage;
using view::View;

/// A page with the header over a centred progress ring.
View waiting(view::Context& context, bool collapsed) {
  const auto& fx = theme::fxOf(context);
  View header =
      collapsed ? View(ui::shell::CompactHeader{.title = "Kestrune"}) : View(ui::shell::AppHeader{.showBrand = true});
  return view::Box{.fill = fx.colors.window,
                   .child = view::Column{.children = {header, view::Expanded{.child = fx::FxLoading{}}},
                                         .cross = view::CrossAxis::stretch}};
}

/// The screen of one stage; screens the program does not have yet fall back to the waiting page.
View routed(view::Context& context, AppStage stage, bool collapsed) {
  const auto& screens = ui::shell::screensOf(context);
  switch (stage) {
    case AppStage::ready:
      return ui::shell::LibraryShell{};
    case AppStage::chooseSource:
    case AppStage::awaitingPin:
      // The hooks in screens are optional, so each is tested before it is called. With signIn
      // unset, chooseSource can still get the no-source panel, while awaitingPin goes straight to
      // the waiting page.
      if (!collapsed && screens.signIn) return screens.signIn(context);
      if (!collapsed && stage == AppStage::chooseSource && screens.noSourcePanel)
        return view::Box{.fill = theme::fxOf(context).colors.window,
                         .child = view::Column{.children = {ui::shell::AppHeader{.showBrand = true},
                                                            view::Expanded{.child = screens.noSourcePanel(context)}},
                                               .cross = view::CrossAxis::stretch}};
      return waiting(context, collapsed);
    case AppStage::pickServer:
      if (!collapsed && screens.serverPicker) return screens.serverPicker(context);
      return waiting(context, collapsed);
    case AppStage::loading:
    case AppStage::connecting:
      return waiting(context, collapsed);
  }
  // Each listed stage returns inside the switch; this covers a value outside them, so the function
  // has a result on every path.
  return waiting(context, collapsed);
}

}  // namespace

View RootView::build(view::Context& context) const {
  auto window = windowState ? windowState() : nullptr;
  // Without an AppState service there is no stage to read, and loading leads to the waiting page.
  const auto stage = context.service<app::AppState>()
                         ? context.selectService<app::AppState>([](app::AppState& s) { return s.stage(); })
                         : AppStage::loading;
  View screen;
  if (window) {
    // The builder reads the flag when it runs instead of capturing its value, so each notification
    // routes with the current one. The captured shared pointer keeps the window state alive for
    // the builder.
    screen = view::Listen{.notifier = window->collapsedShown(), .builder = [stage, window](view::Context& inner) {
                            return routed(inner, stage, window->collapsedShown()->value());
                          }};
  } else {
    // With no window state the window counts as not collapsed.
    screen = routed(context, stage, false);
  }
  return view::ProvideService<windows::WindowState>{.service = window, .child = screen};
}

}  // namespace start
