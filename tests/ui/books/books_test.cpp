// The Books page over real folder libraries of ffmpeg files: which albums count as books, their orders and groups,
// the progress a shelf book shows on its card, and playing or shelving a book that cannot be reached.
#include <gtest/gtest.h>

#include "books/bookshelf.hpp"
#include "playback/service_fixture.hpp"
#include "ui/album/album_fixture.hpp"
#include "ui/books/book_actions.hpp"
#include "ui/books/book_controls.hpp"
#include "ui/books/books_screen.hpp"

namespace ui::audiobooks {
namespace {

using view::By;

// The fields named here overwrite whatever extra holds for them, so callers use extra for the
// others, such as year or series. The sort title equals the title, with no article dropped or case
// folded; title is copied first because the next line moves from it.
kz::Album album(std::string id, std::string title, std::string artist, kz::AlbumData extra = {}) {
  extra.id = std::move(id);
  extra.title = title;
  extra.sortTitle = std::move(title);
  extra.artistName = std::move(artist);
  return kz::Album(std::move(extra));
}

std::vector<std::string> titles(const std::vector<kz::Album>& albums) {
  std::vector<std::string> out;
  for (const auto& a : albums) out.push_back(a->title);
  return out;
}

TEST(BookOrders, OneGridOrdersSortByTitleAuthorAndAddedTime) {
  // Mixed case matters here: plain byte order would put "Gamma" before "beta". Album "b" leaves
  // addedMs at its default, which makes it the undated one, and "ann" and "Ann" tie as authors, so
  // 1999 comes before 2003.
  const std::vector<kz::Album> books{album("a", "beta", "Zed", {.year = 2001, .addedMs = 10}),
                                     album("b", "Alpha", "ann", {.year = 2003}),
                                     album("c", "Gamma", "Ann", {.year = 1999, .addedMs = 30})};
  EXPECT_EQ(titles(sortedBooks(books, BookOrder::title)), (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
  // Equal authors in any case go by year.
  EXPECT_EQ(titles(sortedBooks(books, BookOrder::author)), (std::vector<std::string>{"Gamma", "Alpha", "beta"}));
  // Undated albums come after every dated one.
  EXPECT_EQ(titles(sortedBooks(books, BookOrder::added)), (std::vector<std::string>{"Gamma", "beta", "Alpha"}));
}

TEST(BookOrders, SeriesGroupByTrimmedNameInAnyCaseAndPlaceTheByTheRest) {
  books::ShelfBook shelved;
  shelved.book.id = "s";
  shelved.book.series = "Wheel";
  shelved.book.seriesPart = 1;
  const ShelfById shelf{{"s", shelved}};
  // Albums 1 to 3 spell one series three ways, differing in case and outer spaces. "Moonlight"
  // starts a group of its own, and album "s" names no series, so its group comes from the shelf
  // entry with the same id.
  const std::vector<kz::Album> books{album("1", "Second", "A", {.series = " the Wheel ", .seriesPart = 2}),
                                     album("2", "Unnumbered", "A", {.series = "The wheel"}),
                                     album("3", "First", "A", {.series = "THE WHEEL", .seriesPart = 1}),
                                     album("4", "Loose", "A"),
                                     album("5", "Moon", "A", {.series = "Moonlight"}),
                                     album("s", "From the shelf", "B")};
  const auto groups = groupedBooks(books, BookOrder::series, shelf);
  ASSERT_EQ(groups.size(), 4u);
  // Moonlight before "the Wheel" (placed as Wheel), which keeps the form met first; the shelf's series stands in.
  EXPECT_EQ(groups[0].heading, "Moonlight");
  // The heading follows input order, not part order: "First" leads the group, yet its "THE WHEEL"
  // is not used. The outer spaces of album 1's series are gone.
  EXPECT_EQ(groups[1].heading, "the Wheel");
  // Part 1, part 2, then the album without a part number, although it came second in the input.
  EXPECT_EQ(titles(groups[1].albums), (std::vector<std::string>{"First", "Second", "Unnumbered"}));
  // Leaving out "the" affects where a series is placed, not which series it is, so "Wheel" and
  // "the Wheel" stay two groups.
  EXPECT_EQ(groups[2].heading, "Wheel");
  // This group goes last whatever its heading: by letters, "Not in a series" would come before
  // both Wheel groups.
  EXPECT_EQ(groups[3].heading, "Not in a series");
  EXPECT_EQ(titles(groups[3].albums), (std::vector<std::string>{"Loose"}));
}

TEST(BookOrders, TheAlbumsNarratorWinsAndABlankOneIsNotListed) {
  books::ShelfBook shelved;
  shelved.book.id = "1";
  shelved.book.narrator = "Shelf Voice";
  const auto groups =
      groupedBooks({album("1", "One", "A", {.narrator = "Album Voice"}), album("2", "Two", "A", {.narrator = "  "})},
                   BookOrder::narrator, {{"1", shelved}});
  // Two groups mean that neither "Shelf Voice" nor a heading made of spaces got in.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].heading, "Album Voice");
  EXPECT_EQ(groups[1].heading, "No narrator listed");
}

TEST(BookOrders, HeardFractionFollowsThePlaceAndFinishedIsWhole) {
  books::ShelfBook book;
  book.book.files = {kz::Track(kz::TrackData{.id = "t1", .duration = std::chrono::seconds(60)}),
                     kz::Track(kz::TrackData{.id = "t2", .duration = std::chrono::seconds(60)})};
  // File indexes count from zero, so this is 60 s of the first file plus 30 s of the second: 90 of
  // 120 s, or 0.75.
  book.place = {.file = 1, .offset = std::chrono::seconds(30), .at = 1};
  EXPECT_DOUBLE_EQ(heardFraction(book), 0.75);
  book.place.finished = true;
  EXPECT_DOUBLE_EQ(heardFraction(book), 1.0);
  // The flag has to be cleared again, or it could hide the case of no files. The place still names
  // file 1 of a list that is now empty, and there is no length to divide by.
  book.place.finished = false;
  book.book.files.clear();
  EXPECT_DOUBLE_EQ(heardFraction(book), 0.0);
}

TEST(BookControls, SpeedTextsDropTrailingZerosAndTheShortFormItsSign) {
  // The short form gives up the sign for speeds with two decimals, 0.75 and 1.25; shorter numbers
  // keep it.
  const std::vector<std::tuple<double, std::string, std::string>> cases{
      {0.5, "0.5\u00D7", "0.5\u00D7"}, {0.75, "0.75\u00D7", "0.75"}, {1.0, "1\u00D7", "1\u00D7"},
      {1.1, "1.1\u00D7", "1.1\u00D7"}, {1.25, "1.25\u00D7", "1.25"}, {3.0, "3\u00D7", "3\u00D7"}};
  for (const auto& [speed, label, shortLabel] : cases) {
    EXPECT_EQ(speedLabel(speed), label) << speed;
    EXPECT_EQ(speedShort(speed), shortLabel) << speed;
  }
  // The argument is in minutes. From 60 on the text turns to hours, so 90 / 60 gives 1.5.
  EXPECT_EQ(sleepLengthLabel(45), "45 minutes");
  EXPECT_EQ(sleepLengthLabel(60), "1 hour");
  EXPECT_EQ(sleepLengthLabel(90), "1.5 hours");
}

TEST(BookControls, AWheelStepMovesTheSpeedByAGridStepAndASidewaysScrollNot) {
  // A negative delta speeds up. Its size does not count: -40 here and -1 below both move one step
  // of 0.05.
  EXPECT_NEAR(speedAfterWheel(1.0, -40).value(), 1.05, 1e-9);
  EXPECT_NEAR(speedAfterWheel(1.0, 40).value(), 0.95, 1e-9);
  // The speed is brought onto the 0.05 grid before the step: 1.2504 becomes 1.25, then 1.3. Adding
  // the step alone would give 1.3004, far outside the tolerance.
  EXPECT_NEAR(speedAfterWheel(1.2504, -1).value(), 1.3, 1e-9);
  // No vertical movement gives an empty optional rather than the unchanged speed, so a caller can
  // tell that there is nothing to set.
  EXPECT_FALSE(speedAfterWheel(1.0, 0));
}

class BooksPageTest : public ::testing::Test, public album::AlbumMusic {
 protected:
  // The first call makes the shelf and later calls hand out the same one, so a test can swap the
  // root without losing its books. Until then shelf_ is null, and a test that uses it directly
  // must call this first.
  view::View withShelf(view::View child) {
    if (!shelf_) shelf_ = base::make<books::Bookshelf>(music_.preferences());
    return view::ProvideService<books::Bookshelf>{.service = shelf_, .child = provided(std::move(child))};
  }

  // The genre tag sets these albums apart from the music ones. Two files per book let a place at
  // the start of the second stand for half the book.
  kz::Album addBook(const std::string& folder, const std::string& title, const std::string& author,
                    const std::string& colour) {
    return addAlbum(folder,
                    {{{"title", "Chapter One"}, {"album", title}, {"artist", author}, {"genre", "Audiobook"}},
                     {{"title", "Chapter Two"}, {"album", title}, {"artist", author}, {"genre", "Audiobook"}}},
                    colour);
  }

  std::shared_ptr<books::Bookshelf> shelf_;
};

TEST_F(BooksPageTest, ShowsTheBooksWithTheirProgressAndLeavesTheMusicOut) {
  addAlbum("music", {{{"title", "Song"}, {"album", "Just Music"}, {"artist", "Band"}, {"genre", "Rock"}}});
  const auto first = addBook("b1", "Der Zauberberg — Ein Roman in sieben Kapiteln und einem sehr langen Nachwort",
                             "Thomas Mann", "teal");
  addBook("b2", "吾輩は猫である", "夏目漱石", "orange");
  view::Tester t(withShelf(BooksScreen{}), {.size = {1440, 900}});
  // Wait for a book before checking what is absent: on a page still loading, "Just Music" would be
  // missing anyway.
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("吾輩は猫である")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Books")));
  EXPECT_TRUE(t.exists(By::text("ALL BOOKS")));
  EXPECT_FALSE(t.exists(By::text("Just Music")));
  EXPECT_FALSE(t.exists(By::text("CONTINUE LISTENING")));

  // A book under way shows in the row above, its card carries its share heard, and the label its count.
  const auto tracks = base::runSync(music_.appState->library()->tracksForAlbum(first->id));
  const auto book = books::Book::ofAlbum(first, tracks.toVector());
  shelf_->keep(music_.appState->library(), book, {.file = 1, .offset = books::Micros(0), .at = base::wallMs()});
  // Checks the shelf by itself first, so that a failure below points to the page and not to a book
  // that was never kept.
  ASSERT_EQ(shelf_->booksFor(*music_.appState->library()).size(), 1u);
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("CONTINUE LISTENING")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("ALL BOOKS (2)")));
  // On its card in the row and on its card in the grid.
  EXPECT_EQ(t.count(By::text("50%")), 2u);
  t.settle();
  t.savePng("books-1440.png");
  t.resize({800, 600});
  t.settle();
  t.savePng("books-800.png");

  // Grouped by series, books without one gather at the end and carry no progress.
  t.tap(By::key("book order"));
  // "Recently added" serves as the sign that the menu is open; tapping "Series" sooner could find
  // nothing.
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Recently added")); }));
  t.tap(By::text("Series"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("NOT IN A SERIES")); }));
  // One fewer than in the plain grid, as the grouped card no longer adds its own.
  EXPECT_EQ(t.count(By::text("50%")), 1u);
  t.settle();
  t.savePng("books-series-800.png");
}

TEST_F(BooksPageTest, WithoutBooksThePageSaysHowToGetThem) {
  // With no genre tag this album is not a book, so the message has to appear for a library that
  // does hold music.
  addAlbum("music", {{{"title", "Song"}, {"album", "Just Music"}, {"artist", "Band"}}});
  view::Tester t(withShelf(BooksScreen{}), {.size = {800, 600}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("No audiobooks yet")); })) << ::testing::PrintToString(t.texts());
  t.settle();
  t.savePng("books-empty.png");
}

TEST_F(BooksPageTest, APageLeftWhileItLoadsEndsCleanly) {
  addBook("b1", "Short Stay", "Ada", "teal");
  view::Handle<view::StateBase> page;
  view::Tester t(withShelf(view::View(BooksScreen{}).withHandle(page)), {.size = {800, 600}});
  // One pump builds the page so that it has a state, without waiting for its books to load.
  t.pump();
  ASSERT_NE(page.state(), nullptr);
  // A weak pointer, since a shared one would itself keep the state alive and the wait below could
  // never succeed.
  const std::weak_ptr<base::Object> state = page.state()->shared_from_this();
  t.setRoot(withShelf(view::Box{}));
  // The state may outlive the page for a while if a pending load holds it, so its end is awaited
  // rather than checked at once.
  EXPECT_TRUE(shows(t, [&] { return state.expired(); }));
}

class BookPlayTest : public playback::ServiceTest {
 protected:
  album::AlbumMusic music_;
};

TEST_F(BookPlayTest, ABookThatCannotBeReachedSaysSoOnPlayAndOnAdd) {
  music_.addAlbum("one", {{{"title", "Only"}, {"album", "Reachable"}, {"artist", "Ada"}}});
  auto shelf = base::make<books::Bookshelf>(music_.music_.preferences());
  std::vector<std::string> said;
  BookSite site{.shelf = shelf};
  site.site.player = service_;
  site.site.appState = music_.music_.appState;
  // The lambda keeps a reference to said, which therefore has to outlive site. Messages add up
  // over the whole test, so the growing size shows that each action spoke exactly once.
  site.site.prompts.say = [&](std::string text, base::Duration) { said.push_back(std::move(text)); };
  // An id no connected source owns: reading its tracks fails.
  const auto gone = album("gone:book", "Gone Book", "Nobody");
  base::runSync(BookActions::play(site, gone), std::chrono::seconds(10));
  ASSERT_EQ(said.size(), 1u);
  // A search from the end limited to position 0 tests for a prefix; the error's own text follows
  // it and is left open.
  EXPECT_EQ(said[0].rfind("Could not play: ", 0), 0u) << said[0];
  EXPECT_FALSE(service_->book());

  base::runSync(BookActions::addToShelf(site, gone), std::chrono::seconds(10));
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[1].rfind("Could not add to your bookshelf: ", 0), 0u) << said[1];
  // The failed read must not leave an entry without files behind.
  EXPECT_TRUE(shelf->books().empty());

  // An album with nothing to play says so, and the player is left as it was.
  base::runSync(BookActions::play(site, album("one:empty", "Empty Book", "Nobody"), kz::TrackList()),
                std::chrono::seconds(10));
  ASSERT_EQ(said.size(), 3u);
  // Compared whole, because no error text is appended here: the empty track list was passed in,
  // and no read failed.
  EXPECT_EQ(said[2], "This book has no files to play");
  EXPECT_FALSE(service_->book());
}

}  // namespace
}  // namespace ui::audiobooks
