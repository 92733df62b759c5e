// The equalizer's settings rows: the summary sentences of the main row and of each output's profile, the group and
// the player-bar row hidden without an equalizer, the shortcut's key caps following the key map, and the bar row's
// switch changing only whether the bar shows the button.
#include "eq/ui/eq_settings.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "commands/keymap.hpp"
#include "eq/eq_controller_fixture.hpp"
#include "state/app_settings.hpp"
#include "ui/settings/settings_content.hpp"
#include "view/box.hpp"
#include "view/layout.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

namespace eq::ui {
namespace {

using view::By;

class EqSettingsTest : public EqControllerTest {
 protected:
  /// What `build` makes under the equalizer (when given) and the settings.
  view::View under(std::shared_ptr<EqController> eq, std::function<view::View(view::Context&)> build) {
    view::View inner =
        view::LayoutBuilder{.builder = [build](view::Context& c, const view::Constraints&) { return build(c); }};
    inner = view::ProvideService<state::AppSettings>{.service = settings, .child = inner};
    if (eq) inner = view::ProvideService<EqController>{.service = eq, .child = inner};
    return inner;
  }
  std::shared_ptr<state::AppSettings> settings = base::make<state::AppSettings>();
};

TEST_F(EqSettingsTest, Summaries) {
  auto eq = make(kHeadphones);
  eq->setOn(false);
  EXPECT_EQ(eqSummary(*eq), "Off. Music reaches the output without it.");
  eq->setOn(true);
  EXPECT_EQ(eqSummary(*eq), "Flat, on Headset.");
  eq->setCorrection(EqCorrection::make("HD 600", "file", {bell(3000, -2)}));
  EXPECT_EQ(eqSummary(*eq), "Flat, with headphone correction, on Headset.");
  EXPECT_EQ(eqProfileSummary(*eq, kHeadphones.id), "Flat \u00B7 Correction: HD 600");
  // A correction switched off still names its model on the profile's line, not in the sentence.
  eq->setCorrectionOn(false);
  EXPECT_EQ(eqSummary(*eq), "Flat, on Headset.");

  // Two outputs on one preset, one with edited bands: only that one is modified.
  watcher->move(kSpeakers);
  eq->applyPreset("Rock");
  watcher->move(kHeadphones);
  eq->setCorrection(nullptr);
  eq->applyPreset("Rock");
  eq->updateBand(0, bell(60, 9));
  EXPECT_EQ(eqProfileSummary(*eq, kSpeakers.id), "Rock");
  EXPECT_EQ(eqProfileSummary(*eq, kHeadphones.id), "Rock, modified");
}

TEST_F(EqSettingsTest, HiddenWithoutAnEqualizer) {
  const auto group = eqSettingsGroup();
  const auto row = eqPlayerBarButtonRow();
  bool groupShown = true, rowShown = true;
  view::Tester t(under(nullptr,
                       [&](view::Context& c) {
                         groupShown = group.shown(c);
                         rowShown = row.info().shown(c);
                         return view::View();
                       }),
                 {.clock = &clock});
  EXPECT_FALSE(groupShown);
  EXPECT_FALSE(rowShown);
  EXPECT_EQ(group.rows.size(), 3u);
  EXPECT_EQ(group.rows[2].key(), "eq.shortcut");
}

TEST_F(EqSettingsTest, ShortcutCapsFollowTheKeymap) {
  auto eq = make();
  const auto group = eqSettingsGroup();
  const auto* shortcut = group.rows[2].as<settings::ControlRow>();
  ASSERT_NE(shortcut, nullptr);
  view::Tester t(under(eq, shortcut->control), {.clock = &clock});
  EXPECT_EQ(t.count(By::label("Shortcut Ctrl+Shift+E")), 1u);
  // Bound only to a media key: nothing to show.
  base::runSync(settings->setKeymap(commands::clearCombos({}, "playback.equalizer")));
  base::runSync(settings->setKeymap(commands::assignCombo(settings->keymap(), "playback.equalizer", "MediaStop")));
  t.pump();
  EXPECT_EQ(t.count(By::text("Not assigned")), 1u);
  base::runSync(settings->setKeymap(commands::assignCombo(settings->keymap(), "playback.equalizer", "Alt+Q")));
  t.pump();
  EXPECT_EQ(t.count(By::label("Shortcut Alt+Q")), 1u);
}

TEST_F(EqSettingsTest, BarRowSwitchesOnlyTheButton) {
  auto eq = make();
  const bool on = eq->on();
  const auto row = eqPlayerBarButtonRow();
  const auto* control = row.as<settings::ControlRow>();
  ASSERT_NE(control, nullptr);
  view::Tester t(under(eq, control->control), {.clock = &clock});
  const bool before = eq->playerBarButton();
  t.tap(By::label("Equalizer"));
  EXPECT_EQ(eq->playerBarButton(), !before);
  EXPECT_EQ(eq->on(), on);
}

TEST_F(EqSettingsTest, TheGroupsRowsStandInsideItsCardLinedUpWithEachOther) {
  auto eq = make();
  eq->setOn(true);
  const auto group = eqSettingsGroup();
  view::Tester t(under(eq,
                       [&](view::Context& c) {
                         return view::View(view::Box{.width = 560,
                                                     .child = settings::settingsGroupBlock(
                                                         c, group, group.rows, "", false,
                                                         [](const std::string&) { return view::Handle<>(); })});
                       }),
                 {.size = {600, 700}, .clock = &clock});
  t.settle();
  // Every row's title starts where the shortcut row's does, inside the card, and the main row's switch keeps
  // clear of the card's right edge as the shortcut's key caps do.
  const double left = t.rectOf(By::text("Shortcut")).left();
  EXPECT_GE(left, 12);
  const auto titles = t.all(By::text("Equalizer"));
  ASSERT_GE(titles.size(), 2u);  // the group's heading and the main row's title
  EXPECT_NEAR(titles.back()->globalRect().left(), left, 0.5);
  EXPECT_NEAR(t.rectOf(By::text("Profiles by output")).left(), left, 0.5);
  const double right = t.rectOf(By::text("E")).right();
  double switchRight = 0;
  for (const auto* e : t.all(By::label("Equalizer"))) switchRight = std::max(switchRight, e->globalRect().right());
  EXPECT_NEAR(switchRight, right, 12);
  // The main row's text is clear of the card's top edge: as far below the group's description as the shortcut
  // row's title is below the divider before it.
  EXPECT_GE(titles.back()->globalRect().top() - t.rectOf(By::text("Changes how music sounds while it is on.")).bottom(),
            20);
}

}  // namespace
}  // namespace eq::ui
