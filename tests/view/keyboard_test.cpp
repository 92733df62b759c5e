// Keyboard: Tab order within scopes, focus rings only for keyboard use, and the order of key handlers.
#include "view/keyboard.hpp"

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace view {
namespace {

/// A button-like control that shows its state in its text: "name", "name*" focused, "name[]" with a ring.
View control(std::string name, std::vector<std::string>* log = nullptr, bool enabled = true) {
  return Focusable{.onKey =
                       [name, log](const KeyEvent& e) {
                         if (!isActivation(e) || !log) return false;
                         if (e.action == KeyAction::down) log->push_back(name);
                         return e.action != KeyAction::up;
                       },
                   .builder =
                       [name](Context&, bool focused, bool ring) {
                         return View(Box{.height = 30, .child = Text{name + (ring ? "[]" : focused ? "*" : "")}});
                       },
                   .enabled = enabled};
}

TEST(Keyboard, TabCyclesWithinTheScopeAndRingsShowOnlyForKeys) {
  Tester t(Column{.children = {control("a"), control("off", nullptr, false),
                               FocusScope{Column{.children = {control("b"), control("c")}}}}});
  t.key("Tab");
  EXPECT_TRUE(t.exists(By::text("a[]")));
  t.key("Tab");  // the disabled one is skipped
  EXPECT_TRUE(t.exists(By::text("b[]")));
  t.key("Tab");
  t.key("Tab");  // wraps within the scope
  EXPECT_TRUE(t.exists(By::text("b[]")));
  t.key("Tab", {.shift = true});
  EXPECT_TRUE(t.exists(By::text("c[]")));
  // A press focuses without a ring.
  t.tap(By::text("a"));
  EXPECT_TRUE(t.exists(By::text("a*")));
  EXPECT_TRUE(t.exists(By::text("c")));
}

TEST(Keyboard, ActivationRunsOnceWhileTheKeyRepeats) {
  std::vector<std::string> log;
  Tester t(Column{.children = {control("play", &log)}});
  t.key("Tab");
  EXPECT_TRUE(t.keyDown("space"));
  EXPECT_TRUE(t.keyDown("space", {}, true));
  EXPECT_TRUE(t.keyDown("space", {}, true));
  t.keyUp("space");
  EXPECT_FALSE(t.key("Return", {.shift = true}));
  EXPECT_EQ(log, std::vector<std::string>{"play"});
}

TEST(Keyboard, EarlyThenFocusedThenGlobalHandlers) {
  std::vector<std::string> log;
  auto handler = [&](std::string name, std::string takes) {
    return [&log, name, takes](const KeyEvent& e) {
      if (e.action != KeyAction::down) return false;
      log.push_back(name + ":" + e.key);
      return e.key == takes;
    };
  };
  Tester t(KeyHandler{.onKey = handler("global", "g"),
                      .phase = KeyPhase::global,
                      .child = KeyHandler{.onKey = handler("bubble", "b"),
                                          .child = Column{.children = {
                                                              KeyHandler{.onKey = handler("early", "Escape"),
                                                                         .phase = KeyPhase::early,
                                                                         .child = Box{.height = 10}},
                                                              control("field"),
                                                          }}}});
  t.key("Tab");
  log.clear();
  EXPECT_TRUE(t.key("Escape"));
  EXPECT_TRUE(t.key("b"));
  EXPECT_TRUE(t.key("g"));
  EXPECT_FALSE(t.key("x"));
  EXPECT_EQ(log, (std::vector<std::string>{"early:Escape", "early:b", "bubble:b", "early:g", "bubble:g", "global:g",
                                           "early:x", "bubble:x", "global:x"}));
}

}  // namespace
}  // namespace view
