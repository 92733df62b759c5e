/*
 * Checks where the two suggestion groups are placed among the settings and what their switches
 * store, by taking each group's first row as a switch and running its get and set against freshly
 * loaded in-memory settings.
 */
#include "ui/settings_pages/suggestion_groups.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "state/app_settings.hpp"

namespace settings_pages {
namespace {

settings::SwitchRow switchOf(std::size_t group) {
  const auto made = suggestionGroups().at(group).make(settings::SettingsFacts{});
  // Returns a copy, since the row belongs to `made`, which ends with this function.
  return *made->rows.at(0).as<settings::SwitchRow>();
}

TEST(SuggestionGroups, TheSuggestionsSwitchAnswersTheOfferEitherWayAndRadioStandsAlone) {
  const auto groups = suggestionGroups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].after, "artwork");
  EXPECT_EQ(groups[1].after, "playlists");
  for (bool on : {false, true}) {
    auto settings = base::make<state::AppSettings>();
    base::runSync(settings->load(base::Preferences::inMemory()));
    const auto suggestions = switchOf(0);
    EXPECT_EQ(suggestions.info.key, "suggestions.online");
    EXPECT_FALSE(suggestions.get(*settings));
    base::runSync(suggestions.set(*settings, on));
    // Switching to off, its starting value, also counts as an answer and hides the offer.
    EXPECT_TRUE(settings->suggestOfferHidden()) << on;
    EXPECT_EQ(settings->suggestOnline(), on);
    EXPECT_FALSE(settings->radioOnline());

    const auto radio = switchOf(1);
    EXPECT_EQ(radio.info.key, "radio.online");
    base::runSync(radio.set(*settings, true));
    EXPECT_TRUE(settings->radioOnline());
  }
}

}  // namespace
}  // namespace settings_pages
