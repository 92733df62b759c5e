// Animation: controllers on the frame clock, implicit animations, cross-fades, reduce-motion, resting tickers.
#include "view/animation.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace view {
namespace {

// Shows the animated number as text. With a linear curve over 200 ms the value moves in proportion
// to time, and the cast drops the fraction so the test can read it back with stoi.
struct Shown {
  double value;
  View build(Context&) const {
    return AnimatedValue{
        .value = value, .duration = base::Duration(200), .curve = curves::linear, .builder = [](Context&, double v) {
          return View(Text{std::to_string(static_cast<int>(v))});
        }};
  }
};

TEST(Animation, ImplicitValuesGlideAndReduceMotionJumps) {
  Tester t(Shown{0});
  t.setRoot(Shown{100});
  // 96 of 200 ms puts the linear value near 48; the bounds of 30 and 70 leave room for where the
  // frames fall.
  t.advance(base::Duration(96));
  const std::string mid = t.texts().at(0);
  EXPECT_GT(std::stoi(mid), 30);
  EXPECT_LT(std::stoi(mid), 70);
  t.advance(base::Duration(200));
  EXPECT_EQ(t.texts().at(0), "100");
  // Retargeting mid-way starts from where it is, not from the old start.
  t.setRoot(Shown{0});
  // Halfway back down the value is near 50, so 16 ms of the next glide leaves it a little above
  // that. A glide restarted from 0 would show about 8 and fail the check.
  t.advance(base::Duration(100));
  t.setRoot(Shown{100});
  t.advance(base::Duration(16));
  EXPECT_GT(std::stoi(t.texts().at(0)), 40);

  // No time is advanced here: the value must already be at its target in what setRoot shows.
  Tester calm(Shown{0}, {.reduceMotion = true});
  calm.setRoot(Shown{100});
  EXPECT_EQ(calm.texts().at(0), "100");
}

/// A spinner-like view: a repeating animation drawn with a counter of frames.
struct Spinner;
// Defined between the declaration and the definition of Spinner, because createState needs this
// class complete while State only needs the name.
class SpinnerState : public State<Spinner> {
 public:
  int ticks = 0;

 protected:
  void init() override {
    spin_ = std::make_shared<Animation>(context(), base::Duration(900));
    // Counts the animation's notifications, not rebuilds: build never reads the animation.
    sub_ = spin_->listen([this] { ++ticks; });
    spin_->repeat();
  }
  View build(Context&) override { return Box{.width = 10, .height = 10}; }

 private:
  std::shared_ptr<Animation> spin_;
  // Declared after spin_, so it is destroyed first.
  base::Subscription sub_;
};
struct Spinner {
  std::shared_ptr<SpinnerState> createState() const { return base::make<SpinnerState>(); }
};

TEST(Animation, TickersRestOffStageAndAnIdleWindowDrawsNothing) {
  auto tree = [](bool hidden) { return Offstage{.offstage = hidden, .child = Spinner{}}; };
  Tester t(tree(false));
  // This reference is used across both later setRoot calls, so the state has to survive being
  // hidden and shown; only the offstage flag differs between the trees.
  auto& spinner = t.stateOf<SpinnerState>(By::type<Box>());
  t.advance(base::Duration(160));
  EXPECT_GE(spinner.ticks, 9);
  t.setRoot(tree(true));
  const int before = spinner.ticks;
  // Taken after the tree is hidden, so a frame drawn for that change is not counted.
  const auto frames = t.framesDrawn();
  t.advance(base::Duration(1000));
  EXPECT_EQ(spinner.ticks, before) << "an off-stage ticker ran";
  EXPECT_EQ(t.framesDrawn(), frames);
  EXPECT_TRUE(t.settle());
  t.setRoot(tree(false));
  t.advance(base::Duration(100));
  EXPECT_GT(spinner.ticks, before) << "the ticker did not wake when shown again";
}

TEST(Animation, AnimationsWithAFrameIntervalStepTogetherAndLeaveTheWindowIdleBetween) {
  struct Stepper {
    std::shared_ptr<Animation>* out;
    View build(Context& c) const {
      // Build may run again; the check keeps the one animation that the test listens to.
      if (!*out) {
        *out = std::make_shared<Animation>(c, base::Duration(900));
        (*out)->setFrameInterval(base::Duration(50));
      }
      return Box{};
    }
  };
  std::vector<base::TimePoint> early, late;
  std::shared_ptr<Animation> a, b;
  Tester t(Row{.children = {Stepper{&a}, Stepper{&b}}});
  // The Tester has already built the tree, which is what filled a and b.
  const auto sa = a->listen([&] { early.push_back(base::now()); });
  const auto sb = b->listen([&] { late.push_back(base::now()); });
  a->repeat();
  t.advance(base::Duration(30));
  // Started 30 ms after the first, out of phase with the 50 ms interval, so the steps coincide
  // only if the animations share their step times.
  b->repeat();
  t.advance(base::Duration(1000));
  // 1000 ms at 50 ms a step gives about 20 steps, with two allowed either way.
  ASSERT_GE(late.size(), 18u);
  EXPECT_LE(late.size(), 22u);
  // Apart from their first steps, the two step in the same frames.
  for (std::size_t i = 1; i < late.size(); ++i)
    EXPECT_NE(std::find(early.begin(), early.end(), late[i]), early.end()) << i;
  // Both animations are still repeating here, so settling cannot depend on their having ended.
  EXPECT_TRUE(t.settle()) << "the window wanted a frame between the steps";
  a->stop();
  b->stop();
  const auto steps = early.size();
  t.advance(base::Duration(500));
  EXPECT_EQ(early.size(), steps);
}

TEST(Animation, SpringsSettleOnTheirTarget) {
  struct Probe {
    std::shared_ptr<Animation>* out;
    View build(Context& c) const {
      if (!*out) *out = std::make_shared<Animation>(c, base::Duration(300));
      return Box{};
    }
  };
  std::shared_ptr<Animation> a;
  Tester t(Probe{&a});
  a->springTo(1, 0);
  t.advance(base::Duration(50));
  EXPECT_GT(a->value(), 0);
  EXPECT_LT(a->value(), 1);
  // The spring must come to rest within 3000 ms, and exactly on 1 rather than close to it.
  EXPECT_TRUE(t.settle(base::Duration(3000)));
  EXPECT_DOUBLE_EQ(a->value(), 1);
  // Locals are destroyed in reverse order, so without this the test's reference would outlast the
  // Tester.
  a.reset();
}

TEST(Animation, CrossFadeShowsBothWhileFading) {
  auto tree = [](std::string text) {
    // The key changes with the text, which marks the new text as a different child rather than an
    // update of the old one.
    return CrossFade{.child = View(Text{text}).keyed(text), .duration = base::Duration(200)};
  };
  Tester t(tree("old"));
  t.setRoot(tree("new"));
  t.advance(base::Duration(100));
  EXPECT_TRUE(t.exists(By::text("old")));
  EXPECT_TRUE(t.exists(By::text("new")));
  t.advance(base::Duration(200));
  EXPECT_FALSE(t.exists(By::text("old")));
  EXPECT_TRUE(t.exists(By::text("new")));
}

TEST(Animation, CurvesRunFromZeroToOne) {
  // The Curve wrappers give the braced list a single element type.
  for (auto& c :
       {Curve(curves::linear), Curve(curves::easeOut), Curve(curves::easeOutCubic), Curve(curves::easeInOutCubic),
        Curve(curves::fastOutSlowIn), curves::interval(0.15, 1, curves::easeOutCubic)}) {
    EXPECT_NEAR(c(0), 0, 1e-6);
    EXPECT_NEAR(c(1), 1, 1e-6);
    EXPECT_LE(c(0.3), c(0.6));
  }
  // 0.1 lies before the interval's start at 0.15, so the result is exactly 0.
  EXPECT_EQ(curves::interval(0.15, 1)(0.1), 0);
  // Its two halves meet at the middle.
  EXPECT_NEAR(curves::easeInOutCubic(0.5 - 1e-9), curves::easeInOutCubic(0.5 + 1e-9), 1e-6);
}

}  // namespace
}  // namespace view
