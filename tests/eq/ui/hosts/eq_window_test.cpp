// The equalizer's hosts: the geometry of pulling an edge, centring the popover, the room to grow and where the
// window goes, as tables; and the real window beside a main window 935 px wide under a private X display with a
// window manager, opened from the bar's place, grown from its left edge and reopened after a restart.
#include "eq/ui/eq_window.hpp"

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "base/async.hpp"
#include "base/loop.hpp"
#include "eq/eq_controller_fixture.hpp"
#include "support/display.hpp"
#include "support/window_manager.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/platform/window.hpp"
#include "view/provide.hpp"
#include "view/stage.hpp"
#include "view/testing/tester.hpp"
#include "windows/native_panel.hpp"
#include "windows/second_window.hpp"

static auto* const display = ::testing::AddGlobalTestEnvironment(new support::PrivateDisplay);
static auto* const manager = ::testing::AddGlobalTestEnvironment(new support::PrivateWindowManager);

namespace eq::ui {
namespace {

using view::Point;
using view::Size;
using windows::DisplayInfo;
using windows::Edges;

TEST(EqWindowGeometry, PullingAnEdge) {
  const Edges frame{500, 200, 1420, 845};
  struct Case {
    const char* what = nullptr;
    EqEdge edge = EqEdge::left;
    Point delta;
    Size startGrow;
    Size room;
    EqPulled want;
  };
  const Case cases[] = {
      {"left 50 px out: wider, the right edge stays",
       EqEdge::left,
       {-50, 0},
       {0, 0},
       {500, 300},
       {{50, 0}, {450, 200}}},
      {"left back past the start: growth stops at 0", EqEdge::left, {80, 0}, {20, 0}, {500, 300}, {{0, 0}, {520, 200}}},
      {"right: grows, nothing moves", EqEdge::right, {30, 5}, {0, 0}, {500, 300}, {{30, 0}, {500, 200}}},
      {"top-left: both axes, the bottom-right stays",
       EqEdge::topLeft,
       {-10, -20},
       {0, 0},
       {500, 300},
       {{10, 20}, {490, 180}}},
      {"no room left: held at the room", EqEdge::bottom, {0, 400}, {0, 0}, {500, 300}, {{0, 300}, {500, 200}}},
      {"grown past the room: can shrink", EqEdge::right, {-40, 0}, {600, 0}, {100, 0}, {{560, 0}, {500, 200}}},
      {"grown past the room: cannot grow", EqEdge::right, {40, 0}, {600, 0}, {100, 0}, {{600, 0}, {500, 200}}},
  };
  for (const auto& c : cases) EXPECT_EQ(pulled(c.edge, c.delta, c.startGrow, frame, c.room), c.want) << c.what;
}

TEST(EqWindowGeometry, PopoverKeepsItsFirstTop) {
  // First laid out 500 high in a 900 high window: top 200; grown by 150 it stays; at 700 it moves up to keep 8 px.
  EXPECT_EQ(centredAt({1200, 900}, {920, 500}, 500).y, 200);
  EXPECT_EQ(centredAt({1200, 900}, {920, 650}, 500).y, 200);
  EXPECT_EQ(centredAt({1200, 900}, {920, 700}, 500).y, 192);
  EXPECT_EQ(centredAt({1200, 900}, {920, 1000}, 500).y, 8);
  EXPECT_EQ(centredAt({1200, 900}, {920, 500}, 500).x, 140);
}

TEST(EqWindowGeometry, RoomAndPlace) {
  const DisplayInfo small{.name = "A", .frame = {0, 0, 1280, 800}, .workArea = {0, 0, 1280, 770}, .primary = true};
  const DisplayInfo large{.name = "B", .frame = {1280, 0, 3840, 1440}, .workArea = {1280, 0, 3840, 1400}};
  const std::vector<DisplayInfo> both{small, large};
  // The display holding the rectangle's centre, else the largest work area; none at all: 4000 x 3000.
  EXPECT_EQ(EqWindow::room({920, 645}, Edges{100, 100, 1020, 745}, both), (Size{360, 125}));
  EXPECT_EQ(EqWindow::room({920, 645}, std::nullopt, both), (Size{1640, 755}));
  EXPECT_EQ(EqWindow::room({920, 645}, std::nullopt, {}), (Size{4000, 3000}));
  EXPECT_EQ(EqWindow::room({2000, 645}, Edges{0, 0, 10, 10}, both), (Size{0, 125}));
  // A screen that holds less than the window (1600 x 1000 at twice the size) gets it smaller, in its shape.
  const DisplayInfo scaled{.name = "C", .frame = {0, 0, 800, 500}, .workArea = {0, 0, 800, 500}, .scaleFactor = 2};
  EXPECT_EQ(EqWindow::fitted({920, 532}, std::nullopt, {scaled}), (Size{800, 462}));
  EXPECT_EQ(EqWindow::fitted({920, 645}, Edges{0, 0, 800, 500}, {scaled, large}), (Size{713, 500}));
  EXPECT_EQ(EqWindow::fitted({920, 645}, Edges{1300, 0, 2000, 700}, both), (Size{920, 645}));
  EXPECT_EQ(EqWindow::fitted({920, 645}, std::nullopt, {}), (Size{920, 645}));

  // A stored place partly off its display is pulled onto it; else centred on the main window; else the primary
  // display; without displays (100, 100).
  EXPECT_EQ(EqWindow::place(EqPair{1000, 500}, {920, 645}, std::nullopt, {small}), (Point{360, 125}));
  EXPECT_EQ(EqWindow::place(std::nullopt, {920, 645}, Edges{100, 50, 1100, 750}, {small}), (Point{140, 77.5}));
  EXPECT_EQ(EqWindow::place(std::nullopt, {920, 645}, std::nullopt, both), (Point{180, 62.5}));
  EXPECT_EQ(EqWindow::place(std::nullopt, {920, 645}, std::nullopt, {}), (Point{100, 100}));
}

TEST(EqWindowGeometry, RoomInTheMainWindow) {
  EXPECT_FALSE(EqPopover::roomInApp({935, 900}));
  EXPECT_TRUE(EqPopover::roomInApp({936, 900}));
  EXPECT_FALSE(EqPopover::roomInApp({1400, 600}));
}

/// A panel of the base size plus growth whose header (its top 60 px) moves the window, reporting its size.
EqPanelMaker testPanel() {
  return [](view::Context& context, EqPanel panel, std::function<void(Size)> onSized) -> view::View {
    const Size size{kEqWindowSize.width + panel.grow.width, kEqWindowSize.height + panel.grow.height};
    if (onSized) context.afterFrame([onSized, size] { onSized(size); });
    return view::Box{
        .width = size.width,
        .height = size.height,
        .fill = 0xFF24242C,
        .child = view::Column{.children = {view::Gestures{.onDragStart = panel.onWindowDragStart,
                                                          .onDragUpdate =
                                                              [panel](Point, Point at) {
                                                                if (panel.onWindowDragUpdate)
                                                                  panel.onWindowDragUpdate(at);
                                                              },
                                                          .onDragEnd = panel.onWindowDragEnd,
                                                          .child = view::Box{.height = 60, .fill = 0xFF34343E}}}}};
  };
}

TEST(EqWindowLook, AHairlineEdgesTheWindowAndTheHandlesLieOverIt) {
  EqWindow::setPanel(testPanel());
  view::Tester t(EqWindowContent{}, {.size = kEqWindowSize});
  t.settle();
  const auto image = t.image();
  constexpr std::uint32_t kPanel = 0xFF24242C;
  // On each side the outermost pixel is the edge, over the panel it frames; the next one in is the panel.
  for (auto [x, y, inX, inY] : {std::array{0, 300, 1, 300}, std::array{919, 300, 918, 300},
                                std::array{460, 644, 460, 643}, std::array{0, 640, 1, 640}}) {
    EXPECT_NE(image.pixel(x, y), kPanel) << x << "," << y;
    EXPECT_EQ(image.pixel(inX, inY), kPanel) << inX << "," << inY;
  }
}

class EqWindowTest : public EqControllerTest {
 protected:
  /// Runs the loop until `done` holds, moving the test clock on with real time so that the hosts' waits end.
  bool waitFor(const std::function<bool()>& done, base::Duration limit = base::Duration(15000)) {
    const guint ticks = g_timeout_add(
        5,
        [](gpointer data) -> gboolean {
          static_cast<base::TestClock*>(data)->advance(base::Duration(5));
          return G_SOURCE_CONTINUE;
        },
        &clock);
    const bool held = base::runUntil(
        [&] {
          while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
          return done();
        },
        limit);
    g_source_remove(ticks);
    return held;
  }
};

TEST_F(EqWindowTest, NarrowMainWindowOpensItsOwnWindowThatGrowsFromTheLeftAndIsKeptOverARestart) {
  const char* src = std::getenv("KESTRUNE_SOURCE_DIR");
  int argc = 0;
  char** argv = nullptr;
  view::platform::start(argc, argv, src ? std::string(src) + "/data/fonts" : "");
  EqWindow::setPanel(testPanel());
  auto controller = make();

  // The bar's place in a main window 935 wide: 935 − 16 < 920 leaves no room for the popover.
  view::View page = view::Box{
      .fill = 0xFF101014,
      .child = view::View(view::Box{.width = 36, .height = 36, .fill = 0xFF303030}).withHandle(EqPopover::anchor())};
  auto main = std::make_unique<view::platform::Window>(
      view::View(view::ProvideService<EqController>{
          .service = controller,
          .child =
              windows::SecondWindowsHost{
                  .child = view::Overlay{.child = view::Navigator{.initial = {.builder = [page](view::Context&)
                                                                                  -> view::View { return page; }},
                                                                  .root = true}}}}),
      view::platform::WindowOptions{.title = "Kestrune", .size = {935, 700}});
  main->show();
  ASSERT_TRUE(waitFor([&] { return main->stage().windowSize().width > 0 && EqPopover::anchor().mounted(); }));
  ASSERT_TRUE(base::runSync(windows::SecondWindows::enable()));

  auto opened = EqPopover::open();
  ASSERT_TRUE(waitFor([&] { return opened.ready(); }));
  ASSERT_TRUE(EqWindow::isOpen());
  auto window = EqWindow::window();
  std::optional<Edges> before;
  ASSERT_TRUE(waitFor([&] {
    before = windows::NativePanel::bounds(*window);
    return before && before->width() == 920;
  }));

  // The first time it stands centred on the main window.
  const auto mainFrame = windows::NativePanel::mainWindow();
  ASSERT_TRUE(mainFrame && mainFrame->bounds);
  EXPECT_NEAR(before->left + before->width() / 2, mainFrame->bounds->left + mainFrame->bounds->width() / 2, 1);
  EXPECT_NEAR(before->top + before->height() / 2, mainFrame->bounds->top + mainFrame->bounds->height() / 2, 1);

  // Pull the left edge 50 px out: 50 px wider, the right edge where it was.
  // Each step reaches the window before the next, as a hand's would.
  const auto settle = [&] { waitFor([] { return false; }, base::Duration(200)); };
  support::pointerDown(before->left, before->top, 2, 300);
  settle();
  support::pointerToScreen(before->left + 2 - 25, before->top + 300);
  settle();
  support::pointerToScreen(before->left + 2 - 50, before->top + 300);
  settle();
  support::pointerUp();
  std::optional<Edges> after;
  ASSERT_TRUE(waitFor([&] {
    after = windows::NativePanel::bounds(*window);
    return after && after->width() == 970 && controller->windowGrow();
  }));
  EXPECT_EQ(after->right, before->right);
  EXPECT_EQ(after->left, before->left - 50);
  EXPECT_EQ(*controller->windowGrow(), (EqPair{50, 0}));
  ASSERT_TRUE(controller->windowAt());
  EXPECT_EQ(controller->windowAt()->x, after->left);

  // A restart: the window opens where it was, as wide as it was grown.
  auto closed = EqWindow::close();
  ASSERT_TRUE(waitFor([&] { return closed.ready(); }));
  EXPECT_FALSE(EqWindow::isOpen());
  auto again = restart(controller);
  auto reopened = EqWindow::open(again);
  ASSERT_TRUE(waitFor([&] { return reopened.ready(); }));
  ASSERT_TRUE(EqWindow::isOpen());
  window = EqWindow::window();
  std::optional<Edges> restored;
  ASSERT_TRUE(waitFor([&] {
    restored = windows::NativePanel::bounds(*window);
    return restored && restored->width() == 970 && restored->left == after->left;
  }));
  EXPECT_EQ(restored->top, after->top);
  auto closedAgain = EqWindow::close();
  ASSERT_TRUE(waitFor([&] { return closedAgain.ready(); }));
  base::runSync(again->close());
  main.reset();
}

}  // namespace
}  // namespace eq::ui
