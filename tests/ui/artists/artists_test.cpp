// The Artists and Composers pages and the page of one artist, over a real folder library of tagged files: cards and
// rows, the facets, the sections by release type, appearances and credits, and pages left while they load.
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/local_folders.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "state/library_listings.hpp"
#include "state/turned_off.hpp"
#include "support/library_page.hpp"
#include "support/tagged_library.hpp"
#include "theme/fx_theme.hpp"
#include "ui/artists/artist_screen.hpp"
#include "ui/artists/artists_screen.hpp"
#include "view/box.hpp"
#include "view/overlay.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

namespace ui::artists {
namespace {

using namespace std::chrono_literals;
using view::By;

using Tags = std::vector<std::pair<std::string, std::string>>;

Tags tags(std::string album, std::string albumArtist, std::string artist, Tags more = {}) {
  Tags out{{"title", "Song of " + album}, {"album", album}, {"album_artist", albumArtist}, {"artist", artist}};
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

class ArtistsTest : public support::LibraryPageTest {
 protected:
  /// Ada Lane's album and EP, an album she appears on, a quartet she composed and one Cy Moll only composed.
  void addMusic() {
    support::addTagged(
        music_, "music",
        {{"blue", tags("Blue Hours", "Ada Lane", "Ada Lane", {{"genre", "Jazz"}, {"date", "1994"}})},
         {"small", tags("Small Hours", "Ada Lane", "Ada Lane", {{"releasetype", "EP"}, {"genre", "Jazz"}})},
         {"friends", tags("Friends", "Bo Kim", "Bo Kim feat. Ada Lane", {{"genre", "Rock"}})},
         {"quartets", tags("Quartets", "Ensemble Nord", "Ensemble Nord", {{"composer", "Ada Lane"}})},
         {"quartets", tags("Quartets", "Ensemble Nord", "Ensemble Nord", {{"composer", "Cy Moll"}})},
         {"long", tags("夜の雨", "佐藤 健太郎 and the Extraordinarily Long Named Orchestra of Everywhere",
                       "佐藤 健太郎 and the Extraordinarily Long Named Orchestra of Everywhere", {{"genre", "Rock"}})}},
        5);
  }

  kz::Artist artistNamed(const std::string& name, bool composer = false) {
    auto library = music_.appState->library();
    auto list = base::runSync(composer ? library->composers(std::nullopt) : library->artists(std::nullopt));
    for (const auto& artist : list)
      if (artist->name == name) return artist;
    ADD_FAILURE() << "no artist " << name;
    return kz::Artist();
  }

  /// A Jellyfin server with Cy's Jazz album and Di's Rock album, connected.
  void connectTwoGenres(support::JellyfinStandIn& server) {
    const auto music = server.addLibrary("Music");
    server.addAlbum(music, "Night Drive", server.addArtist(music, "Cy"), {{"Genres", {"Jazz"}}});
    server.addAlbum(music, "Loud", server.addArtist(music, "Di"), {{"Genres", {"Rock"}}});
    ASSERT_TRUE(connectJellyfin(server));
  }

  /// Chooses Jazz in the genre facet and waits until Cy alone shows.
  void chooseJazz(view::Tester& t) {
    ASSERT_TRUE(shows(t, [&] {
      // The chip comes with the first page, which a busy machine may not have drawn yet.
      if (!t.exists(By::label("Genre"))) return false;
      t.tap(By::label("Genre"));
      t.settle();
      return t.exists(By::text("Jazz"));
    })) << ::testing::PrintToString(t.texts());
    t.tap(By::text("Jazz"));
    t.settle();
    t.key("Escape");
    ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Cy")) && !t.exists(By::text("Di")); }))
        << ::testing::PrintToString(t.texts());
  }
};

TEST_F(ArtistsTest, ListsArtistsAsCardsAndRowsNarrowedByTheirAlbumsGenres) {
  addMusic();
  view::Tester t(provided(ArtistsScreen{}), {.size = {1440, 900}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Bo Kim")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Artists")));
  EXPECT_TRUE(t.exists(By::text("Ada Lane")));
  EXPECT_FALSE(t.exists(By::text("Cy Moll")));
  const auto all = t.count(By::type<view::Text>());
  EXPECT_GT(all, 0u);
  t.savePng("artists-grid.png");

  // Rock: Bo Kim's and the orchestra's albums carry it, Ada Lane's do not.
  ASSERT_TRUE(shows(t, [&] {
    t.tap(By::label("Genre"));
    t.settle();
    return t.exists(By::text("Rock"));
  }));
  t.tap(By::text("Rock"));
  t.settle();
  t.key("Escape");
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Bo Kim")));
  EXPECT_FALSE(t.exists(By::text("Ada Lane")));
  EXPECT_TRUE(t.exists(By::text("2")));

  // The rows, kept for the next visit.
  t.tap(By::label("List"));
  t.settle();
  EXPECT_FALSE(music_.settings->gridFor("artists", true));
  EXPECT_TRUE(t.exists(By::text("Bo Kim")));
  t.resize({800, 600});
  t.settle();
  t.savePng("artists-list-narrow.png");
  // A new page forgets the facets and keeps the rows.
  t.setRoot(provided(view::Box{}));
  t.pump();
  t.setRoot(provided(ArtistsScreen{}));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Ada Lane")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::label("Ada Lane")));
}

TEST_F(ArtistsTest, AChosenGenreWhoseAlbumsCouldNotBeReadOffersRetryWhichNarrowsOnceTheServerAnswers) {
  support::JellyfinStandIn server;
  ASSERT_NO_FATAL_FAILURE(connectTwoGenres(server));
  view::Tester t(provided(ArtistsScreen{}), {.size = {1000, 700}});
  ASSERT_NO_FATAL_FAILURE(chooseJazz(t));

  // The library changes while the server answers nothing, and the page fails as a whole. Asked again once the
  // artists come back but the albums still do not, the genre stays chosen and the page says why it shows none.
  server.fail("Artists", {.status = 500});
  server.fail("Items", {.status = 500});
  music_.appState->libraryChanged();
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Retry")) && !t.exists(By::text("Artists")); }))
      << ::testing::PrintToString(t.texts());
  server.heal();
  server.fail("Items", {.status = 500});
  t.tap(By::text("Retry"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Retry")) && t.exists(By::text("Artists")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::text("Cy")));
  // Once the server answers, Retry reads the albums again and shows the narrowed artists.
  server.heal();
  t.tap(By::text("Retry"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Cy")); })) << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::text("Di")));
  EXPECT_FALSE(t.exists(By::text("Retry")));
}

TEST_F(ArtistsTest, AnIndexThatFailsToBeReadAgainIsNotStoodInForByTheOldOne) {
  support::JellyfinStandIn server;
  ASSERT_NO_FATAL_FAILURE(connectTwoGenres(server));
  view::Tester t(provided(ArtistsScreen{}), {.size = {1000, 700}});
  ASSERT_NO_FATAL_FAILURE(chooseJazz(t));

  // The library changes; the artists are read again but the albums are not. The page says so and offers Retry
  // rather than narrowing by what the albums were before.
  server.fail("Items", {.status = 500});
  music_.appState->libraryChanged();
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Retry")); })) << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::text("Cy")));
  EXPECT_TRUE(t.exists(By::text("Artists")));
  server.heal();
  t.tap(By::text("Retry"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Cy")); })) << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::text("Di")));
  EXPECT_FALSE(t.exists(By::text("Retry")));
}

TEST_F(ArtistsTest, TwoLibrariesArtistsOfOneNameSayTheirLibraryAsCardsAndAsRows) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}});
  music_.addFolder("more", {{"Small Hours", "Ada Lane", "Jazz", "1995"}});
  view::Tester t(provided(ArtistsScreen{}), {.size = {1000, 700}});
  const auto both = [&] { return t.exists(By::label("Ada Lane, music")) && t.exists(By::label("Ada Lane, more")); };
  ASSERT_TRUE(shows(t, both)) << ::testing::PrintToString(t.texts());
  t.tap(By::label("List"));
  ASSERT_TRUE(shows(t, [&] { return !music_.settings->gridFor("artists", true); }));
  EXPECT_TRUE(both());
  // An artist's own page holds one library's albums: its cards say no library.
  t.setRoot(provided(ArtistScreen{.artist = artistNamed("Ada Lane")}));
  EXPECT_TRUE(shows(t, [&] {
    return t.exists(By::label("Blue Hours, 1994")) || t.exists(By::label("Small Hours, 1995"));
  })) << ::testing::PrintToString(t.texts());
}

TEST_F(ArtistsTest, TheLetterRailScrollsToTheFirstArtistOfALetter) {
  std::vector<support::AlbumFile> albums;
  for (char c = 'A'; c <= 'Z'; ++c) albums.push_back({std::string("Album ") + c, std::string(1, c) + "-Artist"});
  albums.push_back({"Digits", "9 Lives"});
  music_.addFolder("music", albums);
  view::Tester t(provided(ArtistsScreen{}), {.size = {800, 600}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("A-Artist")); }));
  // Names that start with a digit are filed under "#".
  EXPECT_TRUE(t.exists(By::label("Jump to other names")));
  EXPECT_FALSE(t.exists(By::text("W-Artist")));
  t.tap(By::label("Jump to W"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("W-Artist"))) << ::testing::PrintToString(t.texts());
  t.tap(By::label("List"));
  t.settle();
  t.tap(By::label("Jump to A"));
  t.settle();
  t.tap(By::label("Jump to Y"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Y-Artist")));
  EXPECT_FALSE(t.exists(By::text("A-Artist")));
}

TEST_F(ArtistsTest, ComposersShowNoFacetsAndSayWhenNoneMatch) {
  addMusic();
  view::Tester t(provided(ArtistsScreen{.composers = true}), {.size = {1000, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Cy Moll")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Composers")));
  EXPECT_TRUE(t.exists(By::text("Ada Lane")));
  EXPECT_FALSE(t.exists(By::text("Bo Kim")));
  EXPECT_FALSE(t.exists(By::label("Genre")));
  EXPECT_TRUE(t.exists(By::text("2")));
}

TEST_F(ArtistsTest, AnArtistShowsItsReleasesAppearancesAndCredits) {
  addMusic();
  view::Tester t(provided(ArtistScreen{.artist = artistNamed("Ada Lane")}), {.size = {1440, 900}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Composed")); })) << ::testing::PrintToString(t.texts());
  for (const auto* text :
       {"ARTIST", "Ada Lane", "Albums", "Blue Hours", "EPs", "Small Hours", "Appears on", "Friends", "2", " albums"})
    EXPECT_TRUE(t.exists(By::text(text))) << text << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Play")));
  t.savePng("artist-page.png");
  t.resize({800, 600});
  t.settle();
  t.savePng("artist-page-narrow.png");
}

TEST_F(ArtistsTest, AnArtistsPageFollowsTheLibrary) {
  addMusic();
  const auto first = artistNamed("Ada Lane");
  view::Tester t(provided(ArtistScreen{.artist = first}), {.size = {1000, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Small Hours")); }));
  EXPECT_FALSE(t.exists(By::text("Singles")));
  // One of her singles joins the folder: the page reads her albums again and keeps showing the old ones meanwhile.
  const auto dir = music_.folder() / "music" / "single";
  std::filesystem::create_directories(dir);
  fixtures::makeAudio(
      dir, "late",
      {.extension = "flac", .metadata = tags("Late Song", "Ada Lane", "Ada Lane", {{"releasetype", "Single"}})});
  base::runSync(music_.appState->folders().rescanFolders(), 30s);
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Singles")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("3")));
  EXPECT_TRUE(t.exists(By::text("Small Hours")));
}

TEST_F(ArtistsTest, AComposerOnlyArtistHasNoAlbumCountAndAnUnknownOneHasNoAlbums) {
  addMusic();
  view::Tester t(provided(ArtistScreen{.artist = artistNamed("Cy Moll", true)}), {.size = {1000, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Composed")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Quartets")));
  EXPECT_FALSE(t.exists(By::text(" albums")));
  EXPECT_FALSE(t.exists(By::text(" album")));

  t.setRoot(provided(view::Box{}));
  t.pump();
  const auto known = artistNamed("Bo Kim");
  const auto tag = known->id.substr(0, known->id.find('~'));
  t.setRoot(provided(ArtistScreen{
      .artist = kz::Artist(kz::ArtistData{.id = tag + "~999999", .name = "Nobody", .library = known->library})}));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("No albums")); })) << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::text(" albums")));
}

TEST_F(ArtistsTest, PagesLeftWhileTheyLoadEndCleanly) {
  addMusic();
  const auto ada = artistNamed("Ada Lane");
  view::Tester t(provided(ArtistScreen{.artist = ada}), {.size = {800, 600}});
  t.pump();
  t.setRoot(provided(ArtistsScreen{}));
  t.pump();
  t.setRoot(provided(view::Box{}));
  t.pump();
  // The reads the pages began still end; nothing of the pages is touched after they went.
  auto library = music_.appState->library();
  EXPECT_FALSE(base::runSync(library->albumsForArtist(ada->id), 30s).empty());
  auto listings = state::LibraryListings::of(library, music_.appState->revision());
  EXPECT_FALSE(base::runSync(listings->artists(std::nullopt), 30s).empty());
  base::runUntil([] { return false; }, 200ms);
  t.pump();
  EXPECT_FALSE(t.exists(By::text("Ada Lane")));
}

}  // namespace
}  // namespace ui::artists
