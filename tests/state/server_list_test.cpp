/*
 * Checks how changes to the server list are merged when several copies of the program share one
 * preferences file. The first test gives `applyChange` the stored list together with the list
 * before and after a change, and compares the merged result. The second runs two `AppSettings`
 * over one file, lets both reserve tags and add servers, then opens a third to see what was
 * stored.
 */
#include "state/server_list.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "state/app_settings.hpp"

namespace state {
namespace {

// The id is built from the tag, so servers made with equal tags in different lists count as the
// same server: "s" gives "subsonic:s:4533".
SavedServer server(std::string tag, std::string name = "") {
  return SavedServer{.id = "subsonic:" + tag + ":4533", .kind = "subsonic", .tag = tag, .name = std::move(name)};
}

std::vector<std::string> tagsOf(const std::vector<SavedServer>& servers) {
  std::vector<std::string> out;
  for (const auto& s : servers) out.push_back(s.tag);
  return out;
}

TEST(ServerListTest, AChangeTakesOnlyWhatItChangedFromTheListAsStored) {
  auto labelled = [](SavedServer s, std::string label) {
    s.label = std::move(label);
    return s;
  };
  auto offLibrary = [](SavedServer s, std::string library) {
    s.librariesOff.insert(std::move(library));
    return s;
  };
  struct Case {
    const char* what;
    // `stored` is the list in the file, `before` is what this copy knew, and `wanted` is what it
    // changed that into. Only the difference between the last two is applied to the first.
    std::vector<SavedServer> stored, before, wanted;
    std::vector<SavedServer> expected;
  };
  // In the first case s2 is not in `before`, so its absence from `wanted` is no removal and it
  // follows the wanted servers: s, s3, s2. In the fourth, s3 is in `before` but no longer stored,
  // so it was removed elsewhere and its new label is dropped with it.
  const std::vector<Case> cases = {
      {"another copy's new server stays beside this one's",
       {server("s"), server("s2")},
       {server("s")},
       {server("s"), server("s3")},
       {server("s"), server("s3"), server("s2")}},
      {"a rename here and a new name there both stay",
       {server("s", "Den")},
       {server("s")},
       {labelled(server("s"), "Mine")},
       {labelled(server("s", "Den"), "Mine")}},
      {"libraries turned off in both copies all stay off",
       {offLibrary(server("s"), "9")},
       {server("s")},
       {offLibrary(server("s"), "4")},
       {offLibrary(offLibrary(server("s"), "9"), "4")}},
      {"a server removed here goes, one removed there stays gone though changed here",
       {server("s2")},
       {server("s"), server("s2"), server("s3")},
       {labelled(server("s3"), "Late"), server("s2")},
       {server("s2")}},
      {"a new first server goes first", {server("s2")}, {}, {server("s4"), server("s2")}, {server("s4"), server("s2")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoredServers stored{.servers = c.stored, .saved = true, .added = 3};
    const auto result = applyChange(stored, {.before = c.before, .wanted = c.wanted, .added = 2});
    // Tags are compared first so that a wrong order or membership shows as a short list.
    EXPECT_EQ(tagsOf(result.servers), tagsOf(c.expected));
    EXPECT_EQ(result.servers, c.expected);
    EXPECT_EQ(result.added, 3) << "the count never goes down";
    for (const auto& s : result.servers) EXPECT_EQ(result.tags.at(s.id), s.tag);
  }
}

TEST(ServerListTest, TwoCopiesAddingAtOnceGetTagsOfTheirOwnAndKeepBothServers) {
  const auto file = std::filesystem::path(std::getenv("HOME")) / "two-copies" / "preferences.db";
  // Clears what an earlier run left, since the count of added servers at the end must start from
  // nothing.
  std::filesystem::remove_all(file.parent_path());
  // Each call opens the file anew, so the settings objects share nothing but what is stored.
  auto settingsOver = [&] {
    auto settings = base::make<AppSettings>();
    base::runSync(settings->load(base::runSync(base::Preferences::open(file))));
    return settings;
  };
  auto first = settingsOver();
  auto second = settingsOver();
  bool heard = false;
  auto listening = first->listenToServers([&](const std::vector<SavedServer>&) { heard = true; });
  // Both reservations are requested before either is run to its end, so they compete for the next
  // tag.
  auto firstTag = first->reserveTag("subsonic:a:4533", {});
  auto secondTag = second->reserveTag("subsonic:b:4533", {});
  const auto a = base::runSync(std::move(firstTag));
  const auto b = base::runSync(std::move(secondTag));
  EXPECT_NE(a, b);
  base::runSync(first->setServers({SavedServer{.id = "subsonic:a:4533", .kind = "subsonic", .tag = a}}));
  // This list names only the second copy's own server; the first one has to survive the merge.
  base::runSync(second->setServers({SavedServer{.id = "subsonic:b:4533", .kind = "subsonic", .tag = b}}));
  // The first copy hears of the second's server when the file changes, and its next change keeps it.
  ASSERT_TRUE(base::runUntil([&] { return heard; }));
  EXPECT_EQ(tagsOf(first->servers()), (std::vector<std::string>{a, b}));
  auto renamed = first->servers();
  renamed[1].label = "Theirs";
  base::runSync(first->setServers(renamed));

  auto restarted = settingsOver();
  ASSERT_EQ(restarted->servers().size(), 2u);
  EXPECT_EQ(restarted->servers()[1].label, "Theirs");
  // Renaming is not adding: the count stays at the two servers.
  EXPECT_EQ(restarted->serversAdded(), 2);
}

}  // namespace
}  // namespace state
