// Keys, the threshold meter and the preamp slider: how pointer positions and keys map to decibels, what a disabled
// meter refuses, and how lit keys light their neighbours.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "eq/ui/eq_keys.hpp"
#include "eq/ui/eq_style.hpp"
#include "support.hpp"
#include "view/flex.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace eq::ui {
namespace {

using testing::onDark;
using view::By;
using view::Tester;
using view::View;

using Threshold = testing::RecordedValue;

View meterOf(const std::shared_ptr<Threshold>& th, bool enabled = true) {
  return onDark(view::Listen{.notifier = th, .builder = [th, enabled](view::Context&) -> View {
                               return EqThresholdMeter{.enabled = enabled,
                                                       .leftDb = -18.0,
                                                       .rightDb = -24.0,
                                                       .thresholdDb = th->value,
                                                       .onChanged = [th](double v) { th->set(v); },
                                                       .semanticLabel = "Band 2 threshold"};
                             }});
}

/// The meter's drawing: 40 × 76 px, below its caption.
view::Rect meterRect(Tester& t) {
  const auto whole = t.rectOf(By::label("Band 2 threshold"));
  const auto caption = t.rectOf(By::text("Threshold"));
  return {whole.x, caption.bottom() + 4, 40, 76};
}

TEST(EqThresholdMeter, PressesDragsAndKeysSetTheThresholdToTheHalfDecibel) {
  const EqThresholdMeter m;
  EXPECT_EQ(m.thresholdAt(19), -15);
  EXPECT_EQ(m.thresholdAt(20), -16);  // −15.79
  EXPECT_EQ(m.thresholdAt(38), -30);

  auto th = std::make_shared<Threshold>(-20);
  Tester t(meterOf(th), {.size = {200, 200}});
  const auto r = meterRect(t);
  t.tapAt({r.x + 20, r.y + 19});
  EXPECT_EQ(th->value, -15);
  t.advance(std::chrono::milliseconds(800));
  // Dragged past either end: held at 0 and −60 dB.
  t.dragFrom({r.x + 20, r.y + 30}, {0, -200});
  EXPECT_EQ(th->value, 0);
  t.advance(std::chrono::milliseconds(800));
  t.dragFrom({r.x + 20, r.y + 30}, {0, 200});
  EXPECT_EQ(th->value, -60);
  t.advance(std::chrono::milliseconds(800));
  th->set(-1);
  t.pump();
  th->changes.clear();
  EXPECT_TRUE(t.key("Page_Up"));
  EXPECT_EQ(th->value, 0);
  // Nothing left to change: handled, and nothing called.
  EXPECT_TRUE(t.key("Page_Up"));
  EXPECT_EQ(th->changes, std::vector<double>{0});
  t.key("Down");
  EXPECT_EQ(th->value, -0.5);
  // A double click resets to −30 dB (its first press sets the threshold under it); once there, a double click
  // where the meter means −30 dB calls nothing.
  t.advance(std::chrono::milliseconds(800));
  t.tapAt({r.x + 20, r.y + 5});
  t.tapAt({r.x + 20, r.y + 5});
  EXPECT_EQ(th->changes, (std::vector<double>{0, -0.5, -4, -30}));
  th->changes.clear();
  t.advance(std::chrono::milliseconds(800));
  t.tapAt({r.x + 20, r.y + 38});
  t.tapAt({r.x + 20, r.y + 38});
  EXPECT_TRUE(th->changes.empty());
  const auto* node = t.one(By::label("Band 2 threshold")).semantics();
  EXPECT_EQ(node->role, view::Role::slider);
  EXPECT_EQ(node->value, fmtDb(th->value) + " dB");
}

TEST(EqThresholdMeter, DisabledItRefusesThePointerKeysAndFocus) {
  auto th = std::make_shared<Threshold>(-20);
  Tester t(meterOf(th, false), {.size = {200, 200}});
  EXPECT_TRUE(t.tabCycle().empty());
  const auto r = meterRect(t);
  t.tapAt({r.x + 20, r.y + 40});
  t.doubleTap(By::label("Band 2 threshold"));
  t.key("Up");
  EXPECT_TRUE(th->changes.empty());
  EXPECT_FALSE(t.one(By::label("Band 2 threshold")).semantics()->onIncrease);
}

TEST(EqPreampSlider, PressesAndKeysAskTheControllerForALevel) {
  const EqPreampSlider s;
  EXPECT_EQ(s.levelAt(100), 0);
  EXPECT_EQ(s.levelAt(0), -12);
  EXPECT_EQ(s.levelAt(200), 12);

  std::vector<double> asked;
  double level = 12;
  Tester t(onDark(EqPreampSlider{.levelDb = level, .onSet = [&](double v) { asked.push_back(v); }, .automatic = true}),
           {.size = {300, 100}});
  // Automatic: the reader hears so.
  EXPECT_TRUE(t.exists(By::label("Preamp level, set by Auto")));
  // Up at +12 asks for +12.5 (the controller clamps it); a second key before the controller's answer is built
  // steps from what was asked, held within the slider's range.
  t.key("Tab");
  t.key("Up");
  t.key("Page_Down");
  const auto r = t.rectOf(By::label("Preamp level, set by Auto"));
  t.tapAt({r.x + 100, r.y + 15});
  EXPECT_EQ(asked, (std::vector<double>{12.5, 9, 0}));
  EXPECT_EQ(t.tabCycle(), std::vector<std::string>{"Preamp level, set by Auto"});
}

TEST(EqKeys, LitKeysLightTheirNeighboursAndAKeyWithoutATapTakesNoFocus) {
  constexpr view::Color red = 0xFFFF5A5A;
  const std::vector<EqKey> row{
      {.semanticLabel = "Band on", .onTap = [](view::Context&) {}, .lit = false, .tint = red, .width = 40},
      {.semanticLabel = "Solo", .onTap = [](view::Context&) {}, .lit = true, .litColor = kKeyLight, .width = 40},
      {.semanticLabel = "Plain", .width = 40}};
  EXPECT_EQ(litAt(row, 0), red.withOpacity(0.4));
  EXPECT_EQ(litAt(row, 1), view::Color(kKeyLight));
  EXPECT_EQ(litAt(row, 2), std::nullopt);
  EXPECT_EQ(litAt(row, 3), std::nullopt);

  int taps = 0;
  Tester t(
      onDark(view::Column{
          .children = {EqKeycapRow{.keys = row},
                       EqKeys{.keys = {{.semanticLabel = "Slope",
                                        .onTap = [&](view::Context&) { ++taps; },
                                        .face = [](view::Color c) { return View(view::Text{"24", {.color = c}}); }},
                                       {.semanticLabel = "Shape"}}}},
          .gap = 20,
          .cross = view::CrossAxis::start,
          .shrink = true}),
      {.size = {300, 200}});
  EXPECT_EQ(t.tabCycle(), (std::vector<std::string>{"Band on", "Solo", "Slope"}));
  t.tap(By::label("Slope"));
  t.tap(By::label("Shape"));
  EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace eq::ui
