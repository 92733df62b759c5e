// The press under every control, the small members of the kit and the hold-to-bypass button, driven through the
// view layer's pointer, keys and accessibility as a user and a screen reader would.
#include <gtest/gtest.h>

#include "eq/ui/eq_kit.hpp"
#include "eq/ui/eq_press.hpp"
#include "support.hpp"
#include "view/flex.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace eq::ui {
namespace {

using testing::BypassHold;
using testing::onDark;
using view::By;
using view::Tester;
using view::View;

/// A face of one text, with whether it was built hovered.
std::function<View(view::Context&, bool, bool)> textFace(const std::string& text) {
  return [text](view::Context&, bool hovered, bool) -> View {
    return view::Box{.width = 90, .height = 28, .child = view::Text{hovered ? text + " (hover)" : text}};
  };
}

TEST(EqPress, TabReachesWhatHasATapOrIsToldToBeFocusable) {
  int taps = 0;
  Tester t(
      onDark(view::Row{
          .children = {EqPress{.onTap = [&] { ++taps; }, .face = textFace("a"), .semanticLabel = "Tap"},
                       EqPress{.face = textFace("b"), .semanticLabel = "Inert"},
                       EqPress{.face = textFace("c"), .semanticLabel = "Twice", .onDoubleTap = [] {}},
                       EqPress{
                           .face = textFace("d"), .semanticLabel = "Told", .onDoubleTap = [] {}, .focusable = true}},
          .gap = 8,
          .shrink = true}),
      {.size = {500, 100}});
  EXPECT_EQ(t.tabCycle(), (std::vector<std::string>{"Tap", "Told"}));
  // Hover shows on what has any action, never on an inert one.
  t.hover(By::label("Twice"));
  EXPECT_TRUE(t.exists(By::text("c (hover)")));
  t.hover(By::label("Inert"));
  EXPECT_TRUE(t.exists(By::text("b")));
  EXPECT_FALSE(t.exists(By::text("b (hover)")));
  t.tap(By::label("Tap"));
  EXPECT_EQ(taps, 1);
  // A semantic label is all a reader hears: the face's text is hidden from it.
  EXPECT_FALSE(t.readable(By::text("a")));
}

TEST(EqPress, ActivationKeysPressOnceAndAKeyHandlerComesFirst) {
  std::vector<std::string> runs;
  Tester t(onDark(EqPress{.onTap = [&] { runs.push_back("tap"); },
                          .face = textFace("Save"),
                          .semanticLabel = "Save",
                          .onKey =
                              [&](const view::KeyEvent& e) {
                                if (e.key != "Return") return KeyResult::ignored;
                                if (e.action == view::KeyAction::down) runs.push_back("handler");
                                return KeyResult::handled;
                              }}),
           {.size = {200, 100}});
  t.key("Tab");
  // Held Space: one press, the repeats swallowed.
  EXPECT_TRUE(t.keyDown("space"));
  EXPECT_TRUE(t.keyDown("space", {}, true));
  EXPECT_TRUE(t.keyDown("space", {}, true));
  t.keyUp("space");
  EXPECT_EQ(runs, std::vector<std::string>{"tap"});
  // Return belongs to the handler; the keypad's Enter still presses; Control+Space does not.
  t.key("Return");
  t.key("KP_Enter");
  EXPECT_FALSE(t.key("space", {.control = true}));
  EXPECT_EQ(runs, (std::vector<std::string>{"tap", "handler", "tap"}));
}

TEST(EqKit, SwitchSegAndButtonsReportThroughTheirCallbacks) {
  std::vector<bool> flips;
  std::vector<int> picks;
  int pills = 0;
  Tester t(onDark(view::Column{
               .children = {EqSwitch{.value = false,
                                     .onChanged = [&](bool v) { flips.push_back(v); },
                                     .semanticLabel = "Equalizer on",
                                     .loud = true},
                            EqSwitch{.value = true, .semanticLabel = "Shown only"},
                            EqSeg<int>{.options = {{.value = 12, .label = "±12"}, {.value = 24, .label = "±24"}},
                                       .selected = 12,
                                       .onChanged = [&](int v) { picks.push_back(v); },
                                       .semanticLabel = "Scale"},
                            EqPillButton{.label = "Make 10 graphic bands", .onTap = [&] { ++pills; }},
                            EqPillButton{.label = "Unavailable"}},
               .gap = 10,
               .cross = view::CrossAxis::start,
               .shrink = true}),
           {.size = {400, 300}});
  // A display-only switch and a pill without an action are no stops.
  EXPECT_EQ(t.tabCycle(), (std::vector<std::string>{"Equalizer on", "±12", "±24", "Make 10 graphic bands"}));
  t.tap(By::label("Equalizer on"));
  t.tap(By::label("Shown only"));
  EXPECT_EQ(flips, std::vector<bool>{true});
  // The option already selected reports again.
  t.tap(By::label("±12"));
  t.tap(By::label("±24"));
  EXPECT_EQ(picks, (std::vector<int>{12, 24}));
  t.activate(By::label("Make 10 graphic bands"));
  EXPECT_EQ(pills, 1);
  const auto* toggle = t.one(By::label("Equalizer on")).semantics();
  EXPECT_EQ(toggle->role, view::Role::toggle);
  EXPECT_EQ(toggle->checked, false);
}

/// The bypass button as its owner builds it: from the controller's state, rebuilt as that state notifies.
View bypassOwner(const std::shared_ptr<BypassHold>& hold, bool enabled = true) {
  return onDark(view::Listen{.notifier = hold, .builder = [hold, enabled](view::Context&) -> View {
                               return EqBypassButton{.bypassed = hold->bypassed,
                                                     .enabled = enabled,
                                                     .hold = [hold](bool down) { hold->hold(down); },
                                                     .bypassedNow = [hold] { return hold->bypassed; }};
                             }});
}

TEST(EqBypassButton, APressAndReleaseWithinOneFrameEndsUnbypassed) {
  auto hold = std::make_shared<BypassHold>();
  Tester t(bypassOwner(hold), {.size = {300, 100}});
  const auto at = t.rectOf(By::label("Hold to bypass")).center();
  t.moveTo(at);
  // Both before the owner rebuilds: the release must be judged against the controller's state, which the press
  // already changed, not against the one the button was built with.
  t.stage().dispatchPointer(
      {.kind = view::PointerKind::down, .position = at, .button = view::Button::primary, .pressed = true});
  t.stage().dispatchPointer({.kind = view::PointerKind::up, .position = at, .button = view::Button::primary});
  t.pump();
  EXPECT_EQ(hold->holds, (std::vector<bool>{true, false}));
  EXPECT_FALSE(hold->bypassed);
  EXPECT_TRUE(t.exists(By::label("Hold to bypass")));
}

TEST(EqBypassButton, HeldByPointerOrKeyAndReleasedEveryWayItCanEnd) {
  auto hold = std::make_shared<BypassHold>();
  Tester t(view::Row{.children = {bypassOwner(hold),
                                  EqPress{.onTap = [] {}, .face = textFace("Other"), .semanticLabel = "Other"}},
                     .shrink = true},
           {.size = {500, 100}});
  const auto at = t.rectOf(By::label("Hold to bypass")).center();
  t.moveTo(at);
  t.press(at);
  EXPECT_TRUE(t.exists(By::label("Bypassed")));
  // Dragging out ends the bypass as the pointer leaves; the later release calls nothing more.
  t.moveTo({at.x, at.y + 80});
  EXPECT_EQ(hold->holds, (std::vector<bool>{true, false}));
  t.release({at.x, at.y + 80});
  EXPECT_EQ(hold->holds.size(), 2u);

  // Space held: bypassed until released; repeats do nothing.
  hold->holds.clear();
  EXPECT_TRUE(t.keyDown("space"));
  EXPECT_TRUE(t.keyDown("space", {}, true));
  EXPECT_TRUE(hold->bypassed);
  EXPECT_TRUE(t.keyUp("space"));
  EXPECT_EQ(hold->holds, (std::vector<bool>{true, false}));

  // Held with Space, then the focus moves away with the pointer: the bypass ends at the focus change.
  hold->holds.clear();
  t.keyDown("space");
  t.tap(By::label("Other"));
  EXPECT_EQ(hold->holds, (std::vector<bool>{true, false}));
  EXPECT_FALSE(hold->bypassed);
}

TEST(EqBypassButton, SwitchedOffItHoldsNothingAndGoingAwayReleasesAfterTheTeardown) {
  auto hold = std::make_shared<BypassHold>();
  Tester t(bypassOwner(hold, false), {.size = {300, 100}});
  t.press(t.rectOf(By::label("Hold to bypass")).center());
  t.release(t.rectOf(By::label("Hold to bypass")).center());
  EXPECT_TRUE(hold->holds.empty());
  EXPECT_FALSE(t.one(By::label("Hold to bypass")).semantics()->enabled);

  t.setRoot(bypassOwner(hold));
  t.keyDown("Tab");
  t.keyUp("Tab");
  t.keyDown("Return");
  ASSERT_TRUE(hold->bypassed);
  // Removed while held: the release comes once the tree has been torn down, as posted work.
  hold->holds.clear();
  t.setRoot(view::Box{.child = view::Text{"gone"}});
  t.pump();
  EXPECT_EQ(hold->holds, std::vector<bool>{false});
  EXPECT_FALSE(hold->bypassed);
}

}  // namespace
}  // namespace eq::ui
