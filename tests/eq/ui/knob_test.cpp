// The knob: its linear and logarithmic travel, turning by keys, wheel and drag (with the owner's snap), reset, and
// what a disabled knob refuses.
#include <cmath>

#include <gtest/gtest.h>

#include "eq/eq_numbers.hpp"
#include "eq/ui/eq_knob.hpp"
#include "eq/ui/eq_style.hpp"
#include "support.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"

namespace eq::ui {
namespace {

using testing::onDark;
using view::By;
using view::Tester;
using view::View;

using Value = testing::RecordedValue;

View knobOf(const std::shared_ptr<Value>& v, EqKnob knob) {
  return onDark(view::Listen{.notifier = v, .builder = [v, knob](view::Context&) -> View {
                               auto k = knob;
                               k.value = v->value;
                               k.valueText = fixedNumber(v->value, 1);
                               k.onChanged = [v](double x) { v->set(x); };
                               return k;
                             }});
}

EqKnob gain() { return {.label = "Gain", .min = -24, .max = 24, .step = 0.5, .origin = 0.0, .width = 64}; }

EqKnob frequency() {
  return {.label = "Freq",
          .min = 20,
          .max = 20000,
          .resetValue = 1000,
          .unit = "Hz",
          .logarithmic = true,
          .step = std::pow(2.0, 1.0 / 12),
          .snap = snapFreq};
}

TEST(EqKnob, TravelIsLinearOrLogarithmic) {
  EXPECT_DOUBLE_EQ(gain().positionOf(0), 0.5);
  EXPECT_NEAR(frequency().positionOf(632.5), 0.5, 0.001);
  EXPECT_NEAR(frequency().valueAt(0.5), 632.46, 0.01);
  EXPECT_DOUBLE_EQ(gain().positionOf(99), 1);
}

TEST(EqKnob, KeysAndWheelStepFromTheValueAndSnapWhatTheyTurn) {
  auto v = std::make_shared<Value>(1000);
  Tester t(knobOf(v, frequency()), {.size = {200, 160}});
  t.key("Tab");
  t.key("Up");  // 1059.5, snapped to two figures
  EXPECT_EQ(v->value, 1100);
  v->set(1000);
  t.pump();
  t.key("Page_Up");  // 1414.2
  EXPECT_EQ(v->value, 1400);
  // Home and End go to the ends unsnapped.
  t.key("Home");
  EXPECT_EQ(v->value, 20);
  t.key("End");
  EXPECT_EQ(v->value, 20000);
  // At the end nothing turns further, and nothing is called.
  v->changes.clear();
  t.key("Up");
  t.key("Page_Up");
  t.scroll(By::label("Freq"), -40, 0, false);
  EXPECT_TRUE(v->changes.empty());
  t.scroll(By::label("Freq"), 40, 0, false);
  EXPECT_EQ(v->value, 19000);
  // A reader steps it as the keys do.
  t.decrease(By::label("Freq"));
  EXPECT_EQ(v->value, 18000);
  // Two keys before the owner's rebuild turn two steps, not the same one twice.
  t.stage().dispatchKey({.key = "Down"});
  t.stage().dispatchKey({.key = "Down"});
  t.pump();
  EXPECT_EQ(v->value, 16000);
}

TEST(EqKnob, ADragTurnsFromWhereItStartedAndADoubleClickResets) {
  auto v = std::make_shared<Value>(0);
  Tester t(knobOf(v, gain()), {.size = {200, 160}});
  const auto dial = t.rectOf(By::label("Gain")).center();
  // The dial sits under the label; drag from its middle.
  const view::Point start{dial.x, t.rectOf(By::label("Gain")).top() + 40};
  t.dragFrom(start, {0, -110});  // half the travel: from the middle to the top
  EXPECT_EQ(v->value, 24);
  v->set(0);
  t.advance(std::chrono::milliseconds(800));  // apart, not a double click
  // Shift scales the drag to a tenth.
  t.moveTo(start);
  t.stage().dispatchPointer(
      {.kind = view::PointerKind::down, .position = start, .button = view::Button::primary, .pressed = true});
  t.stage().dispatchPointer({.kind = view::PointerKind::move,
                             .position = {start.x, start.y - 110},
                             .pressed = true,
                             .modifiers = {.shift = true}});
  t.stage().dispatchPointer(
      {.kind = view::PointerKind::up, .position = {start.x, start.y - 110}, .button = view::Button::primary});
  t.pump();
  EXPECT_NEAR(v->value, 2.4, 1e-9);
  t.advance(std::chrono::milliseconds(800));
  t.doubleTap(By::label("Gain"));
  EXPECT_EQ(v->value, 0);
}

TEST(EqKnob, ADisabledKnobRefusesEverything) {
  auto v = std::make_shared<Value>(0);
  auto knob = gain();
  knob.enabled = false;
  Tester t(knobOf(v, knob), {.size = {200, 160}});
  EXPECT_TRUE(t.tabCycle().empty());
  const auto at = t.rectOf(By::label("Gain")).center();
  t.dragFrom(at, {0, -60});
  t.doubleTap(By::label("Gain"));
  t.scroll(By::label("Gain"), -40, 0, false);
  EXPECT_TRUE(v->changes.empty());
  const auto* node = t.one(By::label("Gain")).semantics();
  EXPECT_FALSE(node->enabled);
  EXPECT_FALSE(node->onIncrease);
}

TEST(EqKnob, ReadAsOneSliderWithItsValueAndUnit) {
  auto v = std::make_shared<Value>(500);
  auto knob = frequency();
  knob.semanticLabel = "Band 1 frequency";
  Tester t(knobOf(v, knob), {.size = {200, 160}});
  const auto* node = t.one(By::label("Band 1 frequency")).semantics();
  EXPECT_EQ(node->role, view::Role::slider);
  EXPECT_EQ(node->value, "500 Hz");
  EXPECT_TRUE(t.exists(By::label("Band 1 frequency, 500 Hz. Double-click to type")));
}

}  // namespace
}  // namespace eq::ui
