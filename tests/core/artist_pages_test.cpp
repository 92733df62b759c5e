#include "core/artist_pages.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "support/outcomes.hpp"
#include "support/sources/fake_source.hpp"
#include "support/sources/memory_tag_store.hpp"

using F = kz::MetadataField;
using support::idsOf;

namespace {

/// One server with an artists index: "Duets" (1999) is filed under Band, whose tracks also credit Guest (whom the
/// server does not list) and the composer Comp Oser; "Later" (2001) is filed under Zed, and Comp Oser wrote it too.
struct Page {
  std::shared_ptr<support::FakeSource> server = base::make<support::FakeSource>("jellyfin:one", "Den");
  std::shared_ptr<support::MemoryTagStore> store = base::make<support::MemoryTagStore>();
  std::shared_ptr<core::CombinedBackend> combined = core::CombinedBackend::make();

  static constexpr const char* guest = "s~@split:l1:guest";
  static constexpr const char* composer = "s~@split:l1:comp oser";

  Page() {
    server->editable[kz::ItemKind::track] = {F::artist};
    server->artistList = {server->artist("band", "Band"), server->artist("zed", "Zed")};
    server->albumList = {
        server->album("b1", "Duets", "Band").copyWith([](kz::AlbumData& d) {
          d.artistId = "band";
          d.year = 1999;
        }),
        server->album("b2", "Later", "Zed").copyWith([](kz::AlbumData& d) {
          d.artistId = "zed";
          d.year = 2001;
        }),
    };
    const kz::Credit wrote{kz::CreditRole::composer, "Comp Oser", std::nullopt, std::nullopt};
    server->trackList = {
        server->track("t1", "Together", "b1").copyWith([&](kz::TrackData& d) {
          d.artistName = "Band & Guest";
          d.artistId = "band";
          d.artists = {{"Band", "band"}, {"Guest", std::nullopt}};
          d.contributors = {wrote};
        }),
        server->track("t2", "Alone", "b2").copyWith([&](kz::TrackData& d) {
          d.artistName = "Zed";
          d.artistId = "zed";
          d.contributors = {wrote};
        }),
    };
    combined->setIndexStore(base::make<core::ArtistsIndexStore>(
        (base::dataDir() / "artists-index" / testing::UnitTest::GetInstance()->current_test_info()->name()).string()));
    combined->setTagStore(store);
    combined->setSources(nullptr, {{"s", server}});
    base::runSync(combined->firstArtistsPass(std::nullopt));
  }

  /// Keeps a value for one of the server's tracks, as an edit would.
  void keep(const std::string& trackId, F field, core::KeptValue value) {
    store->keep("jellyfin:one", kz::ItemKind::track, trackId, field, std::move(value));
    combined->forgetKept(false);
  }
};

/// The roles in the order answered, each with its album ids.
using Roles = std::vector<std::pair<kz::CreditRole, std::vector<std::string>>>;

Roles rolesOf(const kz::CreditedAlbums& credits) {
  Roles out;
  for (const auto& [role, albums] : credits) out.emplace_back(role, idsOf(albums));
  return out;
}

}  // namespace

TEST(ArtistPages, AMadeUpArtistIsCreditedAndAppearsWhereTheIndexMetIt) {
  Page page;
  EXPECT_EQ(rolesOf(base::runSync(page.combined->creditedOn(Page::composer))),
            (Roles{{kz::CreditRole::composer, {"s~b1", "s~b2"}}}))
      << "index credits come by year";
  EXPECT_EQ(idsOf(base::runSync(page.combined->appearsOn(Page::guest))), (std::vector<std::string>{"s~b1"}));
  EXPECT_TRUE(base::runSync(page.combined->appearsOn("s~band")).empty()) << "no artist appears on its own album";

  // Kept values that take Guest off the track end that appearance; kept values that name Guest elsewhere add one.
  page.keep("t1", F::artist, std::vector<std::string>{"Band"});
  page.keep("t2", F::artist, std::vector<std::string>{"Zed", "Guest"});
  base::runSync(page.combined->artists(std::nullopt));
  EXPECT_EQ(idsOf(base::runSync(page.combined->appearsOn(Page::guest))), (std::vector<std::string>{"s~b2"}));

  // A composer only a kept value names is credited on the kept track's album.
  page.keep("t2", F::composer, std::vector<std::string>{"Nova"});
  auto nova = base::runSync(page.combined->artistNamed("nova", kz::Library{"s~l1", "Music"}));
  ASSERT_TRUE(nova) << "a person only kept credits name is found by name";
  EXPECT_EQ((*nova)->id, "s~@split:l1:nova");
  EXPECT_EQ(rolesOf(base::runSync(page.combined->creditedOn((*nova)->id))),
            (Roles{{kz::CreditRole::composer, {"s~b2"}}}));
}

TEST(ArtistPages, ARoleOnlyKeptValuesGiveFollowsTheRolesTheSourceGave) {
  Page page;
  // The server credits Zed as lyricist of "Duets"; a kept value makes Zed the composer of "Later" as well.
  auto& together = page.server->trackList[0];
  together = together.copyWith(
      [](kz::TrackData& d) { d.contributors.push_back({kz::CreditRole::lyricist, "Zed", "zed", std::nullopt}); });
  page.keep("t2", F::composer, std::vector<std::string>{"Zed"});
  base::runSync(page.combined->artists(std::nullopt));
  EXPECT_EQ(rolesOf(base::runSync(page.combined->creditedOn("s~zed"))),
            (Roles{{kz::CreditRole::lyricist, {"s~b1"}}, {kz::CreditRole::composer, {"s~b2"}}}));
}

TEST(ArtistPages, RenamingAnArtistTheLibraryKnowsOnlyFromTheIndexRewritesItsTracks) {
  Page page;
  kz::MetadataChanges title;
  title.insert_or_assign(F::title, std::string("Guest Star"));
  base::runSync(
      page.combined->updateMetadata(kz::MetadataEdit{kz::ItemKind::artist, {Page::guest}, "s~l1", title, {}}));
  ASSERT_EQ(page.server->edits.size(), 1u);
  EXPECT_EQ(page.server->edits[0].ids, (std::vector<std::string>{"t1"}));
  const auto* artist = page.server->edits[0].changes.get(F::artist);
  ASSERT_TRUE(artist);
  EXPECT_EQ(std::get<std::vector<std::string>>(*artist), (std::vector<std::string>{"Band", "Guest Star"}));
}
