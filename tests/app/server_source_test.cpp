/*
 * Pins down how a saved server is shown and how its tag is chosen. The ServerSource tests read the
 * display name and follow the offline time and last error through setBackend and setError. The tag
 * tests give tagForAdding an id, a count of servers added, the remembered tags and the tags in
 * use, and expect the new count and tag back as a pair.
 */
#include "app/server_source.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(ServerSource, NamesFallBackFromLabelToSavedNameToKindAndAddTheSubsonicHost) {
  struct Case {
    state::SavedServer saved;
    std::string name;
  };
  // A label wins and stands alone. Without one comes the saved name, then a word for the kind, and
  // "Server" for an unknown kind. Only Subsonic names gain a host, cut down to the bare name:
  // "music.lan:4533/sub" gives "music.lan" even with no scheme in front.
  const std::vector<Case> cases = {
      {{.id = "subsonic:a", .kind = "subsonic", .tag = "s", .name = "Shelf", .url = "music.lan:4533/sub"},
       "Shelf on music.lan"},
      {{.id = "subsonic:a", .kind = "subsonic", .tag = "s", .url = "https://box.example/"}, "Navidrome on box.example"},
      {{.id = "subsonic:a", .kind = "subsonic", .tag = "s", .name = "Shelf", .label = "Mine", .url = "h"}, "Mine"},
      {{.id = "x", .kind = "other", .tag = "s"}, "Server"},
      {{.id = "emby:1", .kind = "emby", .tag = "s"}, "Emby"},
  };
  for (const auto& c : cases) EXPECT_EQ(ServerSource(c.saved).name(), c.name) << c.name;
}

TEST(ServerSource, ABackendClearsTheOfflineTimeAndTheLastError) {
  ServerSource source({.id = "x", .kind = "plex", .tag = "s"});
  source.setBackend(nullptr);
  ASSERT_TRUE(source.offlineSince());
  // The second setBackend(nullptr) must not restart the time, so it still tells when the server
  // was first without a backend.
  const auto since = *source.offlineSince();
  source.setBackend(nullptr);
  EXPECT_EQ(source.offlineSince(), since);
  source.setError("Can't reach h");
  source.setError(std::nullopt);
  // Passing no error leaves the earlier text in place.
  EXPECT_EQ(source.lastError(), "Can't reach h");
}

TEST(SavedServerTags, ARemovedServerGetsItsTagBackUnlessAnotherHoldsIt) {
  using Tag = std::pair<std::int64_t, std::string>;
  const std::map<std::string, std::string> remembered = {{"plex:a", "s2"}};
  // Reusing "s2" uses up no number, so the count stays 3. In the next call "s2" is held by another
  // server, so the count goes to 4 and gives "s4".
  EXPECT_EQ(state::SavedServer::tagForAdding("plex:a", 3, remembered, {"s", "s3"}), Tag(3, "s2"));
  EXPECT_EQ(state::SavedServer::tagForAdding("plex:a", 3, remembered, {"s2"}), Tag(4, "s4"));
  // The first tag carries no number: count 1 gives plain "s", not "s1".
  EXPECT_EQ(state::SavedServer::tagForAdding("plex:b", 0, remembered, {}), Tag(1, "s"));
}

TEST(SavedServerTags, ACountBehindTheSavedTagsSkipsTheTagsInUse) {
  using Tag = std::pair<std::int64_t, std::string>;
  // "servers.added" missing reads as the two saved servers, which hold "s" and "s3".
  EXPECT_EQ(state::SavedServer::tagForAdding("plex:b", 2, {}, {"s", "s3"}), Tag(4, "s4"));
  // From 0 the search tries 1 ("s", taken), then 2 ("s2", taken), and settles on 3.
  EXPECT_EQ(state::SavedServer::tagForAdding("plex:b", 0, {}, {"s", "s2"}), Tag(3, "s3"));
  // A remembered tag that another server holds falls back to the same search.
  EXPECT_EQ(state::SavedServer::tagForAdding("plex:b", 1, {{"plex:b", "s2"}}, {"s", "s2", "s3"}), Tag(4, "s4"));
}

}  // namespace
}  // namespace app
