// The elastic bar's motion and drawing: stretch past either end, the spring back, reduce-motion, and how the track,
// fill and thumb are painted for horizontal and vertical bars.
#include "ui/fx/elastic.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/testing/tester.hpp"

namespace fx {
namespace {

using namespace std::chrono_literals;

/// A bar's state that owns its motion, as a seek bar's would.
struct Bar {
  double maxStretch = 14;
  ElasticLook look;
  std::shared_ptr<view::StateBase> createState() const;
};

class BarState final : public view::State<Bar> {
 public:
  std::shared_ptr<Elastic> motion;

 protected:
  void init() override { motion = std::make_shared<Elastic>(context(), view().maxStretch); }
  view::View build(view::Context&) override { return ElasticTrack{.motion = motion, .look = view().look}; }
};

std::shared_ptr<view::StateBase> Bar::createState() const { return base::make<BarState>(); }

Elastic& motionOf(view::Tester& t) { return *t.stateOf<BarState>(view::By::type<Bar>()).motion; }

TEST(Elastic, DraggingPastAnEndStretchesTowardTheLimitAndSpringsBack) {
  view::Tester t(view::Box{.width = 300, .height = 20, .child = Bar{}}, {.size = {300, 20}});
  Elastic& bar = motionOf(t);
  struct Case {
    double position, length, stretch, limit;
    int side;
  };
  const Case cases[] = {
      {310, 300, 14 * std::tanh(10.0 / 28), 14, 1},   // past the far end
      {-10, 300, 14 * std::tanh(10.0 / 28), 14, -1},  // past the start
      {150, 300, 0, 14, 1},                           // inside: no stretch
      {25, 20, 8 * std::tanh(5.0 / 16), 8, 1},        // a short bar's limit is 40% of it
  };
  for (const auto& c : cases) {
    bar.drag(c.position, c.length);
    EXPECT_NEAR(bar.stretch(), c.stretch, 1e-9) << c.position;
    EXPECT_EQ(bar.limit(), c.limit);
    EXPECT_EQ(bar.side(), c.side) << c.position;
  }
  EXPECT_NEAR(elasticStretch(10, 14), 4.8, 0.05);
  EXPECT_LT(elasticStretch(60, 14), 14);

  // Pressed, pulled far past the end, released: it springs back with a slight overshoot and comes to rest.
  bar.press(true);
  bar.drag(360, 300);
  const double pulled = bar.stretch();
  EXPECT_GT(pulled, 10);
  bar.press(false);
  double lowest = pulled;
  for (int i = 0; i < 160; ++i) {
    t.advance(16ms);
    lowest = std::min(lowest, bar.stretch());
  }
  EXPECT_LT(lowest, 0);
  EXPECT_EQ(bar.stretch(), 0);
  EXPECT_TRUE(t.settle());

  // A drag that ended inside leaves nothing to spring.
  bar.press(true);
  bar.drag(100, 300);
  bar.press(false);
  const auto frames = t.framesDrawn();
  t.advance(100ms);
  EXPECT_EQ(bar.stretch(), 0);
  EXPECT_LE(t.framesDrawn(), frames + 7);  // only the grow easing back, no spring
}

TEST(Elastic, HoverGrowsOver180msOrAtOnceWithLessMotion) {
  view::Tester t(view::Box{.width = 300, .height = 20, .child = Bar{}}, {.size = {300, 20}});
  Elastic& bar = motionOf(t);
  bar.hover(true);
  t.advance(90ms);
  EXPECT_GT(bar.grow(), 0.5);
  EXPECT_LT(bar.grow(), 1);
  t.advance(120ms);
  EXPECT_EQ(bar.grow(), 1);
  bar.hover(false);
  EXPECT_TRUE(t.settle());
  EXPECT_EQ(bar.grow(), 0);

  bar.reduceMotion = true;
  bar.hover(true);
  EXPECT_EQ(bar.grow(), 1);
  bar.drag(330, 300);
  EXPECT_EQ(bar.stretch(), 0);
}

TEST(Elastic, PaintsFillFromTheStartAndTheThumbOnlyWhenAskedOrGrown) {
  constexpr view::Color fill = 0xFFFF0000, track = 0xFF28262E, thumb = 0xFF00FF00;
  // Vertical: a quarter fills from the bottom.
  {
    view::Tester t(
        view::Box{
            .width = 12,
            .height = 100,
            .child = Bar{.look = {.value = 0.25, .fill = fill, .thumb = thumb, .track = track, .vertical = true}}},
        {.size = {12, 100}});
    EXPECT_EQ(t.image().pixel(6, 90), fill.argb);
    EXPECT_EQ(t.image().pixel(6, 50), track.argb);
    EXPECT_EQ(t.image().pixel(1, 50) >> 24, 0u);  // idle: 4 px thick, nothing at the sides
  }
  // Idle without `thumbAlways`: no thumb; with it: a 12 px thumb at the value.
  for (bool always : {false, true}) {
    view::Tester t(
        view::Box{
            .width = 200,
            .height = 20,
            .child = Bar{.look = {.value = 0.5, .fill = fill, .thumb = thumb, .track = track, .thumbAlways = always}}},
        {.size = {200, 20}});
    EXPECT_EQ(t.image().pixel(100, 5) == thumb.argb, always);
    EXPECT_EQ(t.image().pixel(50, 10), fill.argb);
  }
}

}  // namespace
}  // namespace fx
