// The shared scrolling pieces: the route mirror, the gliding wheel, the shades under lists and pinned headers,
// and the widened hit area.
#include "ui/fx/scrolling.hpp"

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/stage.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace fx {
namespace {

using namespace std::chrono_literals;
using view::By;
using view::Tester;
using view::View;

TEST(RouteStack, MirrorsTheNavigatorAndReportsEachChangeAfterItsFrame) {
  int changes = 0, pushes = 0;
  Tester t(View(view::Box{}));
  auto stack = std::make_shared<RouteStack>(t.stage(), [&] { ++changes; }, [&] { ++pushes; });
  auto page = [](std::string name) {
    return view::Route{.builder = [name](view::Context&) { return View(view::Text{name}); }, .name = name};
  };
  t.setRoot(view::Navigator{.initial = page("A"), .observer = stack});
  t.pump();
  ASSERT_EQ(stack->routes().size(), 1u);
  EXPECT_EQ(changes, 1);
  // Reported after the frame, not at once.
  stack->didRemove({42, "not there"});
  EXPECT_EQ(changes, 1);
  t.pump();
  EXPECT_EQ(changes, 2);

  auto& nav = t.stateOf<view::NavigatorState>(By::text("A"));
  base::spawn([](base::Task<std::any> done) -> base::Task<> { co_await std::move(done); }(nav.push(page("B"))));
  t.settle();
  EXPECT_EQ(stack->top()->name, "B");
  nav.pop();
  t.settle();
  ASSERT_EQ(stack->routes().size(), 1u);
  EXPECT_EQ(stack->top()->name, "A");
  // Replacing puts the new route on top; popping one that is not there changes nothing but is still told.
  stack->didReplace(stack->top(), {99, "C"});
  stack->didPop({7, "gone"});
  t.pump();
  ASSERT_EQ(stack->routes().size(), 1u);
  EXPECT_EQ(stack->top()->name, "C");
  EXPECT_EQ(pushes, 2);
  EXPECT_EQ(changes, 6);
}

/// A list 1000 px longer than its 200 px viewport, scrolled by a SmoothWheelController.
View longList(std::shared_ptr<SmoothWheelController> controller) {
  return view::Box{
      .width = 100,
      .height = 200,
      .child = view::listOf(
          40, 30, [](view::Context&, std::size_t i) { return View(view::Text{std::to_string(i)}); }, controller)};
}

TEST(SmoothWheel, WheelStepsGlideAndAddUpWhileSmallStepsMoveAtOnce) {
  auto controller = std::make_shared<SmoothWheelController>();
  Tester t(longList(controller), {.size = {100, 200}});
  const view::Point at{50, 100};
  ASSERT_EQ(controller->maxOffset(), 1000);

  t.scrollAt(at, 100, 0, false);
  t.advance(60ms);
  EXPECT_GT(controller->offset(), 30);
  EXPECT_LT(controller->offset(), 100);
  t.advance(160ms);
  EXPECT_EQ(controller->offset(), 100);

  // Quick steps add up on the target; each new glide starts from where the content is.
  t.scrollAt(at, 100, 0, false);
  t.advance(32ms);
  t.scrollAt(at, 100, 0, false);
  t.advance(32ms);
  t.scrollAt(at, 100, 0, false);
  const double reached = controller->offset();
  EXPECT_GT(reached, 100);
  t.advance(16ms);
  EXPECT_GE(controller->offset(), reached);
  t.settle();
  EXPECT_EQ(controller->offset(), 400);

  // A small step with no glide moves at once; during a glide it adds to the target.
  t.scrollAt(at, 15, 0, false);
  EXPECT_EQ(controller->offset(), 415);
  t.scrollAt(at, 100, 0, false);
  t.advance(16ms);
  t.scrollAt(at, 15, 0, false);
  t.settle();
  EXPECT_EQ(controller->offset(), 530);

  // Never past the end; a touchpad still moves at once.
  controller->jumpTo(995);
  t.pump();
  t.scrollAt(at, 100, 0, false);
  t.settle();
  EXPECT_EQ(controller->offset(), 1000);
  t.scrollAt(at, -40, 0, true);
  EXPECT_EQ(controller->offset(), 960);
}

/// A 40 px bar over a list of white rows, in a ScrollShadow; the rows' colour under the shade tells its strength.
View shaded(std::shared_ptr<view::ScrollController> controller, View nested = {}) {
  std::vector<View> rows = {view::Box{.height = 40, .fill = 0xFF000000}};
  rows.push_back(view::Expanded{
      .child = view::Scroll{
          .segments = {view::Piece{.child = nested},
                       view::Items{
                           .count = 50,
                           .extent = 30,
                           .builder = [](view::Context&, std::size_t) { return View(view::Box{.fill = 0xFFFFFFFF}); }}},
          .controller = controller,
          .scrollbar = false}});
  return ScrollShadow{.child = view::Column{.children = std::move(rows)}};
}

/// White under the shade's first row of pixels: 36% × strength black at the top, a little less half a pixel down.
int shadedWhite(double strength) {
  const double top = 0.36 * strength, at30 = 0.45 * top;
  return static_cast<int>(std::lround(255 * (1 - (top - (top - at30) * 0.5 / (0.3 * kShadeHeight)))));
}

int greyAt(Tester& t, double y) { return static_cast<int>((t.image().pixel(50, static_cast<int>(y)) >> 16) & 0xFF); }

TEST(ScrollShadow, FadesInOverTheFirst24PxUnderWhatStandsAboveTheList) {
  auto controller = std::make_shared<view::ScrollController>();
  auto inner = std::make_shared<view::ScrollController>();
  View sideways =
      view::Box{.height = 30,
                .child = view::Scroll{
                    .segments = {view::Items{
                        .count = 20,
                        .extent = 60,
                        .builder = [](view::Context&, std::size_t) { return View(view::Box{.fill = 0xFFFFFFFF}); }}},
                    .controller = inner,
                    .horizontal = true,
                    .scrollbar = false}};
  Tester t(shaded(controller, sideways), {.size = {100, 300}});
  EXPECT_EQ(greyAt(t, 40), 255);
  struct Case {
    double offset, strength;
  };
  for (const Case& c : {Case{12, 0.5}, Case{24, 1}, Case{100, 1}, Case{0, 0}}) {
    controller->jumpTo(c.offset);
    t.pump();
    EXPECT_NEAR(greyAt(t, 40), shadedWhite(c.strength), 2) << c.offset;
    EXPECT_EQ(greyAt(t, 40 + kShadeHeight + 1), 255) << c.offset;
  }
  // A sideways list inside the shaded one changes nothing.
  inner->jumpTo(200);
  t.pump();
  EXPECT_EQ(greyAt(t, 40), 255);
}

TEST(PinnedShadow, ShowsOnceContentScrollsUnderThePinnedHeader) {
  auto controller = std::make_shared<view::ScrollController>();
  view::Header header{.minExtent = 40, .maxExtent = 100, .pinned = true, .builder = [](view::Context&, double) {
                        return View(view::Box{.fill = 0xFF000000});
                      }};
  Tester t(
      view::Scroll{
          .segments = {withPinnedShadow(header, controller),
                       view::Items{
                           .count = 50,
                           .extent = 30,
                           .builder = [](view::Context&, std::size_t) { return View(view::Box{.fill = 0xFFFFFFFF}); }}},
          .controller = controller,
          .scrollbar = false},
      {.size = {100, 300}});
  // Shrinking (30), just pinned (60): no shade; 6 px under it: a quarter; 24 px and more: all of it.
  for (const auto& [offset, strength] :
       {std::pair{30.0, 0.0}, std::pair{60.0, 0.0}, std::pair{66.0, 0.25}, std::pair{90.0, 1.0}}) {
    controller->jumpTo(offset);
    t.pump();
    EXPECT_NEAR(greyAt(t, std::max(40.0, 100 - offset)), shadedWhite(strength), 2) << offset;
  }
}

TEST(HitReach, APressBesideAThinBarReachesItsNearestEdge) {
  std::vector<view::Point> presses;
  View bar = view::PointerListener{.onEvent =
                                       [&](const view::PointerEvent& e, view::Point local) {
                                         if (e.kind == view::PointerKind::down) presses.push_back(local);
                                       },
                                   .child = view::Box{.width = 100, .height = 4, .fill = 0xFFFFFFFF}};
  Tester t(view::Box{.padding = view::Insets::all(50),
                     .align = view::Alignment::topLeft(),
                     .child = HitReach{.reach = {8, 8, 8, 8}, .child = bar}},
           {.size = {300, 200}});
  auto pressAt = [&](view::Point p) {
    t.press(p);
    t.release(p);
  };
  pressAt({45, 52});  // 5 px left of the bar
  pressAt({41, 52});  // 9 px left: outside the reach
  pressAt({100, 52});
  pressAt({120, 60});  // 6 px below
  ASSERT_EQ(presses.size(), 3u);
  EXPECT_EQ(presses[0], (view::Point{-5, 2}));
  EXPECT_EQ(presses[1], (view::Point{50, 2}));
  EXPECT_EQ(presses[2], (view::Point{70, 10}));
}

}  // namespace
}  // namespace fx
