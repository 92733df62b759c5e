// The playing book's texts, chapter bar and menu over a real player that plays into no device, and the bookshelf
// list over a real folder library: its headings, reordering by drag, the menu of a finished book, what a book that
// cannot play says from its row and its menu, and its chapters and bookmarks from the keyboard.
#include "books/bookshelf.hpp"

#include <gtest/gtest.h>

#include "playback/service_fixture.hpp"
#include "shell/play_actions.hpp"
#include "support/media_files.hpp"
#include "ui/album/album_fixture.hpp"
#include "ui/books/book_now.hpp"
#include "ui/books/bookshelf_list.hpp"
#include "view/layout.hpp"
#include "view/overlay.hpp"
#include "view/semantics.hpp"

namespace ui::audiobooks {
namespace {

using namespace std::chrono_literals;
using view::By;

std::vector<std::string> labels(const std::vector<fx::FxMenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.divider ? "|" : entry.label);
  return out;
}

TEST(BookTexts, TimeLeftAndSharesAreCountedInWholeMilliseconds) {
  EXPECT_EQ(bookLeftLabel(59999ms), "Under a minute left");
  EXPECT_EQ(bookLeftLabel(60s), "1min left");
  EXPECT_EQ(bookLeftLabel(125min), "2h 5min left");
  // A length under a millisecond gives no share at all (it would divide by zero), whatever the part.
  const std::vector<std::tuple<Micros, Micros, double>> cases{
      {300us, 800us, 0.0}, {30s, 60s, 0.5}, {90s, 60s, 1.0}, {0s, 0s, 0.0}, {1ms, 2ms, 0.5}};
  for (const auto& [part, length, share] : cases)
    EXPECT_DOUBLE_EQ(BookshelfList::fractionOf(part, length), share) << part.count() << "/" << length.count();

  books::Book book{.files = {kz::Track({.id = "a", .duration = 60s}), kz::Track({.id = "b", .duration = 60s})}};
  const auto [half, left] = BookshelfList::progress(book, {.file = 1, .offset = 0s, .speed = 2, .at = 1});
  EXPECT_DOUBLE_EQ(half, 0.5);
  EXPECT_EQ(left, Micros(30s));  // a minute left at twice the speed
  EXPECT_DOUBLE_EQ(BookshelfList::progress(book, {.finished = true}).first, 1.0);
}

class PlayingBookTest : public playback::ServiceTest {
 protected:
  books::Book playBook() {
    auto files = tones(2);
    books::Book book{.id = "f~book", .title = "The Long Book", .author = "Ada", .files = files};
    EXPECT_TRUE(playback::await(service_->playBook(source_, book, {}, {})));
    playback::await(service_->pause());
    // The tone played for a moment before the pause: start from its beginning, so that times are exact.
    playback::await(service_->seekBook(0s));
    EXPECT_TRUE(waitFor([&] { return service_->bookElapsed() == 0s; }));
    return book;
  }
};

TEST_F(PlayingBookTest, TextsAndTheChapterBarFollowTheChapterPlaying) {
  EXPECT_FALSE(BookNow::nowTitle(*service_));
  playBook();
  EXPECT_EQ(BookNow::nowTitle(*service_), "The Long Book");
  // Each file without chapter marks is one chapter.
  ASSERT_EQ(service_->chapters().size(), 2u);
  EXPECT_EQ(BookNow::nowBookLine(*service_), "Ada \u00B7 Tone 1");
  playback::await(service_->setSpeed(2));
  ASSERT_TRUE(waitFor([&] { return service_->speed() == 2; }));
  EXPECT_EQ(BookNow::bookLeft(*service_), Micros(20s));

  // A position past the chapter's end counts as its end, never more.
  const auto late = chapterProgress(*service_, 25s);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->position, Micros(20s));
  EXPECT_EQ(late->length, Micros(20s));
  const auto bar = chapterBar(service_, *late);
  EXPECT_TRUE(bar.enabled);
  EXPECT_DOUBLE_EQ(bar.value, 1.0);
  EXPECT_DOUBLE_EQ(bar.dragLimit, 0.9);  // a 20 s chapter drags to 18 s at most
}

TEST_F(PlayingBookTest, TheBookMenuOffersBookmarksAndTheBookPageOnlyWhenThereAreAny) {
  album::AlbumMusic music;
  auto shelf = base::make<books::Bookshelf>(music.music_.preferences());
  const auto book = playBook();
  std::vector<std::vector<fx::FxMenuEntry>> menus;
  auto build = [&](OpenBook open) {
    return view::ProvideService<books::Bookshelf>{
        .service = shelf,
        .child = view::Overlay{
            .child = view::LayoutBuilder{.builder = [&, open](view::Context& c, const view::Constraints&) {
              menus.push_back(bookMenu(c, service_, open));
              return view::View(view::Box{});
            }}}};
  };
  {
    view::Tester t(build({}), {.size = {200, 100}});
  }
  ASSERT_FALSE(menus.empty());
  EXPECT_EQ(labels(menus.back()),
            (std::vector<std::string>{"Add bookmark\u2026", "|", "Chapters", "Speed", "Sleep timer"}));
  shelf->addMark(book.id, {.file = 1, .offset = 5s, .createdMs = 1});
  {
    view::Tester t(build([] { return static_cast<view::Context*>(nullptr); }), {.size = {200, 100}});
  }
  const auto& full = menus.back();
  EXPECT_EQ(labels(full), (std::vector<std::string>{"Add bookmark\u2026", "Bookmarks", "|", "Chapters", "Speed",
                                                    "Sleep timer", "|", "Go to book"}));
  // A bookmark without a note in a book of chapters is called after its chapter, at its time in the book.
  const auto marks = full[1].submenu();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].label, "Tone 2");
}

TEST_F(PlayingBookTest, ChaptersAndBookmarksAreTabStopsNamedWithTheirTimesThatPlayOnEnterOrSpace) {
  album::AlbumMusic music;
  music.addAlbum("a", {{{"title", "Song"}, {"album", "Music"}, {"artist", "Ada"}}});
  auto shelf = base::make<books::Bookshelf>(music.music_.preferences());
  const auto book = playBook();
  shelf->addMark(book.id, {.file = 1, .offset = 5s, .createdMs = 1});
  view::Tester t(
      music.provided(view::ProvideService<books::Bookshelf>{
          .service = shelf,
          .child = view::ProvideService<playback::PlayerService>{.service = service_, .child = BookshelfList{}}}),
      {.size = {400, 600}});
  ASSERT_TRUE(music.shows(t, [&] { return t.exists(By::text("BOOKMARKS")); })) << ::testing::PrintToString(t.texts());
  // The Tab stop is what a reader hears: the title (a bookmark's is its chapter's), and the time it shows.
  const auto tabTo = [&](const std::string& name) {
    for (int i = 0; i < 20; ++i) {
      t.key("Tab");
      if (const auto* focused = t.focusedSemantics(); focused && focused->label.starts_with(name)) return true;
    }
    return false;
  };
  ASSERT_TRUE(tabTo("Tone 2, 0:25")) << ::testing::PrintToString(t.tabCycle());
  EXPECT_EQ(t.focusedSemantics()->role, view::Role::button);
  t.key("space");
  ASSERT_TRUE(waitFor([&] { return service_->chapterIndex() == 1 && service_->bookElapsed() >= 25s; }))
      << service_->bookElapsed().count();
  t.pump();
  ASSERT_TRUE(tabTo("Tone 2, current, 0:20")) << ::testing::PrintToString(t.tabCycle());
  ASSERT_TRUE(tabTo("Tone 1, ")) << ::testing::PrintToString(t.tabCycle());
  t.settle();
  t.savePng("bookshelf-chapter-focused.png");
  t.key("Return");
  EXPECT_TRUE(waitFor([&] { return service_->chapterIndex() == 0; }));
}

class ShelfListTest : public ::testing::Test, public album::AlbumMusic {
 protected:
  void SetUp() override {
    const auto album = addAlbum("b", {{{"title", "Part One"}, {"album", "Shelf"}, {"artist", "Ada"}}});
    library_ = music_.appState->library();
    tracks_ = base::runSync(library_->tracksForAlbum(album->id)).toVector();
    // Ids carrying the folders' tag belong to the library the list shows.
    tag_ = album->id.substr(0, album->id.find('~') + 1);
    shelf_ = base::make<books::Bookshelf>(music_.preferences());
  }

  void shelve(const std::string& id, const std::string& title) {
    shelf_->add(*library_, books::Book{.id = tag_ + id, .title = title, .author = "Ada", .files = tracks_});
  }

  view::View list() {
    return provided(view::ProvideService<books::Bookshelf>{.service = shelf_, .child = BookshelfList{}});
  }

  std::vector<std::string> order() const {
    std::vector<std::string> out;
    for (const auto& book : shelf_->books()) out.push_back(book.book.title);
    return out;
  }

  std::shared_ptr<core::CombinedBackend> library_;
  std::vector<kz::Track> tracks_;
  std::string tag_;
  std::shared_ptr<books::Bookshelf> shelf_;
};

TEST_F(ShelfListTest, BooksAreReorderedByDragAndAFinishedOneMovesToItsOwnSection) {
  view::Tester t(list(), {.size = {400, 600}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Your bookshelf is empty")); }));
  shelve("a", "Book A");
  shelve("b", "Book B");
  shelve("c", "Book C");
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Book C")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("ON THE SHELF")));
  EXPECT_EQ(t.count(By::text("Not started")), 3u);

  // The last book dragged to the top goes before the one that was first.
  t.drag(By::text("Book C"), {0, -116});
  ASSERT_TRUE(shows(t, [&] { return order() == std::vector<std::string>{"Book C", "Book A", "Book B"}; }))
      << ::testing::PrintToString(order());

  // A finished book gets its own section and a menu that plays it again.
  shelf_->setFinished(tag_ + "b", true);
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("FINISHED")); }));
  t.secondaryTap(By::text("Book B"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Play again")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Mark as not finished")));
  EXPECT_FALSE(t.exists(By::text("Play from the start")));
  t.settle();
  t.savePng("bookshelf-list.png");
}

/// What the play actions say.
class Said final : public ::shell::PlayScreens {
 public:
  ::shell::PlayPrompts bind(view::Context&) override {
    return {.say = [texts = texts](std::string text, base::Duration) { texts->push_back(std::move(text)); }};
  }
  std::shared_ptr<std::vector<std::string>> texts = std::make_shared<std::vector<std::string>>();
};

class ShelfPlayTest : public playback::ServiceTest {
 protected:
  album::AlbumMusic music_;
};

TEST_F(ShelfPlayTest, ABookThatCannotPlaySaysWhyFromItsRowAndFromItsMenu) {
  const auto album = music_.addAlbum("lost", {{{"title", "Part One"}, {"album", "Lost"}, {"artist", "Ada"}}});
  const auto library = music_.music_.appState->library();
  const auto tracks = base::runSync(library->tracksForAlbum(album->id)).toVector();
  ASSERT_EQ(tracks.size(), 1u);
  support::makeBroken(*tracks[0]->file);  // still there, but no audio any more
  const auto tag = album->id.substr(0, album->id.find('~') + 1);
  auto shelf = base::make<books::Bookshelf>(music_.music_.preferences());
  shelf->add(*library, books::Book{.id = tag + "empty", .title = "Empty Book", .author = "Ada"});
  shelf->add(*library, books::Book{.id = tag + "lost", .title = "Lost Book", .author = "Ada", .files = tracks});
  auto said = std::make_shared<Said>();
  view::Tester t(
      view::ProvideService<playback::PlayerService>{
          .service = service_,
          .child = view::ProvideService<::shell::PlayScreens>{.service = said,
                                                              .child = music_.provided(
                                                                  view::ProvideService<books::Bookshelf>{
                                                                      .service = shelf, .child = BookshelfList{}})}},
      {.size = {400, 600}});
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::text("Lost Book")); })) << ::testing::PrintToString(t.texts());

  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> ways{
      {"the row", [&](const std::string& title) { t.doubleTap(By::text(title)); }},
      {"the menu",
       [&](const std::string& title) {
         t.secondaryTap(By::text(title));
         ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::text("Play")); }));
         t.tap(By::text("Play"));
       }},
  };
  const std::vector<std::pair<std::string, std::string>> books{
      {"Empty Book", "This book has no files to play"},
      {"Lost Book", "Could not play: Its files could not be opened."},
  };
  for (const auto& [way, play] : ways) {
    for (const auto& [title, text] : books) {
      SCOPED_TRACE(way + ", " + title);
      said->texts->clear();
      play(title);
      ASSERT_TRUE(music_.shows(t, [&] { return !said->texts->empty(); }));
      t.settle();
      EXPECT_EQ(*said->texts, std::vector<std::string>{text});
      EXPECT_FALSE(service_->book());
    }
  }
}

}  // namespace
}  // namespace ui::audiobooks
