#include "state/app_settings.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/loop.hpp"
#include "commands/keymap.hpp"

namespace state {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  std::shared_ptr<base::Preferences> store_ = base::Preferences::inMemory();

  void put(const std::string& key, base::PrefValue value) { base::runSync(store_->set(key, std::move(value))); }

  std::shared_ptr<AppSettings> loaded() {
    auto settings = base::make<AppSettings>();
    base::runSync(settings->load(store_));
    return settings;
  }
};

TEST_F(SettingsTest, AFreshStoreGivesTheDefaults) {
  auto s = loaded();
  EXPECT_EQ(s->remoteQuality(), kz::StreamQuality::high);
  EXPECT_EQ(s->openFileView(), OpenFileView::miniPlayer);
  EXPECT_EQ(s->remotePort(), 47812);
  EXPECT_TRUE(s->loudness().on);
  EXPECT_EQ(s->openingView(), StartView::home);
  EXPECT_EQ(store_->getBool("tracks.columns.rating"), true);
  EXPECT_FALSE(store_->contains("tracks.columns"));
  EXPECT_EQ(s->trackColumns().size(), 5u);
  for (auto section : kz::allOf<HomeSection>()) base::runSync(s->setHomeShown(section, false));
  EXPECT_EQ(s->openingView(), StartView::albums);
}

TEST_F(SettingsTest, DamagedValuesResetOnlyThemselves) {
  put("commands.remote.port", std::int64_t{80});
  put("visualizer.speed", std::int64_t{9});
  put("sidebar.analyzer.range", std::int64_t{40});
  put("sidebar.analyzer.bands", std::int64_t{24});
  put("mini.lastMode", std::string("off"));
  put("quality.local", std::string("lossless"));
  put("tagSheet.bounds", std::vector<std::string>{"1", "2", "x", "4"});
  put("mini.position", std::vector<std::string>{"10.5", "20.0"});
  put("home.order", std::vector<std::string>{"random", "random", "nothing", "shuffle"});
  put("nav.hidden", std::vector<std::string>{"artists", "gone"});
  put("commands.keymap", std::string("{not json"));
  put("queue.pinned", true);
  auto s = loaded();
  EXPECT_EQ(s->remotePort(), 47812);
  EXPECT_EQ(s->visualizerSpeed(), 5);
  EXPECT_EQ(s->analyzerRange(), 36);
  EXPECT_EQ(s->analyzerBands(), 20);
  EXPECT_EQ(s->miniLastMode(), MiniPlayerMode::always);
  EXPECT_EQ(s->localQuality(), kz::StreamQuality::original);
  EXPECT_EQ(s->tagSheetBounds(), std::nullopt);
  EXPECT_EQ(s->miniPosition(), (ScreenPoint{10.5, 20.0}));
  EXPECT_EQ(s->homeOrder(), (std::vector<HomeSection>{HomeSection::random, HomeSection::shuffle,
                                                      HomeSection::continueListening, HomeSection::playlists,
                                                      HomeSection::radios, HomeSection::added, HomeSection::played}));
  EXPECT_EQ(s->navHidden().size(), 1u);
  EXPECT_TRUE(s->keymap().empty());
  EXPECT_TRUE(s->queuePinned());
}

TEST_F(SettingsTest, SettersWriteWhatTheNextStartReads) {
  auto s = loaded();
  int told = 0;
  auto listening = s->listen([&] { ++told; });
  base::runSync(s->setRemotePort(1023));
  EXPECT_EQ(store_->getInt("commands.remote.port"), 47812);
  base::runSync(s->setRemotePort(1024));
  base::runSync(s->setLoudness({.on = false, .byAlbum = true, .preampDb = -3.5, .preventClipping = false}));
  base::runSync(s->setMiniPosition({120, 40.25}));
  base::runSync(s->setKeymap(commands::assignCombo({}, "view.queue", "Ctrl+F")));
  base::runSync(s->setLastView(StartView::genres));
  base::runSync(s->setStartView(StartView::last));
  EXPECT_EQ(told, 5);  // the position and the last page tell nobody
  EXPECT_EQ(store_->getTextList("mini.position"), (std::vector<std::string>{"120.0", "40.25"}));

  auto again = loaded();
  EXPECT_EQ(again->remotePort(), 1024);
  EXPECT_EQ(again->loudness().preampDb, -3.5);
  EXPECT_TRUE(again->loudness().byAlbum);
  EXPECT_EQ(again->miniPosition(), (ScreenPoint{120, 40.25}));
  EXPECT_EQ(commands::keysOf(commands::commandById("library.search"), again->keymap()),
            (std::vector<std::string>{"Ctrl+K", "Ctrl+L"}));
  EXPECT_EQ(again->openingView(), StartView::genres);
}

TEST_F(SettingsTest, MiniModeRemembersTheModeToReturnTo) {
  auto s = loaded();
  base::runSync(s->toggleMini());
  EXPECT_EQ(s->miniMode(), MiniPlayerMode::always);
  base::runSync(s->setMiniMode(MiniPlayerMode::automatic));
  EXPECT_EQ(s->miniLastMode(), MiniPlayerMode::always);
  base::runSync(s->setMiniMode(MiniPlayerMode::off));
  EXPECT_EQ(s->miniLastMode(), MiniPlayerMode::automatic);
  base::runSync(s->toggleMini());
  EXPECT_EQ(s->miniMode(), MiniPlayerMode::automatic);
  EXPECT_EQ(store_->getText("mini.mode"), "auto");
}

TEST_F(SettingsTest, HiddenPagesKeepTheirSlotsWhenOthersMove) {
  auto s = loaded();
  base::runSync(s->setNavShown(NavSection::artists, false));
  std::vector<NavSection> visible;
  for (auto section : s->navOrder())
    if (s->navShows(section)) visible.push_back(section);
  base::runSync(s->moveNav(visible, 2, 0));
  EXPECT_EQ(store_->getTextList("nav.order"),
            (std::vector<std::string>{"composers", "home", "artists", "albums", "tracks", "genres", "radios",
                                      "favorites", "books"}));
  base::runSync(s->resetNav());
  EXPECT_FALSE(store_->contains("nav.hidden"));
  EXPECT_TRUE(s->navShows(NavSection::artists));
}

TEST_F(SettingsTest, TrackColumnsGainRatingOnceAndMoveAroundTheTitle) {
  put("tracks.columns", std::vector<std::string>{"album", "title", "duration"});
  auto s = loaded();
  EXPECT_EQ(s->trackColumns(), (std::vector<TrackColumn>{TrackColumn::title, TrackColumn::album, TrackColumn::rating,
                                                         TrackColumn::duration}));
  EXPECT_EQ(store_->getTextList("tracks.columns")->size(), 4u);
  base::runSync(s->toggleTrackColumn(TrackColumn::year));
  EXPECT_EQ(s->trackColumns()[2], TrackColumn::year);
  base::runSync(s->toggleTrackColumn(TrackColumn::title));
  EXPECT_EQ(s->trackColumns()[0], TrackColumn::title);

  base::runSync(s->setTrackColumns({TrackColumn::title, TrackColumn::format, TrackColumn::rating}));
  base::runSync(s->setShowFormat(false));
  base::runSync(s->moveTrackColumn(TrackColumn::rating, -1, {}));
  EXPECT_EQ(s->trackColumns()[2], TrackColumn::rating);
  base::runSync(s->setShowFormat(true));
  base::runSync(s->moveTrackColumn(TrackColumn::rating, -1, {}));
  EXPECT_EQ(s->trackColumns(),
            (std::vector<TrackColumn>{TrackColumn::title, TrackColumn::rating, TrackColumn::format}));

  put("tracks.columns", std::vector<std::string>{"album", "title", "duration"});
  EXPECT_EQ(loaded()->trackColumns().size(), 3u);  // the rating column is added only once
}

TEST_F(SettingsTest, SourceGroupsAndPresetSetsWriteOnlyChanges) {
  auto s = loaded();
  base::runSync(s->setSourceGroupOpen("s2", false, TextSet{"s", "s2"}));
  EXPECT_EQ(store_->getTextList("sources.open"), std::vector<std::string>{"s"});
  int told = 0;
  auto listening = s->listen([&] { ++told; });
  base::runSync(s->setSourceGroupOpen("s2", false, TextSet{"s", "s2"}));
  base::runSync(s->setMilkdropFavorites({"a.milk"}, true));
  base::runSync(s->setMilkdropFavorites({"a.milk"}, true));
  EXPECT_EQ(told, 1);
}

TEST_F(SettingsTest, OneDamagedServerCostsOnlyItself) {
  put("servers", std::string(R"([{"id":"subsonic:a:1","kind":"subsonic","tag":"s","name":"A"},
                                 {"id":"jellyfin:b","kind":"jellyfin","tag":"s2","url":7},
                                 {"id":"plex:c","kind":"plex","tag":"s3","librariesOff":["2","1"]}])"));
  auto s = loaded();
  ASSERT_EQ(s->servers().size(), 2u);
  EXPECT_EQ(s->servers()[1].id, "plex:c");
  EXPECT_EQ(s->serversAdded(), 2);
  EXPECT_EQ(s->serverTags().at("plex:c"), "s3");
}

TEST_F(SettingsTest, AListThatCouldNotBeReadIsKeptAsideBeforeItIsReplaced) {
  put("servers", std::string("[{broken"));
  auto s = loaded();
  EXPECT_TRUE(s->servers().empty());
  EXPECT_TRUE(s->serversSaved());
  base::runSync(s->setServers({SavedServer{.id = "plex:x", .kind = "plex", .tag = "s"}}, 1));
  EXPECT_EQ(store_->getText("servers.bad"), "[{broken");
  EXPECT_FALSE(store_->contains("servers.madeIds"));
  auto again = loaded();
  ASSERT_EQ(again->servers().size(), 1u);
  EXPECT_EQ(again->servers()[0].id, "plex:x");
}

TEST(SavedServer, RoundTripsItsStoredForm) {
  SavedServer server{.id = "subsonic:h:4040",
                     .kind = "subsonic",
                     .tag = "s2",
                     .name = "Home",
                     .url = "http://h:4040",
                     .serverId = "u-1",
                     .readFileTags = false,
                     .libraryNames = {{"1", "Music"}},
                     .librariesOff = {"b", "a"}};
  const auto json = server.toJson();
  EXPECT_EQ(base::json::dump(json["librariesOff"]), R"(["a","b"])");
  EXPECT_FALSE(json.contains("label"));
  EXPECT_EQ(SavedServer::fromJson(json), server);
  EXPECT_EQ(SavedServer::fromJson(base::json::parse(R"({"id":"x","kind":"plex"})")), std::nullopt);
}

}  // namespace
}  // namespace state

namespace state {
namespace {

TEST(ViewSettings, AreReadFromTheStoreWithEachScreensFallback) {
  auto store = base::Preferences::inMemory();
  auto settings = base::make<AppSettings>();
  // Before the store is open: the fallbacks, and nothing written.
  EXPECT_TRUE(settings->gridFor("albums", true));
  base::runSync(settings->setGrid("albums", false));
  base::runSync(settings->load(store));
  EXPECT_TRUE(settings->gridFor("albums", true));

  const TrackSort titleUp{TrackColumn::title, true};
  struct Case {
    std::optional<std::string> stored;
    TrackSort read;
  };
  const std::vector<Case> sorts = {
      {std::nullopt, titleUp},
      {"none", TrackSort::unsorted()},
      {"bpm:desc", {TrackColumn::bpm, false}},
      {"bpm:up", {TrackColumn::bpm, true}},
      {"tempo:desc", titleUp},
  };
  for (const auto& c : sorts) {
    if (c.stored) base::runSync(store->setText("view.tracks.sort", *c.stored));
    EXPECT_EQ(settings->trackSortFor("tracks", titleUp), c.read) << c.stored.value_or("absent");
  }
  base::runSync(settings->setTrackSort("playlist", TrackSort{std::nullopt, false}));
  EXPECT_EQ(store->getText("view.playlist.sort"), "none");

  EXPECT_EQ(settings->albumSortFor(), (AlbumSort{AlbumColumn::added, false}));
  base::runSync(store->setText("view.albums.albumSort", "shelf:asc"));
  EXPECT_EQ(settings->albumSortFor(), (AlbumSort{AlbumColumn::added, false}));
  base::runSync(settings->setAlbumSort({AlbumColumn::year, false}));
  EXPECT_EQ(store->getText("view.albums.albumSort"), "year:desc");

  int told = 0;
  auto listening = settings->listen([&] { ++told; });
  base::runSync(settings->setGrid("albums", false));
  EXPECT_FALSE(settings->gridFor("albums", true));
  base::runSync(settings->setMap(true));
  EXPECT_TRUE(settings->mapFor());
  EXPECT_EQ(told, 2);
  EXPECT_EQ(settings->cardSizeFor(), 168);
  base::runSync(settings->setCardSize(500));
  EXPECT_EQ(settings->cardSizeFor(), 500);
  base::runSync(settings->setAlbumsByArtist(true));
  EXPECT_TRUE(settings->albumsByArtistFor());
}

}  // namespace
}  // namespace state
