// The kit in a real window under a private X display: typing names into a tag field, pressing a pill by its
// label through the keyboard, rating with the arrow keys, and a picture of what the window shows.
#include <cstdlib>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "base/loop.hpp"
#include "support/display.hpp"
#include "support/session_bus.hpp"
#include "support/window_steps.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/format_badge.hpp"
#include "ui/fx/star_rating.hpp"
#include "ui/fx/tag_field.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/overlay.hpp"
#include "view/platform/window.hpp"

static auto* const bus = ::testing::AddGlobalTestEnvironment(new support::PrivateSessionBus);
static auto* const display = ::testing::AddGlobalTestEnvironment(new support::PrivateDisplay);

namespace fx {
namespace {

using view::View;

using support::run;
using support::waitFor;

TEST(KitWindow, TagFieldStarsAndPillsInARealWindow) {
  const char* src = std::getenv("KESTRUNE_SOURCE_DIR");
  int argc = 0;
  char** argv = nullptr;
  view::platform::start(argc, argv, src ? std::string(src) + "/data/fonts" : "");

  auto genres = std::make_shared<view::TextController>("Ambient");
  double rating = 6;
  int saves = 0;
  std::unique_ptr<view::platform::Window> window;
  auto root = [&] {
    const auto& fx = theme::builtInTheme();
    return View(view::Overlay{
        .child = view::Box{
            .padding = view::Insets::all(24),
            .align = view::Alignment::topLeft(),
            .fill = fx.colors.base,
            .child = view::Column{
                .children = {view::Box{.width = 420,
                                       .child = FxTagField{.controller = genres,
                                                           .suggestions = {"Ambient", "Downtempo", "Drum & Bass"},
                                                           .hint = "Add a genre",
                                                           .tagKeys = true,
                                                           .label = "Genres"}},
                             StarRating{
                                 .value = rating, .onChanged = [&](double r) { rating = r; }, .size = 18, .gap = 3},
                             FormatBadge{.codec = "flac", .bitrate = 2116, .sampleRate = 96000, .bitDepth = 24},
                             view::Row{
                                 .children = {FxPill{.label = "Cancel", .onTap = [] {}},
                                              FxPill{.label = "Save", .onTap = [&] { ++saves; }, .primary = true}},
                                 .gap = 8,
                                 .shrink = true}},
                .gap = 18,
                .cross = view::CrossAxis::start,
                .shrink = true}}});
  };
  window = std::make_unique<view::platform::Window>(root(),
                                                    view::platform::WindowOptions{.title = "kit", .size = {480, 360}});
  window->show();
  ASSERT_TRUE(waitFor(
      [&] { return gtk_widget_get_mapped(GTK_WIDGET(window->native())) && window->stage().windowSize().width > 0; }));
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window->native())), &x, &y);

  // Click into the field and type: the names before each separator become chips.
  run("xdotool mousemove " + std::to_string(x + 300) + " " + std::to_string(y + 46) + " click 1");
  run("xdotool type 'Jazz; Soul, Fu'");
  ASSERT_TRUE(waitFor([&] { return genres->text() == "Ambient; Jazz; Soul; Fu"; })) << genres->text();
  run("xdotool key Return");
  ASSERT_TRUE(waitFor([&] { return genres->text() == "Ambient; Jazz; Soul; Fu"; }));

  // Tab leaves the field for the stars; the arrow keys rate half a star at a time.
  run("xdotool key Tab Right");
  ASSERT_TRUE(waitFor([&] { return rating == 7; })) << rating;

  // Tab on to the pills and press Save with the keyboard.
  run("xdotool key Tab Tab Return");
  ASSERT_TRUE(waitFor([&] { return saves == 1; }));

  support::picture(*window, "kit_window.png");
  window.reset();
}

}  // namespace
}  // namespace fx
