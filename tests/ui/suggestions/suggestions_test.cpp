// The suggestions at the end of a playlist's page and the peek of a suggested artist, over a real folder library,
// the real suggestion finder and clip listings on the services' stand-ins, and the real clip player beside a real
// player that plays into no device.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "base/product.hpp"
#include "base/rate_limiter.hpp"
#include "base/uri.hpp"
#include "base/window_limiter.hpp"
#include "kz_core/playlist.hpp"
#include "net/http_client.hpp"
#include "playback/player_service.hpp"
#include "playback/preview_player.hpp"
#include "playback/service_fixture.hpp"
#include "state/playlists_store.hpp"
#include "state/smart_playlists.hpp"
#include "suggestions/apple_previews.hpp"
#include "suggestions/suggestion_finder.hpp"
#include "support/artwork_stand_ins.hpp"
#include "support/folder_library.hpp"
#include "support/scrobble_stand_ins.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/hero.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/playlist/playlist_screen.hpp"
#include "ui/suggestions/playlist_suggestions.hpp"
#include "ui/suggestions/suggestion_peek.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"

namespace ui::suggestions {
namespace {

using namespace std::chrono_literals;
using ::suggestions::ApplePreviews;
using ::suggestions::ApplePreviewsOptions;
using ::suggestions::ListedTrack;
using ::suggestions::SuggestionFinder;
using ::suggestions::SuggestionFinderOptions;
using support::ArtworkStandIns;
using Service = ArtworkStandIns::Service;
using view::By;
using view::View;

constexpr const char* kToken = "0b7a6c2e-1111-4222-8333-944455556666";

/// The services' stand-ins, a library of folders whose artists are Nadia Reyes, Kite Parade and The Library Band,
/// and the services the block and the peek find above them: the finder and the clip listings through limits on the
/// stand-ins' hand clock, and the clip player beside the main player.
class SuggestionsTest : public playback::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    preview_ = base::make<playback::PreviewPlayer>(service_, bridge_);
    preview_->start();
    music_.openInBrowser = [this](std::string uri) { opened_.push_back(std::move(uri)); };
    music_.addFolder("music", {{.album = "Blue Hours", .artist = "Nadia Reyes"},
                               {.album = "Paper Moons", .artist = "Kite Parade"},
                               {.album = "Owned", .artist = "The Library Band"}});
    store_ = base::make<state::PlaylistsStore>(music_.preferences());
    smart_ = base::make<state::SmartPlaylists>(music_.preferences());
  }

  void TearDown() override {
    base::runSync(preview_->dispose(), 30s);
    ServiceTest::TearDown();
  }

  /// Nadia Reyes is like Orla Vance (whose one album links to listening pages, some of them hostile), The Library
  /// Band and Kite Parade; Kite Parade is like Fen Lights.
  void knownArtists() {
    const auto nadia = services_.addDiscography("Nadia Reyes", {});
    const auto kite = services_.addDiscography("Kite Parade", {});
    orla_ =
        services_.addDiscography("Orla Vance", {"Salt Roads"},
                                 {"javascript:alert(1)", "file:///etc/passwd",
                                  "https://open.spotify.com.evil.example/album/1", "https://open.spotify.com/album/3"});
    const auto fen = services_.addDiscography("Fen Lights", {"Marsh"});
    const auto owned = services_.addDiscography("The Library Band", {"Owned"});
    listenBrainz_.addSimilar(
        nadia.artistId,
        {{orla_.artistId, "Orla Vance"}, {owned.artistId, "The Library Band"}, {kite.artistId, "Kite Parade"}});
    listenBrainz_.addSimilar(kite.artistId, {{fen.artistId, "Fen Lights"}});
  }

  /// The library's tracks as a playlist's items, in library order.
  std::vector<kz::PlaylistItem> items() {
    std::vector<kz::PlaylistItem> out;
    int n = 0;
    for (const auto& track : base::runSync(music_.appState->library()->tracks(std::nullopt), 30s))
      if (track->artistName != "The Library Band")
        out.push_back(kz::PlaylistItem{.playlistItemID = std::to_string(++n), .track = track});
    return out;
  }

  View provided(View child) {
    child = view::ProvideService<view::PictureCache>{
        .service = base::make<view::PictureCache>(view::PictureCache::Options{}), .child = std::move(child)};
    child = view::ProvideService<state::LibraryFilter>{.service = music_.filter, .child = std::move(child)};
    child = view::ProvideService<state::AppSettings>{.service = music_.settings, .child = std::move(child)};
    child = view::ProvideService<state::PlaylistsStore>{.service = store_, .child = std::move(child)};
    child = view::ProvideService<state::SmartPlaylists>{.service = smart_, .child = std::move(child)};
    child = view::ProvideService<SuggestionFinder>{.service = finder_, .child = std::move(child)};
    child = view::ProvideService<ApplePreviews>{.service = previews_, .child = std::move(child)};
    child = view::ProvideService<playback::PlayerService>{.service = service_, .child = std::move(child)};
    child = view::ProvideService<playback::PreviewPlayer>{.service = preview_, .child = std::move(child)};
    child = fx::UprightToasts{
        .child = view::Overlay{.child = view::Box{.fill = theme::builtInTheme().colors.panel, .child = child}}};
    return view::ProvideService<app::AppState>{.service = music_.appState, .child = std::move(child)};
  }

  View page(View page) {
    return provided(view::Navigator{
        .initial = view::Route{.builder = [page](view::Context&) { return page; }, .name = "first"}, .root = true});
  }

  /// The block alone, low in the page, as it stands under a playlist's rows.
  View block() {
    return page(view::Column{.children = {view::Box{.height = 240}, PlaylistSuggestions{.items = items()}},
                             .cross = view::CrossAxis::stretch});
  }

  /// Runs the loop and the window's clock until `done`; at most 30 s.
  [[nodiscard]] static bool waitFor(view::Tester& t, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      (void)base::runUntil(done, base::Duration(20));
      t.advance(base::Duration(100), base::Duration(100));
    }
    t.advance(base::Duration(200), base::Duration(100));
    return true;
  }

  /// The cards of suggested artists (of one, when named), as the reader finds them.
  static By cards(std::string name = {}) {
    return By::matching(
        [name](const view::Element& e) {
          const auto* semantics = e.semantics();
          return semantics && semantics->label.starts_with(name) &&
                 semantics->label.find(", Like ") != std::string::npos &&
                 (name.empty() || semantics->label.starts_with(name + ", Like "));
        },
        "the card of " + name);
  }

  /// Every request the services took, and whether any carried the token.
  int requests() {
    return services_.requests(Service::musicBrainz) + services_.requests(Service::apple) +
           services_.requests(Service::coverArt) + static_cast<int>(listenBrainz_.requests().size());
  }
  void expectNoToken() {
    for (const auto& request : listenBrainz_.requests()) {
      EXPECT_FALSE(request.headers.get("Authorization")) << request.path;
      EXPECT_EQ(request.body.find(kToken), std::string::npos) << request.path;
    }
    for (const auto service : {Service::musicBrainz, Service::apple, Service::coverArt})
      for (const auto& request : services_.seen(service)) {
        EXPECT_FALSE(request.headers.get("Authorization")) << request.path;
        EXPECT_EQ(request.path.find(kToken), std::string::npos) << request.path;
      }
  }

  support::HandClock clock_;
  ArtworkStandIns services_{clock_.now()};
  /// It holds the user's token, as when the user has connected ListenBrainz for scrobbling.
  support::ListenBrainzStandIn listenBrainz_{kToken, "nadia"};
  std::shared_ptr<base::RateLimiter> musicBrainzLimit_ =
      std::make_shared<base::RateLimiter>(1s, clock_.now(), clock_.delay());
  std::shared_ptr<net::HttpClient> http_ = base::make<net::HttpClient>(
      net::HttpClientOptions{.timeout = std::chrono::seconds(20), .userAgent = base::userAgent("1.4.2")});
  std::shared_ptr<SuggestionFinder> finder_ =
      base::make<SuggestionFinder>(http_, musicBrainzLimit_,
                                   SuggestionFinderOptions{.musicBrainz = services_.musicBrainzAddress(),
                                                           .listenBrainz = listenBrainz_.address(),
                                                           .coverArt = services_.coverArtAddress()});
  std::shared_ptr<ApplePreviews> previews_ = base::make<ApplePreviews>(
      http_, std::make_shared<base::WindowLimiter>(clock_.now(), clock_.delay()),
      ApplePreviewsOptions{.address = services_.appleAddress(), .clipOrigin = services_.clipAddress()});
  support::FolderLibrary music_;
  std::shared_ptr<state::PlaylistsStore> store_;
  std::shared_ptr<state::SmartPlaylists> smart_;
  std::shared_ptr<playback::PreviewPlayer> preview_;
  ArtworkStandIns::Discography orla_;
  std::vector<std::string> opened_;
};

TEST_F(SuggestionsTest, ThePlaylistPageOffersFirstAndSuggestsOnlyArtistsTheLibraryLacksWithoutTheToken) {
  knownArtists();
  std::vector<std::string> ids;
  for (const auto& item : items()) ids.push_back(item.track->id);
  const auto playlist = base::runSync(music_.appState->library()->createPlaylist("Evenings", ids, std::nullopt), 30s);
  base::runSync(store_->load(music_.appState->library(), true), 30s);
  view::Tester t(page(playlist::PlaylistScreen{.playlist = playlist}), {.size = {1440, 900}});
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Find music like this playlist")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::textContaining("No other data will be used or sent.")));
  t.settle();
  t.savePng("suggestions-offer.png");
  // Nothing goes out before the user agrees.
  EXPECT_EQ(requests(), 0);

  t.tap(By::text("Turn on"));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Like Nadia Reyes \u00B7 Salt Roads")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(music_.settings->suggestOnline());
  EXPECT_TRUE(music_.settings->suggestOfferHidden());
  EXPECT_TRUE(t.exists(By::text("Not in your library yet")));
  EXPECT_TRUE(t.exists(By::text("Orla Vance")));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Like Kite Parade \u00B7 Marsh")); }));
  // A card is one button for the reader, its name and its line.
  EXPECT_TRUE(t.exists(By::label("Orla Vance, Like Nadia Reyes \u00B7 Salt Roads")));
  // Neither a seed nor an artist of the selected libraries is suggested.
  EXPECT_EQ(t.count(cards()), 2u);
  for (const char* owned : {"The Library Band", "Kite Parade", "Nadia Reyes"}) EXPECT_FALSE(t.exists(cards(owned)));
  t.settle();
  t.savePng("suggestions-cards.png");
  expectNoToken();
  EXPECT_EQ(services_.breaches(Service::musicBrainz), 0);

  // Turned off elsewhere: the block, whose offer was answered, shows nothing and sends nothing more.
  base::runSync(music_.settings->setSuggestOnline(false), 10s);
  t.advance(base::Duration(300), base::Duration(100));
  EXPECT_FALSE(t.exists(By::text("Orla Vance")));
  EXPECT_FALSE(t.exists(By::text("Find music like this playlist")));
  const int before = requests();
  t.advance(base::Duration(1000), base::Duration(100));
  EXPECT_EQ(requests(), before);
}

// The column header stays pinned over the playlist's rows only: scrolled on to the suggestions, it leaves with the
// last row, so that it never covers the block under them.
TEST_F(SuggestionsTest, ThePinnedColumnHeaderLeavesWithTheRowsAndLeavesTheBlockWhole) {
  knownArtists();
  std::vector<std::string> ids;
  for (int round = 0; round < 6; ++round)
    for (const auto& item : items()) ids.push_back(item.track->id);
  const auto playlist = base::runSync(music_.appState->library()->createPlaylist("Evenings", ids, std::nullopt), 30s);
  base::runSync(store_->load(music_.appState->library(), true), 30s);
  base::runSync(music_.settings->setSuggestOnline(true), 10s);
  view::Tester t(page(playlist::PlaylistScreen{.playlist = playlist}), {.size = {720, 460}});
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Like Nadia Reyes \u00B7 Salt Roads")); }))
      << ::testing::PrintToString(t.texts());
  const auto heading = By::text("Not in your library yet");
  const auto header = By::text("#");
  // Down a step at a time to the page's end, where the block's heading stands where the header is pinned (under
  // the page's folded bar): the header never lies over it.
  for (double last = -1; t.rectOf(heading).top() != last;) {
    last = t.rectOf(heading).top();
    t.scrollAt({360, 300}, 12);
    t.pump();
    ASSERT_LE(t.rectOf(header).bottom(), t.rectOf(heading).top() - 20);
  }
  t.settle();
  t.savePng("playlist-header-over-suggestions.png");
  EXPECT_LT(t.rectOf(heading).top(), fx::CollapsingHero::kBar + 36);
}

TEST_F(SuggestionsTest, NotNowHidesTheOfferForGoodAndAServiceDownOffersTryAgain) {
  knownArtists();
  {
    view::Tester t(block(), {.size = {1000, 700}});
    ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Not now")); }));
    t.tap(By::text("Not now"));
    ASSERT_TRUE(waitFor(t, [&] { return !t.exists(By::text("Find music like this playlist")); }));
    EXPECT_TRUE(music_.settings->suggestOfferHidden());
    EXPECT_FALSE(music_.settings->suggestOnline());
    EXPECT_EQ(requests(), 0);
  }

  // Turned on from the settings later, with ListenBrainz down: the error and "Try again", which tries again.
  listenBrainz_.setMode(support::StandInMode::error500);
  base::runSync(music_.settings->setSuggestOnline(true), 10s);
  view::Tester t(block(), {.size = {1000, 700}});
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Try again")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Suggestions could not be loaded.")));
  listenBrainz_.setMode(support::StandInMode::normal);
  t.tap(By::text("Try again"));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Orla Vance")); })) << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::text("Try again")));

  // With the library's every artist owned, ListenBrainz knows none the library lacks.
  music_.addFolder("more",
                   {{.album = "Salt Roads", .artist = "Orla Vance"}, {.album = "Marsh", .artist = "Fen Lights"}});
  view::Tester again(block(), {.size = {1000, 700}});
  ASSERT_TRUE(waitFor(again, [&] { return again.exists(By::textContaining("knows no artists like these")); }))
      << ::testing::PrintToString(again.texts());
}

TEST_F(SuggestionsTest, TheMenuOpensOnlyEachServicesOwnPagesThroughTheBrowser) {
  knownArtists();
  base::runSync(music_.settings->setSuggestOnline(true), 10s);
  view::Tester t(block(), {.size = {1000, 700}});
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Like Nadia Reyes \u00B7 Salt Roads")); }));
  const auto choose = [&](const std::string& entry) {
    const auto before = opened_.size();
    t.secondaryTap(By::text("Orla Vance"));
    ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Listen on")) && !t.exists(By::type<fx::FxSpinner>()); }));
    t.tap(By::text(entry));
    ASSERT_TRUE(waitFor(t, [&] { return !t.exists(By::text("Listen on")) && opened_.size() > before; }));
  };
  choose("Spotify");
  // The pages MusicBrainz links are anyone's edit: only Spotify's own host counts; the others search.
  choose("TIDAL");
  choose("Open Orla Vance on MusicBrainz");
  choose("Open Salt Roads on MusicBrainz");
  ASSERT_EQ(opened_.size(), 4u) << ::testing::PrintToString(opened_);
  EXPECT_EQ(opened_[0], "https://open.spotify.com/album/3");
  EXPECT_EQ(opened_[1], "https://tidal.com/search?q=Orla%20Vance%20Salt%20Roads");
  EXPECT_EQ(opened_[2], "https://musicbrainz.org/artist/" + orla_.artistId);
  EXPECT_EQ(opened_[3], "https://musicbrainz.org/release-group/" + orla_.albumIds[0]);
  for (const auto& page : opened_) EXPECT_TRUE(base::uri::isWebAddress(page)) << page;

  // The keyboard reaches the card and its menu too.
  bool reached = false;
  for (int i = 0; i < 40 && !reached; ++i) {
    t.key("Tab");
    const auto* focused = t.focusedSemantics();
    reached = focused && focused->label == "Orla Vance, Like Nadia Reyes \u00B7 Salt Roads";
  }
  ASSERT_TRUE(reached);
  t.key("F10", {.shift = true});
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Listen on")); }));
  EXPECT_TRUE(t.exists(By::text("Apple Music")));
  EXPECT_TRUE(t.exists(By::text("YouTube Music")));
  EXPECT_TRUE(t.exists(By::text("Search")));
  t.key("Escape");
  ASSERT_TRUE(waitFor(t, [&] { return !t.exists(By::text("Listen on")); }));
}

TEST_F(SuggestionsTest, APeekClipPausesTheMusicUntilThePeekClosesAndOnlyTheClipHostIsPlayed) {
  knownArtists();
  const auto clipFile = fixtures::makeAudio(dir_, "clip", {.extension = "m4a", .seconds = 8});
  std::ifstream in(clipFile, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string clip = services_.serveClip("/clips/1.m4a", bytes.str());
  services_.addAppleAlbum("Orla Vance", "Salt Roads", {"Harbour Light", "Local File", "Off Host"},
                          {clip, "file://" + clipFile.string(), services_.appleAddress() + "/clips/1.m4a"});
  playback::await(service_->playContext(source_, tones(1, 120), "Music", {}, {}));
  ASSERT_TRUE(base::runUntil([&] { return service_->playing(); }, 30s));

  base::runSync(music_.settings->setSuggestOnline(true), 10s);
  view::Tester t(block(), {.size = {1000, 800}});
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Like Nadia Reyes \u00B7 Salt Roads")); }));
  t.tap(By::text("Orla Vance"));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Harbour Light")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Orla Vance \u00B7 1999")));
  EXPECT_TRUE(t.exists(By::label("Play a 30-second preview of Harbour Light")));
  EXPECT_TRUE(t.exists(By::label("Listen on Apple Music")));
  EXPECT_TRUE(t.exists(By::text("30-second previews provided courtesy of iTunes")));
  t.settle();
  t.savePng("suggestion-peek.png");

  // A clip from a file or from another host is no preview: its row plays nothing, and reads as a line, not a button.
  EXPECT_EQ(t.one(By::label("Local File")).semantics()->role, view::Role::listItem);
  EXPECT_EQ(t.one(By::label("Play a 30-second preview of Harbour Light")).semantics()->role, view::Role::button);
  t.tap(By::text("Local File"));
  t.tap(By::text("Off Host"));
  t.advance(base::Duration(300), base::Duration(100));
  EXPECT_FALSE(preview_->isFor("file://" + clipFile.string()));
  EXPECT_FALSE(preview_->isFor(services_.appleAddress() + "/clips/1.m4a"));
  EXPECT_TRUE(service_->playing());

  t.tap(By::text("Harbour Light"));
  ASSERT_TRUE(waitFor(t, [&] { return preview_->isFor(clip) && preview_->engine().playing(); }));
  EXPECT_FALSE(service_->playing());
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::label("Stop the preview of Harbour Light")); }));

  // The badge opens Apple's page of the album in the browser.
  t.tap(By::label("Listen on Apple Music"));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], "https://music.apple.com/us/album/1000");

  // Closing the card ends its clip, and the music plays on.
  t.key("Escape");
  ASSERT_TRUE(waitFor(t, [&] { return !preview_->isFor(clip) && service_->playing(); }));
  EXPECT_FALSE(t.exists(By::text("Harbour Light")));
}

// The card low in a window 600 high leaves the peek less height above it than its twelve rows ask: where the card
// has room for the peek at its side, it opens there, window high; where not, above it, its track list giving way
// to its header and badge.
TEST_F(SuggestionsTest, InAShortWindowThePeekOpensWhereItHasRoom) {
  knownArtists();
  const std::string clip = services_.serveClip("/clips/2.m4a", "not played here");
  std::vector<std::string> tracks, clips;
  for (int i = 1; i <= 12; ++i) {
    tracks.push_back("Room " + std::to_string(i));
    clips.push_back(clip);
  }
  services_.addAppleAlbum("Orla Vance", "Salt Roads", tracks, clips);
  base::runSync(music_.settings->setSuggestOnline(true), 10s);
  for (const double width : {800.0, 560.0}) {
    SCOPED_TRACE(width);
    view::Tester t(block(), {.size = {width, 600}});
    ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Like Nadia Reyes \u00B7 Salt Roads")); }));
    const auto card = t.rectOf(cards("Orla Vance"));
    t.tap(By::text("Orla Vance"));
    ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Room 1")); })) << ::testing::PrintToString(t.texts());
    t.settle();
    t.savePng(width == 800 ? "suggestion-peek-beside.png" : "suggestion-peek-short.png");
    const auto header = t.rectOf(By::text("Salt Roads"));
    const auto badge = t.rectOf(By::label("Listen on Apple Music"));
    const auto credit = t.rectOf(By::text("30-second previews provided courtesy of iTunes"));
    EXPECT_GE(header.top(), 8);
    EXPECT_LE(credit.bottom(), 592);
    if (width == 800) {
      // Right of the card, eight and a half rows under the header and the badge below them.
      EXPECT_GE(header.left(), card.right());
      EXPECT_GT(badge.top(), t.rectOf(By::text("Room 8")).bottom());
    } else {
      // Above the card, the badge and the credit whole under the first rows; the rest scroll under them.
      EXPECT_LE(badge.bottom(), card.top());
      EXPECT_LE(credit.bottom(), card.top());
      EXPECT_GT(badge.top(), t.rectOf(By::text("Room 2")).bottom());
      EXPECT_FALSE(t.exists(By::text("Room 12")) && t.rectOf(By::text("Room 12")).bottom() <= badge.top());
    }
  }
}

TEST(SuggestionLines, NumbersSeedsAndLines) {
  const auto track = [](std::optional<int> disc, std::optional<int> number) {
    return ListedTrack{.trackName = "t", .trackNumber = number, .discNumber = disc};
  };
  EXPECT_EQ(trackLabels({track(1, 1), track(std::nullopt, 2), track(1, std::nullopt)}),
            (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(trackLabels({track(1, 1), track(std::nullopt, 2), track(2, 1), track(2, 2)}),
            (std::vector<std::string>{"1-1", "1-2", "2-1", "2-2"}));

  EXPECT_EQ(likeLine({.artistName = "Orla Vance", .seed = "Nadia Reyes"}), "Like Nadia Reyes");
  EXPECT_EQ(likeLine({.artistName = "Orla Vance", .seed = "Nadia Reyes", .albumTitle = "Salt Roads"}),
            "Like Nadia Reyes \u00B7 Salt Roads");

  const auto itemsBy = [](std::vector<std::string> artists) {
    std::vector<kz::PlaylistItem> items;
    for (const auto& artist : artists)
      items.push_back({.playlistItemID = artist, .track = kz::Track({.id = artist, .artistName = artist})});
    return items;
  };
  // One more track of a counted artist keeps the seeds; a new most frequent artist changes them; only names the
  // seeding skips give none.
  EXPECT_EQ(seedKeyOf(itemsBy({"Nadia", "Kite", "Nadia"})), seedKeyOf(itemsBy({"Nadia", "Kite", "Nadia", "Nadia"})));
  EXPECT_NE(seedKeyOf(itemsBy({"Nadia", "Kite"})), seedKeyOf(itemsBy({"Nadia", "Kite", "Kite"})));
  EXPECT_EQ(seedKeyOf(itemsBy({"Various Artists", "Unknown Artist"})), "");
}

}  // namespace
}  // namespace ui::suggestions
