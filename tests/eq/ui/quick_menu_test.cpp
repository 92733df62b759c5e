// The collapsed player's split pill and its quick menu: which presets it offers, switching from the menu while it
// stays open, picking a preset, and the pill's two halves.
#include <gtest/gtest.h>

#include "eq/eq_controller_fixture.hpp"
#include "eq/ui/eq_quick_menu.hpp"
#include "support.hpp"
#include "view/box.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"

namespace eq::ui {
namespace {

using view::By;
using Names = std::vector<std::string>;

class QuickMenuTest : public EqControllerTest {};

TEST_F(QuickMenuTest, QuickPresets) {
  auto eq = make();
  EXPECT_EQ(eqQuickPresets(*eq), (Names{"Flat", "Rock", "Classical"}));

  // Recent presets come first, each once, and at most five names in all.
  for (const auto& name : {"Mine 1", "Mine 2", "Mine 3", "Mine 4", "Mine 5"}) eq->savePreset(name);
  eq->applyPreset("Flat");
  const auto recent = eq->recentPresets();
  Names expected{"Flat"};
  for (const auto& name : recent)
    if (expected.size() < 5 && name != "Flat") expected.push_back(name);
  EXPECT_EQ(eqQuickPresets(*eq), expected);
  EXPECT_EQ(expected.size(), 5u);

  // A deleted preset that is still the edited one heads the list, but is no longer offered among the recent ones.
  eq->savePreset("Gone");
  eq->deletePreset("Gone");
  const auto names = eqQuickPresets(*eq);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), eq->editedProfile()->preset);
  EXPECT_EQ(std::ranges::count(names, std::string("Gone")), names.front() == "Gone" ? 1 : 0);
}

class SplitPillTest : public EqControllerTest {
 protected:
  view::View app(std::shared_ptr<EqController> eq) {
    view::View bar = view::Box{.padding = view::Insets::all(40),
                               .align = view::Alignment::bottomRight(),
                               .child = EqSplitPill{.maxPresetWidth = 60}};
    return view::ProvideService<EqController>{
        .service = eq,
        .child = view::Overlay{
            .child = view::Navigator{.initial = {.builder = [bar](view::Context&) -> view::View { return bar; }},
                                     .root = true}}};
  }
};

TEST_F(SplitPillTest, HalvesSwitchAndOpenTheMenu) {
  auto eq = make();
  view::Tester t(app(eq), {.size = {800, 600}, .clock = &clock});
  EXPECT_TRUE(t.exists(By::label("Equalizer off")));
  EXPECT_TRUE(t.exists(By::label("Equalizer preset, Flat")));
  t.tap(By::label("Equalizer off"));
  EXPECT_TRUE(eq->on());
  EXPECT_TRUE(t.exists(By::label("Equalizer on, Flat")));
  t.tap(By::label("Equalizer on, Flat"));
  EXPECT_FALSE(eq->on());

  // The menu lines up with the right half's right edge and sits above the pill.
  const auto half = t.rectOf(By::label("Equalizer preset, Flat"));
  t.tap(By::label("Equalizer preset, Flat"));
  t.advance(base::Duration(300));
  ASSERT_TRUE(t.exists(By::text("Open equalizer\u2026")));
  EXPECT_TRUE(t.exists(By::text("Speakers")));
  EXPECT_LT(t.rectOf(By::text("Open equalizer\u2026")).bottom(), half.top());
  EXPECT_LE(t.rectOf(By::text("Rock")).right(), half.right());

  // The switch line keeps the menu open and its switch follows.
  t.tap(By::text("Equalizer"));
  t.advance(base::Duration(200));
  EXPECT_TRUE(eq->on());
  ASSERT_TRUE(t.exists(By::text("Open equalizer\u2026")));
  EXPECT_EQ(t.one(By::label("Equalizer on")).semantics()->checked, true);
  t.tap(By::text("Equalizer"));
  t.advance(base::Duration(200));
  EXPECT_FALSE(eq->on());

  // Picking a preset while off applies it, switches the equalizer on and closes the menu.
  t.tap(By::text("Rock"));
  t.advance(base::Duration(300));
  EXPECT_TRUE(eq->on());
  EXPECT_EQ(eq->editedProfile()->preset, "Rock");
  EXPECT_FALSE(t.exists(By::text("Open equalizer\u2026")));
  EXPECT_TRUE(t.exists(By::label("Equalizer on, Rock")));
}

}  // namespace
}  // namespace eq::ui
