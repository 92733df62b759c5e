// The Artwork group on the Library page: placed after the format tags, its switch writing the setting the artwork
// picker reads, and its words naming only the services really asked.
#include "ui/settings_pages/artwork_groups.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "support/folder_library.hpp"
#include "ui/settings/pages.hpp"

namespace settings_pages {
namespace {

// Builds the settings pages with the artwork groups contributed, then finds the group that
// directly follows "format" on the library page. Its single switch is checked for key and wording,
// and then used on a real library's settings to see that turning it on reaches both AppSettings
// and the stored preference.
TEST(ArtworkGroupsTest, TheSwitchFollowsTheFormatTagsAndNamesOnlyTheServicesAsked) {
  settings::SettingsContributions contributions;
  for (auto& group : artworkGroups()) contributions.groups.push_back(std::move(group));
  const auto pages = settings::settingsPages({}, contributions);
  const auto library =
      std::find_if(pages.begin(), pages.end(), [](const auto& p) { return p.page == settings::SettingsPage::library; });
  ASSERT_NE(library, pages.end());
  const auto& groups = library->groups;
  const auto format = std::find_if(groups.begin(), groups.end(), [](const auto& g) { return g.id == "format"; });
  ASSERT_NE(format, groups.end());
  // The group after "format" is dereferenced next, so it must exist.
  ASSERT_NE(format + 1, groups.end());
  const auto& artwork = *(format + 1);
  EXPECT_EQ(artwork.id, "artwork");
  ASSERT_EQ(artwork.rows.size(), 1u);
  const auto* row = artwork.rows.front().as<settings::SwitchRow>();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->info.key, "artwork.online");
  // Keywords are compared as whole entries, while the description is searched for the word
  // anywhere in it.
  for (const char* word : {"spotify", "youtube", "background"}) {
    EXPECT_EQ(std::count(row->info.keywords.begin(), row->info.keywords.end(), word), 0) << word;
    EXPECT_EQ(row->info.description.find(word), std::string::npos) << word;
  }

  support::FolderLibrary music;
  music.open();
  // The switch starts off, so the true values below can only come from set.
  EXPECT_FALSE(row->get(*music.settings));
  base::runSync(row->set(*music.settings, true));
  EXPECT_TRUE(music.settings->findArtworkOnline());
  // Reading the preference directly shows that the value was stored, under the same name as the
  // row's key.
  EXPECT_EQ(music.preferences()->getBool("artwork.online"), std::optional<bool>(true));
}

}  // namespace
}  // namespace settings_pages
