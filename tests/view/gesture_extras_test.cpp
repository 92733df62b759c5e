// A drag's speed at release, touchpad pinches reaching the view under the fingers, and the desktop's notices
// (animations turned off, the window leaving the front) reaching the views that listen.
#include <gtest/gtest.h>

#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/input.hpp"
#include "view/pinch.hpp"
#include "view/surroundings.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"
#include "view/velocity.hpp"

namespace view {
namespace {

TEST(GestureExtras, ADragTellsItsSpeedAtReleaseAndAPinchItsScale) {
  VelocityTracker tracker;
  std::vector<Point> speeds;
  std::vector<std::string> pinch;
  Tester t(Center{PinchListener{.onStart = [&] { pinch.push_back("start"); },
                                .onUpdate = [&](double s) { pinch.push_back(std::to_string(s).substr(0, 3)); },
                                .onEnd = [&] { pinch.push_back("end"); },
                                .child = Gestures{.onDragStart =
                                                      [&](Point p) {
                                                        tracker.reset();
                                                        tracker.add(p);
                                                      },
                                                  .onDragUpdate = [&](Point, Point p) { tracker.add(p); },
                                                  .onDragEnd = [&] { speeds.push_back(tracker.velocity()); },
                                                  .child = Box{.width = 400, .height = 400, .child = Text{"Pad"}}}}},
           {.size = {800, 600}});
  // 20 px each 16 ms frame: 1250 px a second, over the last 100 ms of movement.
  t.dragFrom({250, 300}, {160, -80}, 8);
  ASSERT_EQ(speeds.size(), 1u);
  EXPECT_NEAR(speeds[0].x, 1250, 1);
  EXPECT_NEAR(speeds[0].y, -625, 1);
  // A pointer that rested before letting go has no speed.
  t.press({300, 300});
  t.moveTo({340, 300});
  t.advance(base::Duration(150));
  t.release({340, 300});
  ASSERT_EQ(speeds.size(), 2u);
  EXPECT_EQ(speeds[1].x, 0);
  t.pinchAt({300, 300}, {1.5, 0.5});
  EXPECT_EQ(pinch, (std::vector<std::string>{"start", "1.5", "0.5", "end"}));
  // Outside the view the pinch is nobody's.
  t.pinchAt({20, 20}, {2});
  EXPECT_EQ(pinch.size(), 4u);
}

/// Logs the desktop's notices and the values they tell of.
struct Listening {
  std::vector<std::string>* log;
  std::shared_ptr<StateBase> createState() const;
};

class ListeningState final : public State<Listening> {
 protected:
  void init() override {
    auto& around = Surroundings::of(context());
    motion_ = around.onMotionChanged([this] { view().log->push_back(reduceMotion(context()) ? "still" : "moving"); });
    resumed_ = around.onResumedChanged(
        [this] { view().log->push_back(Surroundings::of(context()).resumed() ? "front" : "away"); });
  }
  View build(Context&) override { return Box{}; }

 private:
  base::Subscription motion_, resumed_;
};

std::shared_ptr<StateBase> Listening::createState() const { return base::make<ListeningState>(); }

TEST(GestureExtras, ViewsHearWhenAnimationsAreTurnedOffAndTheWindowLeavesTheFront) {
  std::vector<std::string> log;
  Tester t(Listening{.log = &log});
  t.pump();
  t.setReduceMotion(true);
  t.setReduceMotion(true);
  t.setResumed(false);
  t.setResumed(false);
  t.setResumed(true);
  t.setReduceMotion(false);
  EXPECT_EQ(log, (std::vector<std::string>{"still", "away", "front", "moving"}));
}

}  // namespace
}  // namespace view
