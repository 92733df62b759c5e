// The equalizer panel in a real window under a private X display: a click mid-plot adds a band, an Alt-drag of its
// point raises its Q, and a picture of each state of the plot is taken from the window.
#include <cstdlib>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "eq/eq_controller.hpp"
#include "eq/ui/eq_panel_state.hpp"
#include "eq/ui/eq_response_plot.hpp"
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
  void dispose() override { disposed_ = true; }
};

using support::picture;
using support::run;
using support::waitFor;

TEST(EqPlotWindow, ClicksAndDragsInARealWindow) {
  const char* src = std::getenv("KESTRUNE_SOURCE_DIR");
  int argc = 0;
  char** argv = nullptr;
  view::platform::start(argc, argv, src ? std::string(src) + "/data/fonts" : "");

  auto eq = base::make<EqController>(base::Preferences::inMemory(), EqCapabilities::permissive(),
                                     EqChainTarget([](EqChainPtr) {}), std::make_shared<FixedWatcher>());
  eq->setOn(true);
  while (!eq->editedBands().empty()) eq->removeBand(0);
  eq->addBand(EqBand{.shape = EqShape::lowShelf, .freq = 90, .gain = 3, .q = 0.7});
  eq->addBand(EqBand{.shape = EqShape::bell, .freq = 3000, .gain = -4, .q = 1.4});

  auto window = std::make_unique<view::platform::Window>(
      view::Overlay{.child = view::Box{.fill = theme::builtInTheme().colors.window,
                                       .child = view::ProvideService<EqController>{.service = eq, .child = EqPanel{}}}},
      view::platform::WindowOptions{.title = "equalizer", .size = {920, 520}});
  window->show();
  ASSERT_TRUE(waitFor(
      [&] { return gtk_widget_get_mapped(GTK_WIDGET(window->native())) && window->stage().windowSize().width > 0; }));
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window->native())), &x, &y);
  // The plot lies 20 px in and 148 px down, under the header and the slots, and its strip of controls; its middle is
  // 632 Hz at 0 dB.
  const int midX = x + 20 + 440, midY = y + 148 + static_cast<int>(kPlotHeadroom) + 130;
  run("xdotool mousemove " + std::to_string(midX) + " " + std::to_string(midY) + " click 1");
  ASSERT_TRUE(waitFor([&] { return eq->editedBands().size() == 3; }));
  EXPECT_EQ(eq->editedBands()[2].freq, 632);
  EXPECT_EQ(eq->editedBands()[2].q, 1);
  picture(*window, "eq_window_live.png");

  run("xdotool keydown alt mousedown 1 mousemove " + std::to_string(midX) + " " + std::to_string(midY - 40) +
      " mousemove " + std::to_string(midX) + " " + std::to_string(midY - 80) + " mouseup 1 keyup alt");
  ASSERT_TRUE(waitFor([&] { return eq->editedBands()[2].q == 4; })) << eq->editedBands()[2].q;

  eq->setSolo(1);
  picture(*window, "eq_window_solo.png");
  eq->setSolo(std::nullopt);
  eq->holdBypass(true);
  picture(*window, "eq_window_bypassed.png");
  eq->holdBypass(false);
  eq->setOn(false);
  picture(*window, "eq_window_off.png");
  window.reset();
  eq->dispose();
}

}  // namespace
}  // namespace eq::ui
