// Keyboard: the Tab ring of the window and of what opens over it, focus rings only for keyboard use, and the order
// of key handlers.
#include "view/keyboard.hpp"

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/navigator.hpp"
#include "view/stack.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace view {
namespace {

/// A button-like control that shows its state in its text: "name", "name*" focused, "name[]" with a ring.
View control(std::string name, std::vector<std::string>* log = nullptr, bool enabled = true, Focusable options = {}) {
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
                   .enabled = enabled,
                   .tabStop = options.tabStop,
                   .grouped = options.grouped,
                   .groupEntry = options.groupEntry};
}

/// A member of the group around it; `entry` is where Tab enters the group.
View member(std::string name, bool entry = false) {
  return control(std::move(name), nullptr, true, {.grouped = true, .groupEntry = entry});
}

/// The control that shows its focus ring, or "" when none does.
std::string ringed(Tester& t) {
  for (const auto& text : t.texts()) {
    if (text.ends_with("[]")) return text.substr(0, text.size() - 2);
  }
  return "";
}

TEST(Keyboard, TabRunsThroughTheWindowAndOnlyAnOpenScopeHoldsIt) {
  // A window of regions as the shell has them (header, a routed page, the bar), and what may open over it.
  auto window = [](bool dialogOpen, bool popoverOpen) {
    std::vector<View> layers = {
        Column{.children = {control("header"), control("off", nullptr, false),
                            Navigator{.initial = {.builder =
                                                      [](Context&) {
                                                        return View(Column{.children = {control("p1"), control("p2")}});
                                                      }}},
                            ExcludeFocus{.child = control("shown as unavailable")}, control("bar")}}};
    if (dialogOpen)
      layers.push_back(
          Positioned{.left = 300, .child = FocusScope{Column{.children = {control("d1"), control("d2")}}}});
    if (popoverOpen) layers.push_back(Positioned{.left = 400, .child = FocusScope{control("m1")}});
    return View(Stack{.children = std::move(layers)});
  };
  struct Case {
    const char* what;
    bool dialog = false;
    bool popover = false;
    /// Pressed first: a focus in the window.
    const char* tapped = nullptr;
    std::vector<std::pair<bool, std::string>> presses;  // (backwards, the ring after the press)
  };
  const std::vector<Case> cases = {
      {"the page is left as it was entered, and the ring goes round",
       false,
       false,
       nullptr,
       {{false, "header"}, {false, "p1"}, {false, "p2"}, {false, "bar"}, {false, "header"}}},
      {"Shift+Tab runs the ring backwards",
       false,
       false,
       "header",
       {{true, "bar"}, {true, "p2"}, {true, "p1"}, {true, "header"}}},
      {"a dialog takes Tab from the window and keeps it",
       true,
       false,
       "p1",
       {{false, "d1"}, {false, "d2"}, {false, "d1"}, {true, "d2"}}},
      {"the scope on top holds Tab", true, true, "d1", {{false, "m1"}, {false, "m1"}, {true, "m1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tester t(window(c.dialog, c.popover));
    if (c.tapped) t.tap(By::text(c.tapped));
    for (const auto& [backwards, ring] : c.presses) {
      t.key("Tab", {.shift = backwards});
      EXPECT_EQ(ringed(t), ring);
    }
  }
}

TEST(Keyboard, FocusFromAPressShowsNoRingAndTabGoesOnFromThere) {
  Tester t(Column{.children = {control("a"), control("b"), control("c")}});
  t.tap(By::text("b"));
  EXPECT_TRUE(t.exists(By::text("b*")));
  EXPECT_EQ(ringed(t), "");
  t.key("Tab");
  EXPECT_EQ(ringed(t), "c");
}

TEST(Keyboard, TabGoesOnFromAFocusedViewThatWasMadeAgain) {
  // A control holding another that it draws in another container while its ring shows: as the focus moves in, the
  // ring goes and the inner control is made again as a new element, which drops the focus it was just given.
  const View reshaping = Focusable{.builder = [](Context&, bool, bool ring) {
    const View inner =
        Row{.children = {Box{.height = 30, .child = Text{ring ? "outer[]" : "outer"}}, control("inner")}};
    return ring ? View(Stack{.children = {inner}}) : View(Column{.children = {inner}});
  }};
  struct Case {
    bool backwards;
    const char* from;
    std::vector<std::string> rings;
  };
  // Forwards the inner control's first element is gone as soon as it is focused (no ring anywhere); Tab then goes
  // on from where it stood rather than from the top of the window.
  const std::vector<Case> cases{{false, "a", {"outer", "", "inner", "c"}}, {true, "c", {"inner", "outer", "a"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    Tester t(Column{.children = {control("a"), reshaping, control("c")}});
    t.tap(By::text(c.from));
    std::vector<std::string> rings;
    for (std::size_t i = 0; i < c.rings.size(); ++i) {
      t.key("Tab", {.shift = c.backwards});
      rings.push_back(ringed(t));
    }
    EXPECT_EQ(rings, c.rings);
  }
}

TEST(Keyboard, ATabGroupIsOneStopEnteredAtItsEntryAndLeftFromAnyMember) {
  // A header of columns (the arrows go along it), then a list whose rows hold a control that is no stop of its own,
  // then a last control.
  const auto rowWith = [](std::string name, bool entry) {
    return View(Focusable{.builder = [name](Context&, bool focused, bool ring) -> View {
                            return Row{.children = {Box{.width = 100,
                                                        .height = 30,
                                                        .child = Text{name + (ring      ? "[]"
                                                                              : focused ? "*"
                                                                                        : "")}},
                                                    control(name + " stars", nullptr, true, {.tabStop = false})}};
                          },
                          .grouped = true,
                          .groupEntry = entry});
  };
  const auto window = [&](int entryRow) {
    return View(Column{
        .children = {control("a"),
                     TabGroup{.arrows = TabGroup::Arrows::horizontal,
                              .child = Row{.children = {member("h1"), member("h2", true), member("h3")}}},
                     TabGroup{.child = Column{.children = {rowWith("r1", entryRow == 1), rowWith("r2", entryRow == 2),
                                                           rowWith("r3", entryRow == 3)}}},
                     control("b")}});
  };
  Tester t(window(0));
  std::vector<std::string> rings;
  for (int i = 0; i < 5; ++i) {
    t.key("Tab");
    rings.push_back(ringed(t));
  }
  // Without an entry the list is entered at its first row; the ring wraps round.
  EXPECT_EQ(rings, (std::vector<std::string>{"a", "h2", "r1", "b", "a"}));

  // The arrows of a group's axis go along it and stop at its ends; Home and End go to them.
  t.key("Tab");
  struct Step {
    const char* key;
    const char* ring;
  };
  for (const auto& [key, ring] : {Step{"Right", "h3"}, Step{"Right", "h3"}, Step{"Home", "h1"}, Step{"Left", "h1"},
                                  Step{"End", "h3"}, Step{"Down", "h3"}}) {
    SCOPED_TRACE(key);
    t.key(key);
    EXPECT_EQ(ringed(t), ring);
  }
  // Leaving from any member goes past the whole group, either way.
  t.key("Tab", {.shift = true});
  EXPECT_EQ(ringed(t), "a");

  // With the second row as the entry, both ways into the list land there; from the control inside a row, which is
  // no stop, Tab goes on past the list and Shift+Tab back before it.
  // (A press there would focus the row around it, so the control is focused as a row's keys would focus it.)
  const auto focusOn = [&](const std::string& text) {
    for (Element* e = &t.one(By::text(text)); e; e = e->parent()) {
      if (auto* node = e->focusNode()) {
        node->request(true);
        t.pump();
        return;
      }
    }
  };
  t.setRoot(window(2));
  t.tap(By::text("b"));
  t.key("Tab", {.shift = true});
  EXPECT_EQ(ringed(t), "r2");
  focusOn("r2 stars");
  EXPECT_EQ(ringed(t), "r2 stars");
  t.key("Tab");
  EXPECT_EQ(ringed(t), "b");
  focusOn("r3 stars");
  t.key("Tab", {.shift = true});
  EXPECT_EQ(ringed(t), "h2");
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
