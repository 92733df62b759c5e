/*
 * Builds indexes from a fake server's album, artist and track listings and checks who gets in,
 * under which name and id, and with which roles and tracks. Names are kept per library, so one
 * name in two libraries makes two artists. The second test follows the progress reports and the
 * number of listings asked for.
 */
#include "core/artists_index_builder.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "support/sources/fake_source.hpp"

namespace {

struct Server {
  std::shared_ptr<support::FakeSource> source =
      base::make<support::FakeSource>("jellyfin:one", "Den", std::vector<kz::Library>{{"l1", "Music"}, {"l2", "Live"}});

  // A track made here has one artist name and no artist list, credits or artist id; the tests add
  // those with copyWith.
  kz::Track track(std::string id, std::string album, std::string artist, std::string library = "l1") {
    return kz::Track({.id = std::move(id),
                      .title = "T",
                      .artistName = std::move(artist),
                      .albumId = std::move(album),
                      .library = {library, ""}});
  }

  core::ArtistsIndex build() { return base::runSync(core::buildArtistsIndex(source, nullptr, std::string("m1"))); }
};

std::vector<std::string> rolesOf(const core::IndexedArtist* artist, const std::string& album) {
  // A missing artist or credit gives a telling word, so a failed comparison says which of the two
  // was absent and nothing null is followed.
  if (!artist) return {"missing"};
  const auto* credit = artist->creditOn(album);
  if (!credit) return {"no credit"};
  return {credit->roles.begin(), credit->roles.end()};
}

}  // namespace

TEST(ArtistsIndexBuilder, IndexesEveryNameButTheArtistAnAlbumIsFiledUnder) {
  Server server;
  server.source->albumList = {kz::Album(
      {.id = "b1", .title = "One", .artistName = "Filed", .artistId = "a1", .library = {"l1", ""}, .trackCount = 3})};
  server.source->artistList = {kz::Artist({.id = "x9", .name = "Listed", .library = {"l1", ""}})};
  server.source->trackList = {
      server.track("t2", "b1", "Filed").copyWith([](kz::TrackData& d) {
        // Filed is both the track's artist and its composer on the album filed under that name.
        // The artist role is dropped, the composer role stays, and c7 is not taken as the artist's
        // id.
        d.artistId = "a1";
        d.contributors = {{kz::CreditRole::composer, "Filed", "c7", std::nullopt}};
      }),
      server.track("t1", "b1", "Filed featuring Guest"),
      server.track("t3", "b1", "x").copyWith([](kz::TrackData& d) {
        // The track gives Listed the id "wrong", while the server's artist list says x9, and the
        // list wins.
        d.artists = {{"Listed", "wrong"}, {"Mixed Case", std::nullopt}};
      }),
      server.track("t4", "b1", "x").copyWith([](kz::TrackData& d) { d.artists = {{"mixed case", std::nullopt}}; }),
      server.track("t5", "b1", "x").copyWith([](kz::TrackData& d) { d.artists = {{"Mixed Case", std::nullopt}}; }),
      server.track("t6", "", "Solo").copyWith([](kz::TrackData& d) {
        // The helper always sets an album id, here an empty one, so it is reset to make a track
        // that truly has none. Its credits are then found under the album id "".
        d.albumId.reset();
        d.contributors = {{kz::CreditRole::lyricist, "Loose", std::nullopt, std::nullopt}};
      }),
      server.track("t7", "b9", "Unlisted Album Artist", "l2").copyWith([](kz::TrackData& d) {
        // No album b9 is listed, so its entry has to come from this track, including its library
        // l2.
        d.contributors = {{kz::CreditRole::producer, "Prod", std::nullopt, std::nullopt}};
      }),
      server.track("t8", "b1", "Guest", "l2"),
  };
  auto index = server.build();
  EXPECT_EQ(index.mark(), "m1");
  // The && keeps a missing artist from being followed; the next expectation would then report
  // "missing".
  EXPECT_FALSE(index.named("l1", "filed") && index.named("l1", "filed")->creditOn("b1")->roles.contains("artist"))
      << "the filed artist is no track artist of its own album";
  EXPECT_EQ(rolesOf(index.named("l1", "filed"), "b1"), (std::vector<std::string>{"composer"}));
  EXPECT_EQ(index.named("l1", "filed")->id, std::nullopt) << "credit ids never become an artist's id";
  EXPECT_EQ(rolesOf(index.named("l1", "guest"), "b1"), (std::vector<std::string>{"artist"}));
  EXPECT_EQ(index.named("l1", "guest")->id, std::nullopt);
  EXPECT_EQ(index.named("l1", "listed")->id, "x9") << "the server's own artist id wins";
  // t3 and t5 write "Mixed Case" and t4 writes "mixed case". All three share one key, and the name
  // shown wins by two to one.
  const auto* mixed = index.named("l1", "mixed case");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->name, "Mixed Case") << "the form met most often";
  EXPECT_EQ(mixed->creditOn("b1")->tracks, (std::vector<std::string>{"t3", "t4", "t5"}));
  ASSERT_TRUE(index.named("l1", "loose"));
  EXPECT_EQ(rolesOf(index.named("l1", "loose"), ""), (std::vector<std::string>{"lyricist"}));
  EXPECT_FALSE(index.album(""));
  ASSERT_TRUE(index.album("b9")) << "an album missing from the list is made from its track";
  EXPECT_EQ(index.album("b9")->library, "l2");
  EXPECT_TRUE(index.named("l2", "guest")) << "the same name in another library is another artist";
  // named() gives pointers, so this compares entries and not their equal names.
  EXPECT_NE(index.named("l2", "guest"), index.named("l1", "guest"));
}

TEST(ArtistsIndexBuilder, ReadsEachLibraryAndReportsProgress) {
  Server server;
  server.source->trackList = {server.track("t1", "b1", "A & B"), server.track("t2", "b2", "C", "l2")};
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  auto index = base::runSync(
      core::buildArtistsIndex(server.source, nullptr, std::nullopt,
                              [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); }));
  // The total of 2 covers both libraries and is known from the first report on. Each library then
  // adds its one track.
  EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 2}, {1, 2}, {2, 2}}));
  EXPECT_EQ(std::count(server.source->calls.begin(), server.source->calls.end(), "tracks l1"), 1);
  EXPECT_EQ(std::count(server.source->calls.begin(), server.source->calls.end(), "tracks l2"), 1);
  // "b" and "B" tie at 2. "B" wins although it is given second; its character code is the lower
  // one, 66 against 98.
  EXPECT_EQ(core::mostCommon({{"b", 2}, {"B", 2}, {"a", 1}}), "B");
  EXPECT_EQ(core::mostCommon({}), std::nullopt);
}
