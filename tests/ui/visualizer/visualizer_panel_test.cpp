// The visualizer panel, its plate controls and the MilkDrop view, on the headless image; the MilkDrop picture comes
// from the real render plug-in on Mesa's software renderer.
#include "ui/visualizer/visualizer_panel.hpp"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "state/app_settings.hpp"
#include "support/audio_fixtures.hpp"
#include "theme/fx_theme.hpp"
#include "ui/visualizer/milkdrop_view.hpp"
#include "ui/visualizer/plate_controls.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/keyboard.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

// Has C linkage, so the name here must match its definition exactly. Only the test that needs a
// real picture passes the result to the panel; the others leave the channel unset.
extern "C" const KestrunePresetview* presetview_plugin_channel();

namespace ui::visualizer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using view::By;

// Runs the loop until the task is done and returns its result, waiting at most 30 seconds, so the
// tests can call asynchronous code in plain sequence.
template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), std::chrono::seconds(30));
}

// Puts a view on the theme's window colour, so that saved images show the controls against the
// background they are drawn for.
view::View onWindow(view::View child) {
  return view::Box{.fill = theme::builtInTheme().colors.window, .child = std::move(child)};
}

TEST(PlateControlsTest, TheKnobStepsByDragWheelAndKeys) {
  std::vector<int> asked;
  std::vector<bool> active;
  int value = 3;
  // Builds the knob from the current value. The callbacks change the variable but do not rebuild
  // the view, so within one gesture the knob has to count on from its own last step: a long drag
  // from 3 asks for 4 and then 5.
  const auto knob = [&] {
    return onWindow(view::Box{.align = view::Alignment::center(),
                              .child = SpeedKnob{.value = value,
                                                 .onChanged =
                                                     [&](int step) {
                                                       asked.push_back(step);
                                                       value = step;
                                                     },
                                                 .onActive = [&](bool on) { active.push_back(on); }}});
  };
  view::Tester t(knob(), {.size = {300, 200}});
  const auto dial = By::key("speedKnob.dial");
  struct Drag {
    int from;
    double up;
    std::vector<int> asked;
  };
  // Dragging up raises the step. From 3, 12 pixels are too few and 13 give one step. At either end
  // of the range, 0 and 5, dragging further asks for nothing.
  for (const auto& d : std::vector<Drag>{{3, 60, {4, 5}}, {3, 12, {}}, {3, 13, {4}}, {5, 200, {}}, {0, -40, {}}}) {
    value = d.from;
    // A new root carries the starting value to the knob. The list is cleared after that, so that
    // it holds only what the drag itself asks for.
    t.setRoot(knob());
    t.pump();
    asked.clear();
    t.drag(dial, {0, -d.up}, 20);
    EXPECT_EQ(asked, d.asked) << "from " << d.from << " up " << d.up;
  }
  EXPECT_EQ(active.back(), true) << "the drag took the focus, which it keeps";

  value = 3;
  t.setRoot(knob());
  t.pump();
  asked.clear();
  // End asks for 5 and Home for 0. Up at 5, and Left and the downward wheel at 0, have nowhere to
  // go and must not report a step.
  t.key("End");
  t.key("Up");
  t.key("Home");
  t.key("Left");
  t.scroll(dial, 40);
  EXPECT_EQ(asked, (std::vector<int>{5, 0}));
  t.scroll(dial, -40);
  // A double tap goes back to 3, wherever the knob stands.
  t.doubleTap(dial);
  EXPECT_EQ(asked, (std::vector<int>{5, 0, 1, 3}));
  // Goes through the semantics node instead of the dial, as assistive technology would.
  t.increase(By::label("Speed"));
  EXPECT_EQ(asked.back(), 4);
  t.savePng("speed_knob.png");
}

TEST(PlateControlsTest, ButtonsSwitchesAndTheNameKeepToTheirRules) {
  std::vector<std::string> pressed;
  std::vector<bool> switched;
  // 300 wide letters need far more room than the button may take, which makes the width limit
  // checked below matter.
  const std::string longName(300, 'W');
  view::Tester t(onWindow(view::Column{
                     .children = {PlateIcons{.icons = {{.icon = fx::namedIcon("skip-back"), .tip = "Previous preset"},
                                                       {.icon = fx::namedIcon("skip-forward"),
                                                        .tip = "Next preset",
                                                        .onTap = [&] { pressed.push_back("next"); }}}},
                                  LedSwitch{.label = "Rotate",
                                            .semanticLabel = "Camera rotates",
                                            .on = true,
                                            .onChanged = [&](bool on) { switched.push_back(on); }},
                                  PresetNameButton{.name = longName, .onTap = [&] { pressed.push_back("name"); }}},
                     .cross = view::CrossAxis::start}),
                 {.size = {800, 300}});
  // The disabled icon takes no focus; the others are reached in order.
  EXPECT_EQ(t.tabCycle(), (std::vector<std::string>{"Next preset", "Camera rotates", "Presets"}));
  // This icon has no callback, which is what disables it, so the tap must leave no trace in the
  // list.
  t.tap(By::label("Previous preset"));
  t.tap(By::label("Next preset"));
  t.tap(By::label("Camera rotates"));
  t.activate(By::label("Presets"));
  EXPECT_EQ(pressed, (std::vector<std::string>{"next", "name"}));
  // The switch was built as on, so a tap asks for off.
  EXPECT_EQ(switched, std::vector<bool>{false});
  EXPECT_LE(t.rectOf(By::label("Presets")).width, 420);
  t.savePng("plate_controls.png");
}

// Gives each test a presets folder and loaded settings. The panel and the library share the one
// settings object, so a test can press a control and read the effect from settings_.
class VisualizerPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fixtures::testFolder() / "presets";
    fs::create_directories(folder_);
    settings_ = base::make<state::AppSettings>();
    // Preferences kept in memory start out empty and leave nothing behind for the next test.
    await(settings_->load(base::Preferences::inMemory()));
  }

  // Makes a library whose only source is the test's folder. Loading scans that folder, so a test
  // writes its preset files before calling this. Passing false leaves the library unscanned, which
  // lets a test see whether the panel starts a scan by itself.
  std::shared_ptr<::visualizer::MilkdropPresets> library(bool load = true) {
    auto presets = base::make<::visualizer::MilkdropPresets>(
        settings_, ::visualizer::MilkdropSources{.folder = [f = folder_] { return f; }, .archive = {}, .own = {}});
    if (load) await(presets->load());
    return presets;
  }

  // The panel looks up its settings among its ancestors, so it has to be wrapped in their
  // provider.
  view::View panel(VisualizerPanel p) {
    return view::ProvideService<state::AppSettings>{.service = settings_, .child = std::move(p)};
  }

  /// Stands in for the presets side panel, saying how it was opened.
  static view::View sidePanel(view::Context&, const PresetsPanelInputs& in) {
    return view::Box{
        .width = 200, .fill = 0xFF222222, .child = view::Text{in.importing ? "importing" : "browsing", {}}};
  }

  fs::path folder_;
  std::shared_ptr<state::AppSettings> settings_;
};

TEST_F(VisualizerPanelTest, AnEmptyLibraryOffersToAddPresets) {
  auto presets = library();
  view::Tester t(panel({.presets = presets}), {.size = {800, 600}});
  t.pump();
  EXPECT_TRUE(t.exists(By::text("No MilkDrop presets yet.")));
  // With no side panel to add them in, nothing offers to.
  EXPECT_FALSE(t.exists(By::label("Add MilkDrop presets")));

  // The same library with a side panel now offers the button, and pressing it opens the side panel
  // for importing, not browsing.
  t.setRoot(panel({.presets = presets, .presetsPanel = sidePanel}));
  t.pump();
  t.tap(By::label("Add MilkDrop presets"));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("importing")));
  t.savePng("visualizer_empty.png");
}

TEST_F(VisualizerPanelTest, TheControlsShowUnderThePointerAndFollowTheWalk) {
  // A header line is enough for a file to be listed; nothing is drawn from these presets here.
  for (const char* name : {"Alpha.milk", "Beta.milk", "Gamma.milk"}) std::ofstream(folder_ / name) << "[preset00]\n";
  auto presets = library();
  await(presets->setHiddenAll(presets->presets(), true));
  view::Tester t(panel({.presets = presets, .presetsPanel = sidePanel}), {.size = {1000, 600}});
  t.pump();
  // With every preset hidden the view finds none to show: no favourite or hide button, and the name reads
  // "Presets".
  t.hoverAt({500, 300});
  // Gives the controls time to fade in under the pointer.
  t.advance(300ms);
  EXPECT_FALSE(t.exists(By::label("Add to favorites")));
  EXPECT_FALSE(t.exists(By::label("Hide this preset")));
  EXPECT_TRUE(t.exists(By::text("Presets")));

  // Going straight to a preset shows it even while it is hidden; hiding only takes it out of the
  // walk.
  presets->go(presets->presets()[0]);
  t.advance(300ms);
  EXPECT_TRUE(t.exists(By::text("Alpha")));
  EXPECT_EQ(t.tabCycle(), (std::vector<std::string>{"Stay on this preset", "Next preset", "Add to favorites",
                                                    "Hide this preset", "Presets"}))
      << "at the first entry there is no previous preset";
  // The walk needs visible presets to step to. On the second entry there is a previous one, which
  // brings the sixth stop into the focus order.
  await(presets->setHiddenAll(presets->presets(), false));
  presets->next();
  t.advance(300ms);
  EXPECT_EQ(t.tabCycle().size(), 6u);

  t.tap(By::label("Add to favorites"));
  // The change goes through asynchronous code, so the label is polled for and not expected after a
  // single pump.
  ASSERT_TRUE(base::runUntil(
      [&] {
        t.pump();
        return t.exists(By::label("Remove from favorites"));
      },
      10s));
  EXPECT_TRUE(presets->isFavorite(*presets->current()));

  t.tap(By::label("Stay on this preset"));
  ASSERT_TRUE(base::runUntil(
      [&] {
        t.pump();
        return !settings_->milkdropAutoNext();
      },
      10s));
  // The label names what the next press will do, so it changes once the automatic walk is off.
  EXPECT_TRUE(t.exists(By::label("Change preset every 30 seconds")));

  // The name button opens the side panel for browsing; a click beside it closes it.
  t.tap(By::label("Presets"));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("browsing")));
  t.savePng("visualizer_controls.png");
  // Well clear of the side panel, which is only 200 wide.
  t.tapAt({700, 200});
  t.pump();
  EXPECT_FALSE(t.exists(By::text("browsing")));

  // Away from the panel the controls fade out and leave the focus order.
  t.leaveWindow();
  t.advance(400ms);
  EXPECT_TRUE(t.tabCycle().empty());
}

TEST_F(VisualizerPanelTest, TheTunnelTakesItsOwnControlsAndLeavesTheLibraryAlone) {
  // Left unscanned on purpose: the check further down shows that the tunnel did not start a scan.
  auto presets = library(false);
  int tunnels = 0;
  // Stands in for the tunnel, counting how often it is built and showing the speed it was given,
  // so a changed setting can be read from the text.
  auto tunnel = [&tunnels](view::Context&, const TunnelInputs& in) {
    ++tunnels;
    return view::View(view::Box{.fill = 0xFF000000, .child = view::Text{"speed " + std::to_string(in.speed), {}}});
  };
  view::Tester t(panel({.presets = presets, .forceTunnel = true, .tunnel = tunnel, .presetsPanel = sidePanel}),
                 {.size = {800, 600}});
  t.pump();
  EXPECT_GT(tunnels, 0);
  EXPECT_TRUE(t.exists(By::text("speed 3")));
  t.hoverAt({400, 300});
  t.advance(300ms);
  EXPECT_EQ(t.tabCycle(), (std::vector<std::string>{"Camera rotates", "Mouse moves the camera", "Speed"}));
  t.tap(By::label("Mouse moves the camera"));
  ASSERT_TRUE(base::runUntil(
      [&] {
        t.pump();
        return settings_->visualizerMouse();
      },
      10s));
  // The knob keeps the controls while it has the focus, with the pointer gone.
  t.tap(By::key("speedKnob.dial"));
  t.key("Up");
  t.leaveWindow();
  t.advance(400ms);
  ASSERT_TRUE(t.focusedSemantics());
  EXPECT_EQ(t.focusedSemantics()->label, "Speed");
  // The controls are taken out of the focus order by this wrapper when they hide, so it must not
  // exclude them while the knob is in use.
  EXPECT_FALSE(t.one(By::type<view::ExcludeFocus>()).view().as<view::ExcludeFocus>()->exclude);
  ASSERT_TRUE(base::runUntil(
      [&] {
        t.pump();
        return settings_->visualizerSpeed() == 4;
      },
      10s));
  // The new speed has travelled the whole way round: from the knob to the settings and back into
  // the tunnel's inputs.
  EXPECT_TRUE(t.exists(By::text("speed 4")));
  EXPECT_FALSE(presets->scanned());

  // Without a tunnel the panel shows MilkDrop, whatever it is asked.
  t.setRoot(panel({.presets = presets, .forceTunnel = true}));
  // Falling back to MilkDrop starts the scan that the tunnel did not need.
  ASSERT_TRUE(base::runUntil(
      [&] {
        t.pump();
        return presets->scanned();
      },
      10s));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("No MilkDrop presets yet.")));
}

TEST_F(VisualizerPanelTest, TheMilkdropPictureFadesInOnceTheRendererHasAnswered) {
  // A stock preset from the system's projectM files. The copy throws if it is not installed, which
  // fails the test instead of skipping it.
  fs::copy_file("/usr/share/projectM/presets/presets_stock/Aderrasi - Agitator.milk", folder_ / "Agitator.milk");
  auto presets = library();
  view::Tester t(panel({.presets = presets, .channel = presetview_plugin_channel()}), {.size = {320, 180}});
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Loading visualizer…")));
  // Real time for the render thread, test time for the view.
  const auto revealed = [&] {
    // Up to 1000 rounds, each with 16 ms of test time and a 2 ms sleep, give the render thread at
    // least 2 seconds to answer.
    for (int i = 0; i < 1000; ++i) {
      t.advance(16ms);
      std::this_thread::sleep_for(2ms);
      if (!t.exists(By::text("Loading visualizer…"))) return true;
    }
    return false;
  };
  ASSERT_TRUE(revealed());
  // The loading text goes before the picture is fully in, so the fade gets time to finish.
  t.advance(1800ms, 100ms);
  const auto image = t.freshImage();
  int lit = 0;
  // Every ninth pixel each way makes 720 samples. Alpha is masked off, so opaque black does not
  // count as lit.
  for (int y = 0; y < image.height(); y += 9)
    for (int x = 0; x < image.width(); x += 9) lit += (image.pixel(x, y) & 0xFFFFFF) != 0 ? 1 : 0;
  EXPECT_GT(lit, 10) << "the preset's picture shows";
  t.savePng("milkdrop_view.png");
}

TEST_F(VisualizerPanelTest, WithoutThePlugInTheViewSaysSo) {
  // One preset keeps the empty library's message away, so the view gets as far as needing the
  // renderer. No channel is passed, and that must lead to the message, not to endless loading.
  std::ofstream(folder_ / "One.milk") << "[preset00]\n";
  auto presets = library();
  view::Tester t(panel({.presets = presets}), {.size = {640, 360}});
  ASSERT_TRUE(base::runUntil(
      [&] {
        t.advance(16ms);
        return t.exists(By::text("MilkDrop is not available on this system yet."));
      },
      10s));
}

}  // namespace
}  // namespace ui::visualizer
