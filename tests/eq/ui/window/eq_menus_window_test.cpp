// The equalizer panel's menus in a real window under a private X display: the slots open them with real clicks, and
// a picture of the panel is taken with each menu open.
#include <cstdlib>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "eq/eq_controller.hpp"
#include "eq/ui/eq_panel_state.hpp"
#include "support/window_steps.hpp"
#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/overlay.hpp"
#include "view/platform/window.hpp"
#include "view/provide.hpp"

// The private display and session bus are the program's, set up beside the kit's window test.

namespace eq::ui {
namespace {

class FixedWatcher : public EqOutputWatcher {
 public:
  FixedWatcher() : EqOutputWatcher({.id = "default", .name = "Speakers", .kind = EqOutputKind::speakers}) {}
  void dispose() override {}
  void use(const EqOutput& output) { report(output); }
};

using support::letDraw;
using support::picture;
using support::waitFor;

/// Runs a command, then lets the window draw what it changed before the next one.
void run(const std::string& command) {
  support::run(command);
  letDraw(30);
}

TEST(EqMenusWindow, SlotsOpenTheirMenusWithRealClicks) {
  const char* src = std::getenv("KESTRUNE_SOURCE_DIR");
  int argc = 0;
  char** argv = nullptr;
  view::platform::start(argc, argv, src ? std::string(src) + "/data/fonts" : "");

  auto watcher = std::make_shared<FixedWatcher>();
  auto eq = base::make<EqController>(base::Preferences::inMemory(), EqCapabilities::permissive(),
                                     EqChainTarget([](EqChainPtr) {}), watcher);
  watcher->use({.id = "usb-phones", .name = "Desk headphones", .kind = EqOutputKind::headphones});
  watcher->use({.id = "default", .name = "Speakers", .kind = EqOutputKind::speakers});
  eq->setOn(true);
  eq->applyPreset("Rock");
  eq->savePreset("Evening");
  eq->setCorrection(EqCorrection::make("Desk Phones", "Yours",
                                       {EqBand{.shape = EqShape::lowShelf, .freq = 105, .gain = 4, .q = 0.7},
                                        EqBand{.freq = 3200, .gain = -3, .q = 2}}));
  eq->saveCorrectionAs("Desk Phones");

  auto window = std::make_unique<view::platform::Window>(
      view::Overlay{.child = view::Box{.align = view::Alignment::topLeft(),
                                       .fill = theme::builtInTheme().colors.window,
                                       .child = view::ProvideService<EqController>{.service = eq, .child = EqPanel{}}}},
      view::platform::WindowOptions{.title = "equalizer", .size = {960, 820}});
  window->show();
  ASSERT_TRUE(waitFor(
      [&] { return gtk_widget_get_mapped(GTK_WIDGET(window->native())) && window->stage().windowSize().width > 0; }));
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window->native())), &x, &y);
  picture(*window, "eq_panel.png");

  // The slots sit 14 px under the 64 px header, 288 px wide with equal gaps; their middles are 106 px down.
  const int slotY = y + 64 + 14 + 28;
  const auto click = [&](int sx) {
    run("xdotool mousemove " + std::to_string(x + sx) + " " + std::to_string(slotY) + " click 1");
  };
  click(20 + 144);
  picture(*window, "eq_menu_presets.png");
  click(460);
  picture(*window, "eq_menu_correction.png");
  click(920 - 20 - 144);
  picture(*window, "eq_menu_outputs.png");
  click(920 - 20 - 144);
  // The headphone list and the import tab of the correction menu.
  click(460);
  run("xdotool mousemove " + std::to_string(x + 516) + " " + std::to_string(y + 255) + " click 1");
  picture(*window, "eq_menu_correction_all.png");
  run("xdotool mousemove " + std::to_string(x + 642) + " " + std::to_string(y + 255) + " click 1");
  picture(*window, "eq_menu_correction_import.png");
  click(460);
  // A right click on the fifth band's point opens its menu beside it.
  run("xdotool mousemove " + std::to_string(x + 430) + " " + std::to_string(y + 283) + " click 3");
  picture(*window, "eq_menu_band.png");
  window.reset();
  eq->dispose();
}

}  // namespace
}  // namespace eq::ui
