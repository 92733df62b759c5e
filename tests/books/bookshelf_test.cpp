#include "books/bookshelf.hpp"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/loop.hpp"
#include "books/source_places.hpp"
#include "support/fake_source.hpp"

namespace books {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

/// A source that keeps book places: it records what it is handed and answers a set place.
class PlaceSource : public support::FakeSource {
 public:
  using FakeSource::FakeSource;

  // One place as the source received it, in the order of the calls.
  struct Kept {
    int index;
    milliseconds position;
  };
  std::vector<Kept> kept;
  // Empty means the source keeps no place for the book.
  std::optional<kz::RemotePlace> place;
  bool fails = false;
  // When set, bookPlace hands out this completer's task, which stays open until someone completes
  // it; it takes precedence over `fails`.
  std::optional<base::Completer<std::optional<kz::RemotePlace>>> hang;

  base::Task<std::optional<kz::RemotePlace>> bookPlace(std::vector<kz::Track>) override {
    if (hang) return hang->task();
    return answer(place, fails);
  }
  base::Task<> keepBookPlace(std::vector<kz::Track>, int index, milliseconds position) override {
    kept.push_back({index, position});
    return done();
  }

 private:
  // Static and with parameters by value, so the coroutine's frame depends on no PlaceSource.
  // Because of the co_return below, the throw ends up in the task and not in the caller of
  // bookPlace.
  static base::Task<std::optional<kz::RemotePlace>> answer(std::optional<kz::RemotePlace> place, bool fails) {
    if (fails) throw std::runtime_error("server said no");
    co_return place;
  }
  static base::Task<> done() { co_return; }
};

/// Stands in for the player service: a book, a place and whether it plays.
class FakePlayer : public base::Object, public base::ChangeNotifier, public BookPlayer {
 public:
  std::optional<Book> playing;
  std::optional<BookPlace> place;
  bool plays = false;
  // The id and options of each playBook call, so a test can tell whether the book was to start
  // playing or only be loaded.
  std::vector<std::pair<std::string, PlayBookOptions>> started;

  const std::optional<Book>& book() const override { return playing; }
  std::optional<BookPlace> bookPlace() const override { return place; }
  bool bookPlaying() const override { return plays; }
  std::shared_ptr<kz::MusicBackend> bookSource() const override { return source; }
  base::Task<bool> playBook(std::shared_ptr<kz::MusicBackend>, Book book, BookPlace at,
                            PlayBookOptions options) override {
    // The book and place are set before the listeners are told, because they read them back.
    // `plays` stays as it was, whatever the options ask.
    started.emplace_back(book.id, options);
    playing = book;
    place = at;
    notifyListeners();
    co_return true;
  }
  base::Subscription listenToBooks(std::function<void()> fn) const override { return listen(std::move(fn)); }
  // The fields above can be changed without anyone noticing; a test calls this afterwards, as a
  // real player would announce the change.
  void changed() { notifyListeners(); }

  std::shared_ptr<kz::MusicBackend> source;
};

// File ids extend the book's: book f~b1 holds f~b1t0 and f~b1t1. The f before the tilde is also
// the id in the source record the shelf keeps.
Book bookOf(std::string id, std::vector<milliseconds> lengths) {
  Book book{.id = "f~" + id, .title = "Book " + id, .author = "Author"};
  for (std::size_t i = 0; i < lengths.size(); ++i)
    book.files.push_back(
        kz::Track({.id = "f~" + id + "t" + std::to_string(i), .title = "Part", .duration = lengths[i]}));
  return book;
}

class BookshelfTest : public ::testing::Test {
 protected:
  // Each test gets a folder of its own name, emptied first, so preferences left by an earlier run
  // cannot leak in. HOME must be set.
  void SetUp() override {
    folder_ = fs::path(std::getenv("HOME")) / "shelf" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }

  // Opens the same file each time, so a second call within a test reads what the first one saved.
  std::shared_ptr<base::Preferences> open() { return base::runSync(base::Preferences::open(folder_ / "prefs.db")); }

  fs::path folder_;
  std::shared_ptr<PlaceSource> source_ = base::make<PlaceSource>();
};

TEST_F(BookshelfTest, EverythingOnTheShelfSurvivesARestart) {
  const auto one = bookOf("b1", {seconds(600), seconds(600)});
  const auto two = bookOf("b2", {seconds(60)});
  {
    // The shelf and its preferences go at the end of this block, so what is checked afterwards
    // comes from the file.
    auto prefs = open();
    auto shelf = base::make<Bookshelf>(prefs);
    int notices = 0;
    auto listening = shelf->listen([&] { ++notices; });
    shelf->add(*source_, one);
    shelf->add(*source_, two);
    shelf->add(*source_, one);  // already there
    EXPECT_EQ(shelf->books().size(), 2u);
    shelf->placeBefore(two.id, one.id);
    // Keeping the book's place also sets the place of that part, which is why partPlace answers 42
    // s below.
    shelf->keep(source_, one, BookPlace{.file = 1, .offset = seconds(42), .speed = 1.5, .at = 1000});
    shelf->markHeard(one.id, Chapter{0, milliseconds(2500), "Intro"});
    shelf->addMark(one.id, BookMark{.file = 1, .offset = seconds(9), .note = "later", .createdMs = 5});
    // Added later but placed earlier, and with the same createdMs as the mark before it; the shelf
    // has to sort it first and move its time to 6.
    shelf->addMark(one.id, BookMark{.file = 0, .offset = seconds(3), .note = "sooner", .createdMs = 5});
    // Seven of the calls above change the shelf; the check is a lower bound and does not fix how
    // many notices each one sends.
    EXPECT_GE(notices, 6);
    base::runSync(shelf->saveNow());
  }
  auto shelf = base::make<Bookshelf>(open());
  ASSERT_EQ(shelf->books().size(), 2u);
  EXPECT_EQ(shelf->books()[0].book, two);
  EXPECT_EQ(shelf->books()[1].book, one);
  EXPECT_EQ(shelf->books()[1].place, (BookPlace{.file = 1, .offset = seconds(42), .speed = 1.5, .at = 1000}));
  EXPECT_EQ(shelf->books()[1].source, (SourceRecord{"f", "local"}));
  EXPECT_EQ(shelf->partPlace(one.id, 1), seconds(42));
  // 2500400 µs is 2500.4 ms, which counts as the 2500 ms that were marked; the title plays no
  // part.
  EXPECT_TRUE(shelf->heard(one.id, Chapter{0, Micros(2500400), "renamed"}));  // by file and whole milliseconds
  EXPECT_FALSE(shelf->heard(one.id, Chapter{1, milliseconds(2500), "Intro"}));
  const auto marks = shelf->marksOf(one.id);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].note, "sooner");  // in place order
  EXPECT_EQ(marks[0].createdMs, 6);    // made unique within the book
  EXPECT_EQ(marks[1].createdMs, 5);

  // The shelf books of a library that no longer holds their source are not shown.
  auto other = base::make<PlaceSource>(std::vector<kz::Track>{}, "plex:abc", "s");
  EXPECT_EQ(shelf->booksFor(*source_).size(), 2u);
  // The shelf recorded the source as ("f", "local"), and this one differs in both, so its list is
  // empty while find still knows the book.
  EXPECT_TRUE(shelf->booksFor(*other).empty());
  EXPECT_TRUE(shelf->find(one.id).has_value());
}

TEST_F(BookshelfTest, DamagedStoredValuesStartEmptyWithoutLosingTheRest) {
  auto prefs = open();
  // Valid JSON of the wrong shape: the shelf must drop this value alone and still read the parts
  // stored under the other key.
  base::runSync(prefs->setText("books.shelf", "[{\"book\": 7}]"));
  base::runSync(prefs->setText("books.parts", R"({"f~b1": {"0": 5000}})"));
  auto shelf = base::make<Bookshelf>(prefs);
  EXPECT_TRUE(shelf->books().empty());
  // Parts are stored in milliseconds by book id and file index, so 5000 reads as 5 s.
  EXPECT_EQ(shelf->partPlace("f~b1", 0), seconds(5));
}

TEST_F(BookshelfTest, PartsHeardChaptersAndMarksFollowTheirRules) {
  auto shelf = base::make<Bookshelf>(base::Preferences::inMemory());
  const auto book = bookOf("b1", {seconds(100), seconds(0)});
  shelf->add(*source_, book);
  struct Case {
    int file;
    Micros position;
    std::optional<Micros> kept;
  };
  // The rows run in order on one shelf: 50 s is kept again before each row that forgets, so there
  // is something to lose. In the file of 100 s, 97 s is exactly 3 s before the end and already
  // counts as near it.
  const std::vector<Case> cases = {
      {0, seconds(50), seconds(50)},   {0, milliseconds(900), std::nullopt},  // under 1 s forgets
      {0, seconds(50), seconds(50)},   {0, seconds(97), std::nullopt},        // within 3 s of the end forgets
      {1, seconds(500), seconds(500)},                                        // unknown length: never near its end
  };
  for (const auto& c : cases) {
    shelf->keepPart(book, c.file, c.position);
    EXPECT_EQ(shelf->partPlace(book.id, c.file), c.kept) << c.position.count();
  }

  shelf->markHeard(book.id, Chapter{0, Micros(0), "A"});
  shelf->keep(source_, book, BookPlace{.file = 0, .offset = seconds(30), .speed = 2.0, .at = 5});
  // Finishing moves the place to the start but keeps the speed, the time and the chapters heard.
  shelf->setFinished(book.id, true);
  EXPECT_EQ(shelf->find(book.id)->place,
            (BookPlace{.file = 0, .offset = Micros(0), .speed = 2.0, .finished = true, .at = 5}));
  EXPECT_TRUE(shelf->heard(book.id, Chapter{0, Micros(0), "A"}));
  shelf->setFinished(book.id, false);  // starting again forgets what was heard
  EXPECT_FALSE(shelf->heard(book.id, Chapter{0, Micros(0), "A"}));
  // The 30 s that keep had stored for this part are gone as well.
  EXPECT_EQ(shelf->partPlace(book.id, 0), std::nullopt);

  const BookMark mark{.file = 0, .offset = seconds(1), .note = "a", .createdMs = 1};
  shelf->addMark(book.id, mark);
  shelf->editMark(book.id, mark, "b");
  EXPECT_EQ(shelf->marksOf(book.id)[0].note, "b");
  // The stored note is "b" by now while `mark` still says "a", so a mark is not matched by its
  // note.
  shelf->removeMark(book.id, mark);
  EXPECT_TRUE(shelf->marksOf(book.id).empty());

  shelf->remove(book.id);
  EXPECT_FALSE(shelf->find(book.id));
}

TEST_F(BookshelfTest, PlacesGoToTheSourceWhenDue) {
  base::TestClock clock;
  auto shelf = base::make<Bookshelf>(base::Preferences::inMemory());
  const auto book = bookOf("b1", {seconds(600), seconds(600)});
  // Passes a place stamped with the current time, so the calls below differ only in file, offset
  // and finished.
  const auto keep = [&](int file, Micros offset, bool finished = false) {
    shelf->keep(source_, book, BookPlace{.file = file, .offset = offset, .finished = finished, .at = base::wallMs()});
  };
  // The first place goes out at once. Of the five calls four reach the source: this one, the
  // change of file, the one 30 s after that, and the finished one, which does not wait.
  keep(0, seconds(10));
  clock.advance(seconds(5));
  keep(0, seconds(15));  // too soon
  keep(1, seconds(1));   // another file
  clock.advance(seconds(30));
  keep(1, seconds(31));  // 30 s on
  keep(1, seconds(32), true);
  // Asserted, since the lines below index into the list.
  ASSERT_EQ(source_->kept.size(), 4u);
  EXPECT_EQ(source_->kept[0].position, seconds(10));
  EXPECT_EQ(source_->kept[1].index, 1);
  EXPECT_EQ(source_->kept[2].position, seconds(31));
  EXPECT_EQ(source_->kept[3].index, 0);  // a finished book is kept at its start
  EXPECT_EQ(source_->kept[3].position, milliseconds(0));
}

TEST_F(BookshelfTest, TheStartPlaceIsTheNewerOfOursAndTheSources) {
  base::TestClock clock;
  const auto book = bookOf("b1", {seconds(600), seconds(600)});
  // Saved at 100 s; the source's place has to be more than 15 s newer to replace it.
  const BookPlace ours{.file = 0, .offset = seconds(5), .speed = 1.5, .at = 100'000};
  const auto start = [&] { return base::runSync(placeToStart(source_, book, ours)); };

  EXPECT_EQ(start(), ours);  // the source keeps none
  source_->place = kz::RemotePlace{.trackIndex = 1, .position = seconds(7), .savedMs = 115'000};
  EXPECT_EQ(start(), ours);  // not more than 15 s newer
  source_->place->savedMs = 115'001;
  // 115001 − 100000 is 15001 ms, just over the margin. File, offset and time come from the source,
  // the speed from ours.
  EXPECT_EQ(start(), (BookPlace{.file = 1, .offset = seconds(7), .speed = 1.5, .finished = false, .at = 115'001}));
  // A place that was never played has no time to defend, so the source's wins.
  EXPECT_EQ(base::runSync(placeToStart(source_, book, BookPlace{})).file, 1);  // ours was never played

  source_->fails = true;
  // A failing source does not stop the book from starting; the error is swallowed and our place is
  // used.
  EXPECT_EQ(start(), ours);
  source_->fails = false;
  source_->hang.emplace();
  auto waiting = placeToStart(source_, book, ours);
  // The source gets two seconds to answer: at 1999 ms the task still waits, and one millisecond
  // later it settles for our place.
  clock.advance(milliseconds(1999));
  EXPECT_FALSE(waiting.ready());
  clock.advance(milliseconds(1));
  EXPECT_EQ(base::runSync(waiting), ours);
}

TEST_F(BookshelfTest, AttachedItKeepsThePlayersPlacesAndRestoresTheBookThatPlayed) {
  base::TestClock clock;
  auto prefs = base::Preferences::inMemory();
  const auto book = bookOf("b1", {seconds(600), seconds(600)});
  auto player = base::make<FakePlayer>();
  player->source = source_;
  {
    auto shelf = base::make<Bookshelf>(prefs);
    // Attaching fills the player's hooks and starts listening to it; the calls through bookHooks
    // below stand for what the player does while a book plays.
    shelf->attach(player);
    ASSERT_TRUE(player->bookHooks.onKeepPlace);
    player->playing = book;
    player->place = BookPlace{.file = 1, .offset = seconds(20), .at = base::wallMs()};
    player->plays = true;
    player->changed();
    // No place is handed over here: the shelf's own timer reads it from the player while `plays`
    // is true.
    clock.advance(seconds(5));  // the tick keeps the playing place
    ASSERT_TRUE(shelf->find(book.id));
    EXPECT_EQ(shelf->find(book.id)->place.offset, seconds(20));
    player->bookHooks.onChapterHeard(book, Chapter{0, Micros(0), "One"});
    EXPECT_TRUE(shelf->heard(book.id, Chapter{0, Micros(0), "One"}));
    // 600 s is the full length of file 1, so the part counts as heard to its end and no place is
    // kept for it.
    player->bookHooks.onKeepPart(book, 1, seconds(600));  // the whole file: done
    EXPECT_EQ(player->bookHooks.partPlaceOf(book, 1), std::nullopt);
    player->bookHooks.onKeepPart(book, 0, seconds(70));
    EXPECT_EQ(player->bookHooks.partPlaceOf(book, 0), seconds(70));
    // Saved before detaching, so that the next shelf on these preferences finds which book was
    // playing.
    base::runSync(shelf->saveNow());
    shelf->detach();
    EXPECT_FALSE(player->bookHooks.onKeepPlace);
  }

  // The next run loads that book, paused, into a player that plays none.
  auto next = base::make<FakePlayer>();
  auto shelf = base::make<Bookshelf>(prefs);
  shelf->attach(next);
  // True means a book was loaded. Since playBook set `playing`, the second call below finds the
  // player occupied and answers false.
  EXPECT_TRUE(base::runSync(shelf->restoreFor(next, source_)));
  ASSERT_EQ(next->started.size(), 1u);
  EXPECT_EQ(next->started[0].first, book.id);
  EXPECT_FALSE(next->started[0].second.start);
  EXPECT_FALSE(base::runSync(shelf->restoreFor(next, source_)));  // a book plays now

  // Leaving the book for the music forgets it; a detached shelf leaves hooks that are not its own.
  next->playing.reset();
  // The player now has no book; the shelf learns of it through this notice and forgets the one to
  // restore, which the save then makes last.
  next->changed();
  base::runSync(shelf->saveNow());
  auto later = base::make<FakePlayer>();
  EXPECT_FALSE(base::runSync(base::make<Bookshelf>(prefs)->restoreFor(later, source_)));
  // Without this shelf as their owner the hooks count as another's, so detach must leave them in
  // place.
  next->bookHooks.owner = nullptr;
  shelf->detach();
  EXPECT_TRUE(next->bookHooks.onKeepPlace);
}

}  // namespace
}  // namespace books
