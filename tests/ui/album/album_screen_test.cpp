// The album page over a real folder library made of ffmpeg files: a two-disc classical album with its disc and work
// headings, the sort that takes them away, long and non-Latin titles, the loading, empty and failed states, a page
// left while it loads, the offer to merge an album of the same title, going to an album whose page is already open, and
// a page whose folder goes and comes back.
#include "ui/album/album_screen.hpp"

#include <algorithm>

#include "album_fixture.hpp"
#include "books/bookshelf.hpp"
#include "ui/fx/hero.hpp"
#include "ui/shell/screens.hpp"
#include "view/focus.hpp"
#include "view/semantics.hpp"
#include "view/sight.hpp"
#include "view/stage.hpp"

namespace ui::album {
namespace {

using view::By;
using AlbumScreenTest = AlbumLibraryTest;

TEST_F(AlbumScreenTest, ATwoDiscClassicalAlbumShowsItsDiscsAndWorks) {
  const auto album = classical();
  view::Tester t(inNavigator(AlbumScreen{.album = album}), {.size = {1440, 900}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Disc 2 \u00B7 Live in Lyon")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Complete Works")));
  EXPECT_TRUE(t.exists(By::text("ALBUM")));
  EXPECT_TRUE(t.exists(By::text("Disc 1 \u00B7 Studio")));
  EXPECT_TRUE(t.exists(By::text("Symphony No. 5")));
  EXPECT_TRUE(t.exists(By::text("String Quartet")));
  EXPECT_TRUE(t.exists(By::text("6 tracks, 0 min")));
  EXPECT_TRUE(t.exists(By::text("1987")));
  EXPECT_TRUE(t.exists(By::text("Released 1987")));
  // Inside a work a movement shows only its own part of the title.
  EXPECT_TRUE(t.exists(By::text("II. Andante con moto")));
  EXPECT_TRUE(t.exists(By::label("Play Symphony No. 5")));
  // Assistive technology hears discs and works as headings.
  for (const std::string heading : {"Disc 1 \u00B7 Studio", "Symphony No. 5"}) {
    const auto found = t.all(By::label(heading));
    ASSERT_FALSE(found.empty()) << heading;
    const auto* spoken = found.front()->semantics();
    ASSERT_NE(spoken, nullptr) << heading;
    EXPECT_EQ(spoken->role, view::Role::heading) << heading;
  }
  // The page's title is a heading too, and the facts under it one line without the dots between them.
  const auto titles = t.all(By::label("Complete Works"));
  EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](const view::Element* e) {
    return e->semantics() && e->semantics()->role == view::Role::heading;
  }));
  EXPECT_TRUE(t.exists(By::matching(
      [](const view::Element& e) {
        const auto* said = e.semantics();
        return said && said->role == view::Role::text && said->label.starts_with("1987, ") &&
               said->label.ends_with("6 tracks, 0 min");
      },
      "the facts line")));
  for (const auto* dot : t.all(By::text("\u00B7"))) {
    bool hidden = false;
    for (const view::Element* e = dot; e && !hidden; e = e->parent()) hidden = e->semantics() && e->semantics()->hidden;
    EXPECT_TRUE(hidden) << "a dot read on its own";
  }
  t.settle();
  // A heading's total time lines up with the durations of the rows below it.
  const auto rowTime = t.all(By::text("0:01")).front()->globalRect();
  const auto workTime = t.all(By::text("0:02")).front()->globalRect();
  EXPECT_NEAR(workTime.right(), rowTime.right(), 1);
  t.savePng("album-classical-1440.png");
  t.resize({800, 600});
  t.settle();
  t.savePng("album-classical-800.png");
  // Scrolled, the header folds into its bar and the column header stays under it.
  t.scrollAt({400, 400}, 1000);
  t.settle();
  EXPECT_GE(t.rectOf(By::text("TITLE")).y, fx::CollapsingHero::kBar);
  EXPECT_LT(t.rectOf(By::text("TITLE")).y, fx::CollapsingHero::kBar + 20);
  t.savePng("album-classical-scrolled.png");
}

TEST_F(AlbumScreenTest, ABookPageHasNoShuffleAndPutsTheBookOnTheShelf) {
  const auto book = addAlbum("book", {{{"title", "Chapter One"}, {"album", "Far Roads"}, {"genre", "Audiobook"}},
                                      {{"title", "Chapter Two"}, {"album", "Far Roads"}, {"genre", "Audiobook"}}});
  auto shelf = base::make<books::Bookshelf>(music_.preferences());
  view::Tester t(
      view::ProvideService<books::Bookshelf>{.service = shelf, .child = inNavigator(AlbumScreen{.album = book})},
      {.size = {1440, 900}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Add to bookshelf")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("AUDIOBOOK")));
  EXPECT_FALSE(t.exists(By::text("Shuffle")));
  // The header's button (the folded bar holds its own copy of the header).
  t.tapAt(t.all(By::label("Add to bookshelf")).front()->globalRect().center());
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Remove from bookshelf")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(shelf->find(book->id));
}

TEST_F(AlbumScreenTest, ABookWhoseTracksCannotBeReadOffersNoShuffleInTheBar) {
  addAlbum("one", {{{"title", "Only"}, {"album", "Short Stay"}, {"artist", "Ada"}}});
  const kz::Album gone({.id = "zz~404", .title = "Lost Chapters", .genres = {"Audiobook"}});
  view::Tester t(provided(AlbumScreen{.album = gone}), {.size = {800, 600}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Something went wrong")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("AUDIOBOOK")));
  // Neither the header's row nor the folded bar's offers to shuffle a book, loaded or not.
  EXPECT_FALSE(t.exists(By::text("Shuffle")));
}

TEST_F(AlbumScreenTest, ASameTitledAlbumIsOfferedAndThePageShowsTheAlbumTheyMergedInto) {
  const auto blue =
      addAlbum("blue", {{{"title", "One"}, {"album", "Blue"}, {"artist", "Ada"}, {"album_artist", "Ada"}}});
  addAlbum("bo", {{{"title", "Two"}, {"album", "BLUE"}, {"artist", "Bo"}, {"album_artist", "Bo"}}});
  view::Tester t(inNavigator(AlbumScreen{.album = blue}), {.size = {1440, 900}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("1 more album called Blue, by Bo")); }))
      << ::testing::PrintToString(t.texts());
  t.tap(By::text("Merge into one"));
  t.settle();
  t.tap(By::text("Merge"));
  t.settle();
  // The offer goes, and the page lists the tracks of both.
  ASSERT_TRUE(shows(t, [&] {
    t.advance(std::chrono::milliseconds(500));
    return !t.exists(By::text("Merge into one")) && t.exists(By::text("One")) && t.exists(By::text("Two"));
  })) << ::testing::PrintToString(t.texts());
}

TEST_F(AlbumScreenTest, APageLeftWhileItLoadsEndsCleanly) {
  const auto album = addAlbum("one", {{{"title", "Only"}, {"album", "Short Stay"}, {"artist", "Ada"}}});
  view::Handle<view::StateBase> page;
  view::Tester t(provided(view::View(AlbumScreen{.album = album, .select = "x"}).withHandle(page)),
                 {.size = {800, 600}});
  t.pump();
  ASSERT_NE(page.state(), nullptr);
  const std::weak_ptr<base::Object> state = page.state()->shared_from_this();
  t.setRoot(provided(view::Box{}));
  // The page's reads and its reveal end after it has gone, touch nothing of it, and let it go.
  EXPECT_TRUE(shows(t, [&] { return state.expired(); }));
  EXPECT_FALSE(t.exists(By::text("Short Stay")));
}

TEST_F(AlbumScreenTest, SaysWhenTheAlbumHasNoTracks) {
  const auto real = addAlbum("one", {{{"title", "Only"}, {"album", "Short Stay"}, {"artist", "Ada"}}});
  // An album of the same source that has no tracks (any more).
  const auto kind = real->id.find('~') + 1;
  const kz::Album empty({.id = real->id.substr(0, kind + 1) + "999999", .title = "Emptied"});
  view::Tester t(provided(AlbumScreen{.album = empty}), {.size = {800, 600}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("No tracks")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("0 tracks, 0 min")));
  EXPECT_FALSE(t.exists(By::text("TITLE")));
}

TEST_F(AlbumScreenTest, SaysWhenItsTracksCannotBeRead) {
  addAlbum("one", {{{"title", "Only"}, {"album", "Short Stay"}, {"artist", "Ada"}}});
  const kz::Album gone({.id = "zz~404", .title = "Gone Away", .artistName = "Nobody"});
  view::Tester t(provided(AlbumScreen{.album = gone}), {.size = {800, 600}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Something went wrong")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Gone Away")));
  // Retry asks again, and the failure comes back.
  t.tap(By::text("Retry"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Something went wrong")); }));
  EXPECT_FALSE(t.exists(By::textContaining("tracks,")));
  EXPECT_FALSE(t.exists(By::textContaining("Released")));
  t.savePng("album-failed.png");
  // Without tracks "More" still offers its menu, which has no Play or Shuffle of its own.
  const auto shuffles = t.count(By::text("Shuffle"));
  // The header is laid out once more, unseen, to measure it: the last button is the one on screen.
  t.tapAt(t.all(By::label("More")).back()->globalRect().center());
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Play next")));
  EXPECT_TRUE(t.exists(By::text("Add to playlist")));
  EXPECT_EQ(t.count(By::text("Shuffle")), shuffles);
}

}  // namespace
}  // namespace ui::album

namespace ui::album {
namespace {

TEST_F(AlbumScreenTest, SortingByAColumnTakesTheHeadingsAwayAndIsKept) {
  const auto album = classical();
  view::Tester t(inNavigator(AlbumScreen{.album = album}), {.size = {1440, 900}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Disc 1 \u00B7 Studio")); }));
  t.tap(By::text("TITLE"));
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Disc 1 \u00B7 Studio")));
  EXPECT_FALSE(t.exists(By::text("Symphony No. 5")));
  // Out of album order the rows are numbered by their place, with their whole titles.
  EXPECT_TRUE(t.exists(By::text("6")));
  EXPECT_TRUE(t.exists(By::text("Symphony No. 5: II. Andante con moto")));
  EXPECT_EQ(state::textOf(music_.settings->trackSortFor("album", {})), "title:asc");

  // A new page starts in the kept sort; back in album order the headings return.
  t.setRoot(provided(view::View(AlbumScreen{.album = album}).keyed("again")));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Encore")); }));
  EXPECT_FALSE(t.exists(By::text("Disc 1 \u00B7 Studio")));
  base::runSync(music_.settings->setTrackSort("album", state::TrackSort::unsorted()));
  t.setRoot(provided(view::View(AlbumScreen{.album = album}).keyed("third")));
  EXPECT_TRUE(shows(t, [&] { return t.exists(By::text("Disc 1 \u00B7 Studio")); }));
}

TEST_F(AlbumScreenTest, MoreByTheArtistNewestFirstWithLongAndNonLatinTitles) {
  const auto tags = [](std::string album, std::string date) {
    return std::vector<Tags>{{{"title", "Opening"},
                              {"album", std::move(album)},
                              {"artist", "Иван Петров"},
                              {"album_artist", "Иван Петров"},
                              {"date", std::move(date)}}};
  };
  addAlbum("old", tags("Первый альбом", "1999"), "crimson");
  addAlbum("new", tags("夜明けの歌", "2021"), "gold");
  const auto album = addAlbum(
      "long", tags("A Remarkably Long Album Title That Keeps Going Well Past Where Any Header Could Hold It", "2010"),
      "navy");
  view::Tester t(inNavigator(AlbumScreen{.album = album}), {.size = {1440, 900}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("夜明けの歌")) && t.exists(By::text("Первый альбом")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("More by Иван Петров")));
  const auto newer = t.all(By::text("夜明けの歌")).front()->globalRect();
  const auto older = t.all(By::text("Первый альбом")).front()->globalRect();
  EXPECT_LT(newer.x, older.x);
  t.settle();
  t.savePng("album-long-1440.png");
  // Its menu turns the album off, which the header then says, and back on.
  t.tapAt(t.all(By::label("More")).back()->globalRect().center());
  t.settle();
  t.tap(By::text("Turn off"));
  t.settle();
  EXPECT_TRUE(turnedOff_->albumOff(album));
  EXPECT_TRUE(t.exists(By::text("OFF")));
  t.tapAt(t.all(By::label("More")).back()->globalRect().center());
  t.settle();
  t.tap(By::text("Turn on"));
  t.settle();
  EXPECT_FALSE(turnedOff_->albumOff(album));
  t.resize({800, 600});
  t.settle();
  t.savePng("album-long-800.png");
}

TEST_F(AlbumScreenTest, TheOtherAlbumsAndSeeAllOpenTheirPages) {
  const auto tags = [](std::string album, std::string date) {
    return std::vector<Tags>{{{"title", "Opening"},
                              {"album", std::move(album)},
                              {"artist", "Lia Moss"},
                              {"album_artist", "Lia Moss"},
                              {"date", std::move(date)}}};
  };
  addAlbum("first", tags("Early Days", "2001"), "olive");
  const auto album = addAlbum("second", tags("Later On", "2011"), "orchid");
  auto screens = std::make_shared<shell::Screens>();
  std::vector<std::string> artistsOpened;
  screens->album = [](view::Context&, kz::Album shown) { return view::View(AlbumScreen{.album = shown}); };
  screens->artist = [&artistsOpened](view::Context&, kz::Artist artist) {
    artistsOpened.push_back(artist->name);
    return view::View(view::Box{});
  };
  // The screens are provided above the window's navigator, where the pages they make open.
  view::Tester t(
      provided(view::ProvideService<shell::Screens>{
          .service = screens,
          .child = view::Navigator{.initial = view::Route{.builder =
                                                              [album](view::Context&) {
                                                                return view::View(AlbumScreen{.album = album});
                                                              }},
                                   .root = true}}),
      {.size = {1200, 800}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Early Days")); })) << ::testing::PrintToString(t.texts());
  t.settle();
  t.savePng("album-more.png");
  // "See all" stands beside the heading, not at the far side of the page.
  EXPECT_LT(t.rectOf(By::text("See all")).x, t.rectOf(By::text("More by Lia Moss")).x + 400);
  t.tap(By::text("Early Days"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Released 2001")); })) << ::testing::PrintToString(t.texts());
  t.settle();
  t.tap(By::text("See all"));
  t.settle();
  EXPECT_EQ(artistsOpened, std::vector<std::string>{"Lia Moss"});
}

TEST_F(AlbumScreenTest, GoingToAnAlbumSelectsOnItsOpenPageOrOpensAnother) {
  const auto album = classical();
  std::string encore;
  for (const auto& track : base::runSync(music_.appState->library()->tracksForAlbum(album->id)))
    if (track->title == "Encore") encore = track->id;
  view::Tester t(inNavigator(AlbumScreen{.album = album}), {.size = {1000, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Encore")); }));
  auto* page = t.all(By::text("Complete Works")).front();
  goToAlbum(*page, album, encore);
  t.settle();
  // The page on top selects the track; nothing new opens.
  EXPECT_EQ(view::navigatorOf(*t.all(By::text("Encore")).front()).depth(), 1u);
  // Covered by another page, it is left alone and a new page opens.
  base::spawn(view::navigatorOf(*page).push(
      view::Route{.builder = [](view::Context&) { return view::View(view::Box{}); }, .name = "other"}));
  t.settle();
  goToAlbum(*page, album, encore);
  t.settle();
  ASSERT_TRUE(shows(t, [&] { return view::navigatorOf(*t.all(By::text("Encore")).back()).depth() == 3u; }));
}

}  // namespace
}  // namespace ui::album

namespace ui::album {
namespace {

TEST_F(AlbumScreenTest, OpensWithATrackSelectedAndScrolledToTheMiddle) {
  const auto album = classical();
  std::string last;
  for (const auto& track : base::runSync(music_.appState->library()->tracksForAlbum(album->id)))
    if (track->title == "String Quartet: II. Presto") last = track->id;
  view::Tester t(inNavigator(AlbumScreen{.album = album, .select = last}), {.size = {800, 600}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Encore")); }));
  // The page glides to the row once its layout has settled.
  t.settle();
  ASSERT_TRUE(t.exists(By::text("II. Presto")));
  EXPECT_LT(t.rectOf(By::text("II. Presto")).bottom(), 600);
  // The page scrolled as far as it goes, the row under the folded bar and its column header.
  EXPECT_GT(t.rectOf(By::text("II. Presto")).y, fx::CollapsingHero::kBar + 30);
  t.savePng("album-revealed.png");
}

TEST_F(AlbumScreenTest, AnAudiobookHasNoShuffleRadioOrHeadings) {
  const auto book = addAlbum("book", {{{"title", "Chapter One"},
                                       {"album", "The Long Road"},
                                       {"artist", "Mara Quill"},
                                       {"album_artist", "Mara Quill"},
                                       {"genre", "Audiobook"},
                                       {"disc", "1"},
                                       {"DISCSUBTITLE", "Part One"}},
                                      {{"title", "Chapter Two"},
                                       {"album", "The Long Road"},
                                       {"artist", "Mara Quill"},
                                       {"album_artist", "Mara Quill"},
                                       {"genre", "Audiobook"},
                                       {"disc", "2"}}});
  view::Tester t(inNavigator(AlbumScreen{.album = book}), {.size = {1000, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Chapter Two")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("AUDIOBOOK")));
  EXPECT_FALSE(t.exists(By::text("Shuffle")));
  EXPECT_FALSE(t.exists(By::label("Start radio")));
  EXPECT_FALSE(t.exists(By::text("Disc 1 \u00B7 Part One")));
  EXPECT_TRUE(t.exists(By::text("2 tracks, 0 min")));
}

}  // namespace
}  // namespace ui::album

namespace ui::album {
namespace {

TEST_F(AlbumScreenTest, FollowsTheLibraryWhenItChanges) {
  const Tags first = {{"title", "Only"}, {"album", "Growing"}, {"artist", "Ada"}, {"track", "1"}};
  const auto album = addAlbum("grow", {first});
  view::Tester t(inNavigator(AlbumScreen{.album = album}), {.size = {1000, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("1 track, 0 min")); }));
  // A track joins the album on disk; the next library change reloads the page's tracks.
  addAlbum("grow", {first, {{"title", "Later"}, {"album", "Growing"}, {"artist", "Ada"}, {"track", "2"}}});
  EXPECT_TRUE(shows(t, [&] { return t.exists(By::text("2 tracks, 0 min")) && t.exists(By::text("Later")); }))
      << ::testing::PrintToString(t.texts());
}

TEST_F(AlbumScreenTest, FollowsItsFolderMovedOutOfTheLibraryAndBack) {
  const auto album = addAlbum("drift", {{{"title", "Only"}, {"album", "Drifting"}, {"artist", "Ada"}}});
  // A later album, so that the library keeps a folder while this one is away.
  addAlbum("stay", {{{"title", "Else"}, {"album", "Staying"}, {"artist", "Bea"}}});
  view::Tester t(inNavigator(AlbumScreen{.album = album}), {.size = {1000, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("1 track, 0 min")); }));
  // Each move is seen as the folder watch sees it: an update of the folder's path, which nothing reloads by hand.
  auto local = music_.appState->folders().localFolders();
  const auto folder = music_.folder() / "music" / "drift";
  const auto away = music_.folder() / "drift";
  const auto update = [&] {
    local->enqueue(local->libraries().front().id, std::vector<std::string>{folder.string()});
    base::runSync(local->run(), 30s);
  };
  std::filesystem::rename(folder, away);
  update();
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("No tracks")); })) << ::testing::PrintToString(t.texts());
  std::filesystem::rename(away, folder);
  update();
  EXPECT_TRUE(shows(t, [&] { return t.exists(By::text("1 track, 0 min")) && t.exists(By::text("Only")); }))
      << ::testing::PrintToString(t.texts());
}

}  // namespace
}  // namespace ui::album

namespace ui::album {
namespace {

TEST_F(AlbumScreenTest, HomeEndAndThePageKeysGoFromRowToRowOverTheDiscHeadings) {
  // Two discs of eight tracks, more rows than the page builds at once.
  constexpr int kPerDisc = 8;
  constexpr int kCount = 2 * kPerDisc;
  std::vector<Tags> files;
  for (int disc = 1; disc <= 2; ++disc)
    for (int number = 1; number <= kPerDisc; ++number)
      files.push_back(
          {{"title", "Song " + std::to_string(disc) + "-" + (number < 10 ? "0" : "") + std::to_string(number)},
           {"album", "Two Sides"},
           {"artist", "Ada"},
           {"album_artist", "Ada"},
           {"disc", std::to_string(disc)},
           {"track", std::to_string(number)}});
  const auto album = addAlbum("sides", files);
  view::Tester t(inNavigator(AlbumScreen{.album = album}), {.size = {1000, 520}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Song 1-01")); })) << ::testing::PrintToString(t.texts());
  t.settle();
  ASSERT_TRUE(t.exists(By::text("Disc 1")));
  ASSERT_FALSE(t.exists(By::text("Song 2-0" + std::to_string(kPerDisc))));
  // A row's place in the album from what a reader hears of it ("Song 2-03, Ada"), else -1.
  const auto rowOf = [](const std::string& label) {
    if (!label.starts_with("Song ") || label.size() < 9) return -1;
    return (std::stoi(label.substr(5, 1)) - 1) * kPerDisc + std::stoi(label.substr(7, 2)) - 1;
  };
  // The focused row's place, only while it shows whole.
  const auto focused = [&] {
    const auto* node = t.focusedSemantics();
    view::Element* element = t.stage().focused() ? t.stage().focused()->element() : nullptr;
    if (!node || !view::sightAbove(*element).onScreen(*element)) return -1;
    return rowOf(node->label);
  };
  // True when the built rows from `from` to `to` are selected and no other built row is.
  const auto selects = [&](int from, int to) -> ::testing::AssertionResult {
    for (auto* e : t.all(By::matching(
             [](const view::Element& e) { return e.semantics() && e.semantics()->selected.has_value(); }, "row"))) {
      const int row = rowOf(e->semantics()->label);
      if (row >= 0 && *e->semantics()->selected != (row >= from && row <= to))
        return ::testing::AssertionFailure() << "row " << row << " selected " << *e->semantics()->selected;
    }
    return ::testing::AssertionSuccess();
  };
  for (int i = 0; i < 40 && focused() != 0; ++i) t.key("Tab");
  t.settle();
  ASSERT_EQ(focused(), 0) << (t.focusedSemantics() ? t.focusedSemantics()->label : "nothing");
  ASSERT_TRUE(selects(0, 0));

  // Page by page down to the last row and back, over the second disc's heading: each key lands on a row, a page
  // further, and selects only it.
  int at = 0;
  for (const std::string key : {"Page_Down", "Page_Up"}) {
    const int end = key == "Page_Down" ? kCount - 1 : 0;
    for (int steps = 0; at != end && steps < kCount; ++steps) {
      SCOPED_TRACE(key + " from " + std::to_string(at));
      ASSERT_TRUE(t.key(key));
      t.settle();
      const int now = focused();
      ASSERT_GE(now, 0) << (t.focusedSemantics() ? t.focusedSemantics()->label : "nothing");
      EXPECT_TRUE(key == "Page_Down" ? now > at : now < at);
      EXPECT_TRUE(selects(now, now));
      at = now;
    }
    EXPECT_EQ(at, end);
  }
  struct Step {
    std::string key;
    view::Modifiers modifiers;
    int focus;
    // The selection runs from `from` to the focus.
    int from;
  };
  for (const auto& [key, modifiers, focus, from] : {
           Step{"End", {}, kCount - 1, kCount - 1},
           Step{"Home", {}, 0, 0},
           // Shift stretches the selection over both discs; the heading between them is no row of it.
           Step{"End", {.shift = true}, kCount - 1, 0},
           Step{"Home", {}, 0, 0},
       }) {
    SCOPED_TRACE(key + (modifiers.shift ? " with Shift" : ""));
    EXPECT_TRUE(t.key(key, modifiers));
    t.settle();
    EXPECT_EQ(focused(), focus);
    EXPECT_TRUE(selects(std::min(from, focus), std::max(from, focus)));
  }
  ASSERT_TRUE(t.key("End"));
  t.settle();
  t.savePng("album-end-key.png");
}

}  // namespace
}  // namespace ui::album
