// The value field: typing applies each number at once, Enter keeps it, Escape puts back the value from before the
// edit only when the edit applied another, and a focus loss ends the edit.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "eq/ui/eq_press.hpp"
#include "eq/ui/eq_style.hpp"
#include "eq/ui/eq_value_text.hpp"
#include "support.hpp"
#include "view/flex.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text_field.hpp"

namespace eq::ui {
namespace {

using testing::onDark;
using view::By;
using view::Tester;
using view::View;

/// The preamp as its owner keeps it: automatic until set, each set rounded to 0.5 dB within ±12 dB and recorded.
class Preamp : public base::ChangeNotifier {
 public:
  double db = -4.5;
  bool automatic = true;
  std::vector<double> asked;
  void set(double v) {
    asked.push_back(v);
    db = std::clamp(std::round(v * 2) / 2, -12.0, 12.0);
    automatic = false;
    notifyListeners();
  }
};

View preampField(const std::shared_ptr<Preamp>& preamp) {
  return onDark(view::Row{.children = {view::Listen{.notifier = preamp,
                                                    .builder = [preamp](view::Context&) -> View {
                                                      return EqValueText{
                                                          .displayText = fmtDb(preamp->db),
                                                          .value = preamp->db,
                                                          .onChanged = [preamp](double v) { preamp->set(v); },
                                                          .semanticLabel = "Preamp",
                                                          .unit = "dB"};
                                                    }},
                                       EqPress{.onTap = [] {},
                                               .face = [](view::Context&, bool,
                                                          bool) { return View(view::Box{.width = 40, .height = 20}); },
                                               .semanticLabel = "Elsewhere"}},
                          .gap = 20,
                          .shrink = true});
}

TEST(EqValueText, TypingAppliesEachNumberAndEscapePutsBackTheValueFromBefore) {
  auto preamp = std::make_shared<Preamp>();
  preamp->automatic = false;
  preamp->db = 2;
  Tester t(preampField(preamp), {.size = {300, 100}});
  t.doubleTap(By::label("Preamp"));
  t.settle();
  // The whole text is selected, so typing replaces it.
  t.type("1");
  t.type("2");
  t.type(".");
  t.type("5");
  t.type("x");
  EXPECT_EQ(preamp->asked, (std::vector<double>{1, 12, 12.5}));
  t.key("Escape");
  t.settle();
  EXPECT_EQ(preamp->asked.back(), 2);
  EXPECT_EQ(preamp->db, 2);
  // Back on the display with its ring; Enter opens the edit again.
  ASSERT_NE(t.focusedSemantics(), nullptr);
  EXPECT_EQ(t.focusedSemantics()->label, "Preamp");
  t.key("Return");
  t.settle();
  t.type("abc");
  t.key("BackSpace");
  t.key("BackSpace");
  t.key("BackSpace");
  t.key("Return");
  t.settle();
  // Letters and an emptied field apply nothing; Enter keeps what was applied last (nothing new).
  EXPECT_EQ(preamp->asked.size(), 4u);
}

TEST(EqValueText, EscapeWithNothingTypedCallsNothing) {
  auto preamp = std::make_shared<Preamp>();
  Tester t(preampField(preamp), {.size = {300, 100}});
  t.doubleTap(By::label("Preamp"));
  t.settle();
  t.key("Escape");
  t.settle();
  // Auto stays Auto, and no step is recorded.
  EXPECT_TRUE(preamp->asked.empty());
  EXPECT_TRUE(preamp->automatic);

  // A value beyond the owner's range (a graphic band at +18 dB on a ±12 dB scale) is not clamped by an edit that
  // typed nothing.
  std::vector<double> calls;
  t.setRoot(onDark(EqValueText{.displayText = "+18.0",
                               .value = 18,
                               .onChanged = [&](double v) { calls.push_back(std::clamp(v, -12.0, 12.0)); },
                               .semanticLabel = "Gain"}));
  t.doubleTap(By::label("Gain"));
  t.settle();
  t.type("zz");
  t.key("Escape");
  t.settle();
  EXPECT_TRUE(calls.empty());
}

TEST(EqValueText, OnlyEnterAndF2OpenTheEditAndAClickElsewhereKeepsWhatWasTyped) {
  auto preamp = std::make_shared<Preamp>();
  Tester t(preampField(preamp), {.size = {300, 100}});
  t.tap(By::label("Preamp"));
  t.settle();
  for (const char* key : {"space", "KP_Enter"}) {
    t.key(key);
    t.settle();
    EXPECT_FALSE(t.exists(By::type<view::TextField>())) << key;
  }
  t.key("F2");
  t.settle();
  ASSERT_TRUE(t.exists(By::type<view::TextField>()));
  t.type("-3");
  t.tap(By::label("Elsewhere"));
  t.settle();
  EXPECT_FALSE(t.exists(By::type<view::TextField>()));
  EXPECT_EQ(preamp->db, -3);
}

TEST(EqValueText, FrequencyInputReadsThousands) {
  struct Case {
    const char* typed;
    bool hz;
    double applied;
  };
  for (const auto& c : {Case{"2k", true, 2000}, Case{"1,000", true, 1000}, Case{"1,000", false, 1}}) {
    std::vector<double> calls;
    Tester t(onDark(EqValueText{.displayText = "1.00",
                                .value = 1000,
                                .onChanged = [&](double v) { calls.push_back(v); },
                                .semanticLabel = "Frequency",
                                .frequencyInput = c.hz}),
             {.size = {200, 80}});
    t.doubleTap(By::label("Frequency"));
    t.settle();
    t.type(c.typed);
    ASSERT_FALSE(calls.empty()) << c.typed;
    EXPECT_EQ(calls.back(), c.applied) << c.typed << " hz " << c.hz;
  }
}

}  // namespace
}  // namespace eq::ui
