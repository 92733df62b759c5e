// Every control of the kit together: Tab walks them all in order, and a picture of the scene shows each in its
// states.
#include <gtest/gtest.h>

#include "kit_scene.hpp"
#include "view/testing/tester.hpp"

namespace eq::ui {
namespace {

TEST(EqKitScene, TabReachesEveryControlAndThePictureIsKept) {
  auto state = std::make_shared<testing::SceneState>();
  view::Tester t(testing::kitScene(state), {.size = {1100, 900}});
  t.settle();
  // The inline name field takes the focus as it appears, so the walk starts after it and ends there.
  const auto stops = t.tabCycle();
  const std::vector<std::string> expected{"Band 1 gain",
                                          "Band 1 gain, +4.5 dB. Double-click to type",
                                          "Band 1 frequency",
                                          "Band 1 frequency, 1 kHz. Double-click to type",
                                          "Band 1 Q",
                                          "Band 1 Q, 1.41. Double-click to type",
                                          "Preamp",
                                          "Band 1 on",
                                          "Solo band 1",
                                          "Dynamics",
                                          "Slope 24 dB",
                                          "Shape",
                                          "Delete band",
                                          "Band 1 threshold",
                                          "Preamp level",
                                          "Preamp level, set by Auto",
                                          "Hold to bypass",
                                          "Bypassed",
                                          "Equalizer on",
                                          "Equalizer off",
                                          "Headphone correction on",
                                          "±12",
                                          "±24",
                                          "Make 10 graphic bands",
                                          "Back to Parametric",
                                          "Headphones",
                                          "Back to the output in use",
                                          "Static: always applied",
                                          "Dynamic: follows the level",
                                          "Flat",
                                          "Rock",
                                          "New preset name"};
  EXPECT_EQ(stops, expected);
  t.savePng("eq_kit.png");
  // At scale 2, where the painters' hairlines and glows must stay crisp.
  t.resize({560, 900}, 2);
  t.settle();
  t.savePng("eq_kit@2.png");
}

}  // namespace
}  // namespace eq::ui
