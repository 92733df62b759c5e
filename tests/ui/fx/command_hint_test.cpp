/*
 * Builds three labels from commandTip inside a small view, then edits the key map through the
 * settings service and checks that the labels follow after a pump.
 */
#include "ui/fx/command_hint.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "commands/keymap.hpp"
#include "state/app_settings.hpp"
#include "view/flex.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace fx {
namespace {

struct Tips {
  view::View build(view::Context& context) const {
    return view::Column{.children = {view::Text{commandTip(context, "Pause", "playback.playPause"), {}},
                                     view::Text{commandTip(context, "Next", "playback.next"), {}},
                                     view::Text{commandTip(context, "Equalizer", "playback.equalizer"), {}}}};
  }
};

TEST(CommandHint, TipsFollowTheKeyMap) {
  auto settings = base::make<state::AppSettings>();
  // In-memory preferences keep a stored key map from changing the shortcuts expected below.
  base::runSync(settings->load(base::Preferences::inMemory()));
  view::Tester t(view::ProvideService<state::AppSettings>{.service = settings, .child = Tips{}});
  EXPECT_TRUE(t.exists(view::By::text("Pause (Space)")));
  EXPECT_TRUE(t.exists(view::By::text("Next (Ctrl+→)")));
  base::runSync(settings->setKeymap(commands::clearCombos({}, "playback.equalizer")));
  // No new root is set here, so the changed text comes from the view following the settings. With
  // its shortcut cleared, the tip is the bare name without empty brackets.
  t.pump();
  EXPECT_TRUE(t.exists(view::By::text("Equalizer")));
  base::runSync(settings->setKeymap(commands::assignCombo(settings->keymap(), "playback.equalizer", "Ctrl+Shift+E")));
  t.pump();
  EXPECT_TRUE(t.exists(view::By::text("Equalizer (Ctrl+Shift+E)")));
}

}  // namespace
}  // namespace fx
