// The rules behind the playlist page and the smart playlist editor: the page's order, finding an edited item again
// in a list read later, the search of the page, and the editor's numbers.
#include <gtest/gtest.h>

#include "ui/playlist/item_edits.hpp"
#include "ui/playlist/smart_editor.hpp"
#include "ui/playlist/smart_preview.hpp"

namespace ui::playlist {
namespace {

kz::Track track(std::string id, int plays = 0, std::string artist = "Ada Lane", std::string album = "Blue Hours") {
  return kz::Track(kz::TrackData{.id = id,
                                 .title = "Song " + id,
                                 .artistName = std::move(artist),
                                 .albumTitle = std::move(album),
                                 .playCount = plays});
}

/// Items numbered by position, as some servers number them.
std::vector<kz::PlaylistItem> items(const std::vector<kz::Track>& tracks) {
  std::vector<kz::PlaylistItem> out;
  for (std::size_t i = 0; i < tracks.size(); ++i) out.push_back({std::to_string(i), tracks[i]});
  return out;
}

std::vector<std::string> ids(const std::vector<kz::PlaylistItem>& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.track->id + "@" + item.playlistItemID);
  return out;
}

TEST(ItemEdits, AnEditFindsItsItemAgainAfterTheSourceRenumberedTheList) {
  const auto a = track("a"), b = track("b"), c = track("c");
  // Shown: a b a c; the second a is removed on the page, then c.
  const auto shown = items({a, b, a, c});
  const auto secondA = targetAt(shown, 2);
  EXPECT_EQ(secondA, (ItemTarget{"a", 1}));
  // The source answers the list renumbered after an earlier edit took b out.
  const auto reread = items({a, a, c});
  EXPECT_EQ(resolve(reread, secondA), 1u);
  EXPECT_EQ(resolve(reread, ItemTarget{"c", 0}), 2u);
  EXPECT_EQ(resolve(reread, ItemTarget{"b", 0}), std::nullopt);
  EXPECT_EQ(resolve(reread, ItemTarget{"a", 2}), std::nullopt);
  // Counting without the moved item: the first a, with the first a left out, is the second one.
  EXPECT_EQ(targetAt(shown, 2, 0), (ItemTarget{"a", 0}));
  EXPECT_EQ(resolve(reread, ItemTarget{"a", 0}, 0), 1u);
}

TEST(ItemEdits, MovingTakesTheItemOutAndPutsItInAtItsNewPlace) {
  const auto list = items({track("a"), track("b"), track("c"), track("d")});
  EXPECT_EQ(ids(moved(list, 2, 0)), (std::vector<std::string>{"c@2", "a@0", "b@1", "d@3"}));
  EXPECT_EQ(ids(moved(list, 0, 3)), (std::vector<std::string>{"b@1", "c@2", "d@3", "a@0"}));
  EXPECT_EQ(ids(moved(list, 1, 1)), ids(list));
}

TEST(ItemEdits, TheRulesOrderTheItemsAndAColumnSortOrdersOverThem) {
  const auto few = track("few", 1), many = track("many", 9), some = track("some", 5);
  // "many" is held twice: both items take its place and keep their stored order.
  const auto list = items({few, many, some, many});
  smart::SmartRules random;
  EXPECT_EQ(ids(orderedItems(list, random, {})), ids(list));
  EXPECT_EQ(ids(orderedItems(list, std::nullopt, {})), ids(list));
  smart::SmartRules mostPlayed{.sort = smart::SmartSort::mostPlayed};
  EXPECT_EQ(ids(orderedItems(list, mostPlayed, {})), (std::vector<std::string>{"many@1", "many@3", "some@2", "few@0"}));
  const auto byTitle = state::TrackSort{.column = state::TrackColumn::title, .ascending = false};
  EXPECT_EQ(ids(orderedItems(list, mostPlayed, byTitle)),
            (std::vector<std::string>{"some@2", "many@1", "many@3", "few@0"}));
}

TEST(SmartEditorNumbers, CountsLimitsAndTheCaption) {
  for (const auto* none : {"", "abc", "-3", "0", "2.5", "12a"}) EXPECT_EQ(limitOf(none), std::nullopt) << none;
  EXPECT_EQ(limitOf(" 50 "), 50);
  EXPECT_EQ(previewCaption({}), "From your whole library · random");
  EXPECT_EQ(previewCaption({.sort = smart::SmartSort::topRated, .limit = 1500}),
            "From your whole library · highest rated · at most 1,500");
  EXPECT_EQ(previewCaption({}, "Subsonic on 127.0.0.1"), "From Subsonic on 127.0.0.1 · random");
  // A home that holds every track is the whole library; one beside another source is not.
  EXPECT_FALSE(leavesOut({"s1"}, "s1"));
  EXPECT_TRUE(leavesOut({"f", "s1"}, "s1"));
  EXPECT_TRUE(leavesOut({"f", "s1"}, "f"));
}

}  // namespace
}  // namespace ui::playlist
