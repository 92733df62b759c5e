// The equalizer's shortcut around a page with a search field: a held Ctrl+Shift+E switches once, also while the
// field has the focus; a plain letter bound by the user does not fire while typing; a key map that takes the keys
// away leaves the default without effect; and without an equalizer a matching key is still taken.
#include "eq/ui/eq_shortcut.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "commands/keymap.hpp"
#include "eq/eq_controller_fixture.hpp"
#include "state/app_settings.hpp"
#include "view/flex.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"
#include "view/text_field.hpp"

namespace eq::ui {
namespace {

using view::By;
using view::Modifiers;

constexpr Modifiers kCtrlShift{.shift = true, .control = true};

class EqShortcutTest : public EqControllerTest {
 protected:
  view::View page(std::shared_ptr<EqController> eq) {
    view::View inner = EqShortcut{.child = view::Column{.children = {view::TextField{.label = "Search"}}}};
    inner = view::ProvideService<state::AppSettings>{.service = settings, .child = inner};
    if (eq) inner = view::ProvideService<EqController>{.service = eq, .child = inner};
    return inner;
  }
  std::shared_ptr<state::AppSettings> settings = base::make<state::AppSettings>();
};

TEST_F(EqShortcutTest, HeldKeySwitchesOnceAlsoWhileTyping) {
  auto eq = make();
  const bool was = eq->on();
  view::Tester t(page(eq), {.clock = &clock});
  EXPECT_TRUE(t.keyDown("E", kCtrlShift));
  EXPECT_FALSE(t.keyDown("E", kCtrlShift, true));
  EXPECT_FALSE(t.keyDown("E", kCtrlShift, true));
  t.keyUp("E", kCtrlShift);
  EXPECT_EQ(eq->on(), !was);

  t.tap(By::label("Search"));
  t.type("rock");
  EXPECT_TRUE(t.key("E", kCtrlShift));
  EXPECT_EQ(eq->on(), was);
}

TEST_F(EqShortcutTest, UserKeysAndNoEqualizer) {
  auto eq = make();
  const bool was = eq->on();
  view::Tester t(page(eq), {.clock = &clock});
  // A plain letter bound by the user switches outside a field, never while typing in one.
  base::runSync(settings->setKeymap(commands::assignCombo({}, "playback.equalizer", "Q")));
  EXPECT_TRUE(t.key("Q"));
  EXPECT_EQ(eq->on(), !was);
  t.tap(By::label("Search"));
  t.key("Q");
  EXPECT_EQ(eq->on(), !was);
  // The default no longer counts once the user's keys replace it, even with none.
  base::runSync(settings->setKeymap(commands::clearCombos({}, "playback.equalizer")));
  EXPECT_FALSE(t.key("E", kCtrlShift));
  EXPECT_EQ(eq->on(), !was);
}

TEST_F(EqShortcutTest, TakenWithoutAnEqualizer) {
  view::Tester t(page(nullptr), {.clock = &clock});
  EXPECT_TRUE(t.key("E", kCtrlShift));
  EXPECT_FALSE(t.key("F", kCtrlShift));
}

}  // namespace
}  // namespace eq::ui
