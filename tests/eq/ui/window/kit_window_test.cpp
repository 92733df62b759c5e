// The equalizer's kit in a real window under a private display: a click on hold-to-bypass with its press and
// release sent together, the keyboard turning a knob and typing a value, and a picture of the window.
#include <cstdlib>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "base/loop.hpp"
#include "eq/ui/kit_scene.hpp"
#include "support/display.hpp"
#include "support/session_bus.hpp"
#include "support/window_steps.hpp"
#include "view/focus.hpp"
#include "view/overlay.hpp"
#include "view/platform/window.hpp"
#include "view/semantics.hpp"
#include "view/text_field.hpp"

static auto* const bus = ::testing::AddGlobalTestEnvironment(new support::PrivateSessionBus);
static auto* const display = ::testing::AddGlobalTestEnvironment(new support::PrivateDisplay);

namespace eq::ui {
namespace {

using support::waitFor;

/// Where the control a reader knows by `label` lies in the window.
view::Rect rectOf(view::Element& root, const std::string& label) {
  view::Rect found;
  std::function<void(view::Element&)> walk = [&](view::Element& e) {
    if (const auto* s = e.semantics(); s && s->label == label && found.empty()) found = e.globalRect();
    e.forEachChild(walk);
  };
  walk(root);
  return found;
}

/// Whether the text field a reader knows by `label` holds the focus.
bool editing(view::Element& root, const std::string& label) {
  bool found = false;
  std::function<void(view::Element&)> walk = [&](view::Element& e) {
    if (const auto* f = e.view().as<view::TextField>(); f && f->label == label && e.focusNode())
      found = found || e.focusNode()->focused();
    e.forEachChild(walk);
  };
  walk(root);
  return found;
}

TEST(EqKitWindow, BypassKnobAndValueInARealWindow) {
  const char* src = std::getenv("KESTRUNE_SOURCE_DIR");
  int argc = 0;
  char** argv = nullptr;
  view::platform::start(argc, argv, src ? std::string(src) + "/data/fonts" : "");

  auto state = std::make_shared<testing::SceneState>();
  auto window = std::make_unique<view::platform::Window>(
      view::View(view::Overlay{.child = testing::kitScene(state)}),
      view::platform::WindowOptions{.title = "equalizer kit", .size = {1000, 760}});
  window->show();
  ASSERT_TRUE(waitFor(
      [&] { return gtk_widget_get_mapped(GTK_WIDGET(window->native())) && window->stage().windowSize().width > 0; }));
  ASSERT_TRUE(waitFor([] { return support::windowShown(1000, 760); }));
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window->native())), &x, &y);

  // The press and the release reach the window together, before it can rebuild in between: the hold ends.
  auto& root = *window->stage().root();
  const auto bypass = rectOf(root, "Hold to bypass").center();
  support::click(x, y, bypass.x, bypass.y);
  ASSERT_TRUE(waitFor([&] { return state->holds.size() >= 2; }));
  EXPECT_EQ(state->holds, (std::vector<bool>{true, false}));
  EXPECT_FALSE(state->bypassed);

  // A click on the gain knob's dial focuses it, and the arrow keys turn it half a decibel a step.
  const auto gain = rectOf(root, "Band 1 gain");
  support::click(x, y, gain.center().x, gain.top() + 36);
  support::keys("Up Up");
  ASSERT_TRUE(waitFor([&] { return state->gain == 5.5; })) << state->gain;

  // Typing into the preamp's value: a double click opens it, each number applies, Enter keeps it.
  const auto preamp = rectOf(root, "Preamp").center();
  const std::string twice = "xdotool mousemove " + std::to_string(x + static_cast<int>(preamp.x)) + " " +
                            std::to_string(y + static_cast<int>(preamp.y)) + " click --repeat 2 --delay 60 1";
  ASSERT_EQ(std::system(twice.c_str()), 0);
  ASSERT_TRUE(waitFor([&] { return editing(root, "Preamp"); }));
  // Typed as keys: xdotool would read a leading "-" of typed text as an option of its own.
  support::keys("minus 6");
  support::keys("Return");
  ASSERT_TRUE(waitFor([&] { return state->preamp == -6 && !state->automatic; })) << state->preamp;

  support::picture(*window, "eq_kit_window.png");
  window.reset();
}

}  // namespace
}  // namespace eq::ui
