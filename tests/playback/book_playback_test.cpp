#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "books/bookshelf.hpp"
#include "playback/chapter_list.hpp"
#include "service_fixture.hpp"

namespace playback {
namespace {

using books::Chapter;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ChapterList, ReadsWhatThePlayerListsOrNothing) {
  auto list = jsonList(R"([{"title": " Intro ", "time": 2.5}, {"time": 0.5}, {"title": 7, "time": 9}])");
  ASSERT_TRUE(list.isList && list.chapters);
  const auto chapters = chaptersOf(3, *list.chapters);
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[0], (Chapter{3, Micros(0), "Chapter 2"}));  // sorted by start; the first starts at zero
  EXPECT_EQ(chapters[1], (Chapter{3, milliseconds(2500), "Intro"}));
  EXPECT_EQ(chapters[2], (Chapter{3, seconds(9), "7"}));

  EXPECT_FALSE(jsonList(R"([{"time": 1}, {"title": "no time"}])").chapters);  // unusable
  EXPECT_TRUE(jsonList("[]").chapters->empty());
  EXPECT_FALSE(jsonList("3").isList);
  EXPECT_FALSE(jsonList("").isList);
}

/// A library whose random tracks come only once the gate opens.
class HeldSource : public support::FakeSource {
 public:
  using FakeSource::FakeSource;
  base::Task<kz::TrackList> randomTracks(kz::LibraryFilter libraries, int limit) override {
    co_await gate.task();
    co_return co_await FakeSource::randomTracks(std::move(libraries), limit);
  }
  base::Completer<> gate;
};

/// A service with a bookshelf attached.
class BookTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    shelf_ = base::make<books::Bookshelf>(base::Preferences::inMemory());
    shelf_->attach(service_);
  }
  void TearDown() override {
    shelf_->detach();
    ServiceTest::TearDown();
  }

  bool near(Micros actual, Micros wanted, Micros slack = milliseconds(900)) {
    return actual >= wanted - slack && actual <= wanted + slack;
  }

  std::shared_ptr<books::Bookshelf> shelf_;
};

TEST_F(BookTest, ABookParksTheMusicShowsItsChaptersAndGivesTheMusicBack) {
  const auto music = tones(2);
  await(service_->playContext(source_, music, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  await(service_->seek(seconds(5)));

  const auto book = makeBook("b1", {{{2.5, "Opening"}, {6, ""}}, {}}, 12);
  ASSERT_TRUE(await(service_->playBook(source_, book, books::BookPlace{}, {})));
  ASSERT_TRUE(waitFor([&] { return service_->playing() && service_->bookFile() == 0; }));
  EXPECT_EQ(service_->loaded().size(), 2u);
  EXPECT_EQ(service_->loaded()[0].from, "Book b1");
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t1", "f~t2"}));  // the parked music
  EXPECT_EQ(service_->currentIndex(), 0);
  EXPECT_TRUE(service_->canGoNext());

  // The first file's embedded chapters, the first moved to zero; the second file is one chapter.
  ASSERT_TRUE(waitFor([&] { return service_->chapters().size() == 3; }));
  const auto chapters = service_->chapters();
  EXPECT_EQ(chapters[0], (Chapter{0, Micros(0), "Opening"}));
  EXPECT_EQ(chapters[1], (Chapter{0, seconds(6), "Chapter 2"}));
  EXPECT_EQ(chapters[2], (Chapter{1, Micros(0), "Part 2"}));
  EXPECT_EQ(service_->chapterAt(0, seconds(1)), 0);
  EXPECT_EQ(service_->chapterAt(1, seconds(3)), 2);
  EXPECT_EQ(service_->chapterSpan(1), std::pair(Micros(seconds(6)), Micros(seconds(12))));
  EXPECT_EQ(service_->chapterSpan(2), std::pair(Micros(seconds(12)), Micros(seconds(24))));
  EXPECT_EQ(service_->chapterSpan(7), std::pair(Micros(0), Micros(0)));

  // A chapter jump, then a pause: the shelf keeps the place.
  await(service_->playChapter(1));
  ASSERT_TRUE(waitFor([&] { return service_->chapterIndex() == 1; }));
  await(service_->pause());
  ASSERT_TRUE(waitFor([&] { return shelf_->find(book.id).has_value(); }));
  const auto kept = shelf_->find(book.id)->place;
  EXPECT_EQ(kept.file, 0);
  EXPECT_TRUE(near(kept.offset, seconds(6))) << kept.offset.count();

  // Queue additions go to the parked music while the book stays loaded.
  await(service_->addToQueue(source_, {music[0]}, {}));
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t1", "f~t2", "f~t1"}));
  EXPECT_EQ(service_->loaded().size(), 2u);

  // An edit reaches the parked music too, and not the book's files.
  const auto renamed = music[1].copyWith([](kz::TrackData& d) { d.title = "Renamed"; });
  source_->setTracks({music[0], renamed});
  await(service_->refreshTracks(std::set<std::string>{"f~t2"}));
  EXPECT_EQ(service_->entries()[1].track->title, "Renamed");
  EXPECT_EQ(service_->entries()[0].track->title, "Tone 1");
  EXPECT_EQ(service_->loaded()[1].track->title, "Part 2");

  // Moving to the second file remembers the first file's place as a part.
  await(service_->playPart(1));
  ASSERT_TRUE(waitFor([&] { return service_->bookFile() == 1 && service_->playing(); }));
  ASSERT_TRUE(shelf_->partPlace(book.id, 0).has_value());
  EXPECT_TRUE(near(*shelf_->partPlace(book.id, 0), seconds(6)));

  // Jumping to a music entry leaves the book: the music comes back where it was, and the book's place is kept.
  await(service_->skipTo(service_->entries()[1]));
  ASSERT_TRUE(waitFor([&] { return !service_->book() && currentId() == "f~t2" && service_->playing(); }));
  EXPECT_EQ(service_->loaded().size(), 3u);
  EXPECT_EQ(service_->speed(), 1.0);
  EXPECT_EQ(shelf_->find(book.id)->place.file, 1);
}

TEST_F(BookTest, WhileABookPlaysTheQueueOperationsWorkOnTheParkedMusic) {
  const auto music = tones(5);
  await(service_->playContext(source_, music, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  const auto book = makeBook("b5", {{}, {}, {}, {}}, 20);
  ASSERT_TRUE(await(service_->playBook(source_, book, books::BookPlace{}, {})));
  std::vector<std::string> files;
  for (const auto& file : book.files) files.push_back(file->id);

  auto entryOf = [&](int index) { return service_->entries().at(index); };
  auto indexOf = [&](const std::string& id, bool isExplicit) {
    const auto all = service_->entries();
    for (int i = 0; i < static_cast<int>(all.size()); ++i)
      if (all[i].track->id == id && all[i].isExplicit == isExplicit) return i;
    return -1;
  };
  const auto renamed = music[3].copyWith([](kz::TrackData& d) { d.title = "Renamed"; });
  // "Everything" asked for while the book plays, its tracks held back until the test lets them come.
  auto held = base::make<HeldSource>();
  held->setTracks(music);
  std::optional<base::Task<bool>> everything;

  // Each step's parked queue, its explicit entries marked with "*"; the current music entry, when
  // there is one, stays the first.
  struct Step {
    std::string what;
    std::function<base::Task<>()> run;
    std::vector<std::string> queued;
    bool shuffled = false;
  };
  const std::vector<Step> steps{
      {"repeat all", [&] { return service_->cycleRepeat(); }, {"1", "2", "3", "4", "5"}},
      {"shuffle on", [&] { return service_->setShuffle(true); }, {}, true},
      {"shuffle off", [&] { return service_->setShuffle(false); }, {"1", "2", "3", "4", "5"}},
      {"add to queue", [&] { return service_->addToQueue(source_, {music[0]}, {}); }, {"1", "2", "3", "4", "5", "1*"}},
      {"play next", [&] { return service_->playNext(source_, {music[1]}, {}); }, {"1", "2*", "2", "3", "4", "5", "1*"}},
      {"play an entry next",
       [&] { return service_->playNextEntry(entryOf(indexOf("f~t5", false))); },
       {"1", "5*", "2*", "2", "3", "4", "1*"}},
      {"move", [&] { return service_->moveUpcoming(0, 2); }, {"1", "2*", "2", "5*", "3", "4", "1*"}},
      {"remove", [&] { return service_->remove(entryOf(indexOf("f~t2", false))); }, {"1", "2*", "5*", "3", "4", "1*"}},
      {"remove the current", [&] { return service_->remove(entryOf(0)); }, {"1", "2*", "5*", "3", "4", "1*"}},
      {"turn off the current track",
       [&] { return service_->removeTurnedOff({{kz::ItemKind::track, "f~t1"}}); },
       {"2*", "5*", "3", "4"}},
      {"repeat one", [&] { return service_->cycleRepeat(); }, {"2*", "5*", "3", "4"}},
      {"refresh an edited track",
       [&] {
         source_->setTracks({music[0], music[1], music[2], renamed, music[4]});
         return service_->refreshTracks(std::set<std::string>{"f~t4"});
       },
       {"2*", "5*", "3", "4"}},
      {"clear the rest", [&] { return service_->clearUpcoming(); }, {"2*"}},
      {"restore a saved queue",
       [&] {
         return service_->restore(source_, {.items = {{music[2], false}, {music[3], false}, {music[0], true}},
                                            .label = "Saved",
                                            .repeat = RepeatMode::one});
       },
       {"3", "4", "1*"}},
      {"keep to other libraries", [&] { return service_->keepToLibraries(std::set<std::string>{"elsewhere"}); }, {"3"}},
      {"clear the queue", [&] { return service_->clearQueue(); }, {}},
      {"clear the rest of nothing",
       [&] {
         everything = service_->playEverything(held, std::nullopt);
         return service_->clearUpcoming();
       },
       {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    await(step.run());
    std::vector<std::string> queued;
    for (const auto& entry : service_->entries())
      queued.push_back(entry.track->id.substr(3) + (entry.isExplicit ? "*" : ""));
    if (step.shuffled) {
      // Shuffled: the current entry first, the same entries after it.
      ASSERT_EQ(queued.size(), 5u);
      EXPECT_EQ(queued[0], "1");
      std::sort(queued.begin() + 1, queued.end());
      EXPECT_EQ(queued, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    } else {
      EXPECT_EQ(queued, step.queued);
    }
    EXPECT_EQ(service_->currentIndex(), queued.empty() ? std::nullopt : std::optional(0));
    if (step.what == "refresh an edited track") EXPECT_EQ(service_->entries()[3].track->title, "Renamed");
    // The book plays on, in its own order and without looping.
    ASSERT_TRUE(service_->book());
    std::vector<std::string> loaded;
    for (const auto& entry : service_->loaded()) loaded.push_back(entry.track->id);
    EXPECT_EQ(loaded, files);
    EXPECT_EQ(service_->bookFile(), 0);
    EXPECT_EQ(service_->player().local().loopMode(), player::LoopMode::off);
  }
  EXPECT_EQ(service_->repeat(), RepeatMode::one);

  // Clearing what follows nothing gave up no play on its way: "Everything" leaves the book once its tracks come,
  // and the music takes the loop mode of its repeat.
  ASSERT_TRUE(everything);
  held->gate.complete();
  EXPECT_TRUE(await(std::move(*everything)));
  ASSERT_TRUE(waitFor([&] { return !service_->book() && service_->endless() && service_->playing(); }));
  EXPECT_EQ(service_->player().local().loopMode(), player::LoopMode::one);

  // Playing a track now is no edit of the parked music: it leaves the book first, and plays over the music.
  ASSERT_TRUE(await(service_->playBook(source_, book, books::BookPlace{}, {})));
  await(service_->playNow(source_, music[2]));
  ASSERT_TRUE(waitFor([&] { return !service_->book() && currentId() == "f~t3" && service_->playing(); }));
  EXPECT_TRUE(service_->currentEntry()->isExplicit);
  EXPECT_TRUE(service_->endless());
  EXPECT_EQ(service_->player().local().loopMode(), player::LoopMode::one);
}

TEST_F(BookTest, ABookOpenedAgainInPlaceStillPlaysOnUnderRepeatOne) {
  await(service_->playContext(source_, tones(1), "Album", {}, {}));
  await(service_->setRepeat(RepeatMode::one));
  const auto book = makeBook("b7", {{}, {}, {}}, 4);
  ASSERT_TRUE(await(service_->playBook(source_, book, books::BookPlace{}, {})));
  ASSERT_TRUE(waitFor([&] { return service_->playing() && service_->bookFile() == 0; }));

  // Each route opens the file that plays again; near its end the book goes on to its next file, never round the
  // same one.
  auto write = []() -> base::Task<> { co_return; };
  const std::vector<std::pair<std::string, std::function<base::Task<bool>(int)>>> routes{
      {"a tag write to the file", [&](int file) { return service_->letGo(*book.files[file]->file, write); }},
      {"the file's source is back",
       [&](int file) { return service_->reopenAt(service_->loaded().at(file), seconds(0)); }},
  };
  for (int file = 0; file < static_cast<int>(routes.size()); ++file) {
    SCOPED_TRACE(routes[file].first);
    EXPECT_TRUE(await(routes[file].second(file)));
    await(service_->play());
    await(service_->seek(seconds(3)));
    ASSERT_TRUE(waitFor([&] { return service_->bookFile() == file + 1 && service_->playing(); }));
    EXPECT_EQ(service_->player().local().loopMode(), player::LoopMode::off);
  }
  ASSERT_TRUE(service_->book());
  EXPECT_EQ(service_->repeat(), RepeatMode::one);
}

TEST_F(BookTest, MusicQueuedWhileABookPlaysOverNothingComesFromTheMusicsLibrary) {
  // The music's library streams at a low quality, the book's at the original one: what is queued while the book
  // plays, with no music parked, is made through the library it came from, and plays from it afterwards.
  auto music = base::make<support::FakeSource>();
  service_->hooks.qualityOf = [&](const kz::MusicBackend& source) -> std::optional<kz::StreamQuality> {
    return &source == music.get() ? std::optional(kz::StreamQuality::low) : std::nullopt;
  };
  const auto t = tones(1);
  music->setTracks(t);
  const auto book = makeBook("b6", {{}}, 20);
  ASSERT_TRUE(await(service_->playBook(source_, book, books::BookPlace{}, {})));
  await(service_->addToQueue(music, t, {}));
  ASSERT_EQ(service_->entries().size(), 1u);
  EXPECT_EQ(service_->entries()[0].quality, kz::StreamQuality::low);
  EXPECT_EQ(service_->queueBackend(), music);
  await(service_->skipTo(service_->entries()[0]));
  ASSERT_TRUE(waitFor([&] { return !service_->book() && currentId() == "f~t1" && service_->playing(); }));
  EXPECT_EQ(service_->backend(), music);
}

TEST_F(BookTest, ABookStartsWhereItWasLeftLessTheRewind) {
  const auto book = makeBook("b2", {{}, {}, {}}, 8);
  const auto startAt = [&](books::BookPlace place, books::PlayBookOptions options = {.resume = true, .start = false}) {
    EXPECT_TRUE(await(service_->playBook(source_, book, place, options)));
    EXPECT_TRUE(waitFor([&] { return service_->bookPlace().has_value(); }));
    const auto now = service_->bookPlace().value_or(books::BookPlace{.file = -1});
    await(service_->clearQueue());
    await(service_->skipTo(QueueEntry{}));  // leaves the book
    return now;
  };
  const auto tenMinutesAgo = base::wallMs() - 600'000;
  // 4 s into the third file, kept 10 min ago: 15 s back, not below that file's start.
  auto place = startAt({.file = 2, .offset = seconds(4), .speed = 1.25, .at = tenMinutesAgo});
  EXPECT_EQ(place.file, 2);
  EXPECT_TRUE(near(place.offset, Micros(0), milliseconds(300))) << place.offset.count();
  EXPECT_EQ(place.speed, 1.25);
  // Kept a moment ago: no rewind.
  place = startAt({.file = 1, .offset = seconds(5), .at = base::wallMs()});
  EXPECT_EQ(place.file, 1);
  EXPECT_TRUE(near(place.offset, seconds(5), milliseconds(300))) << place.offset.count();
  // A finished book, or a place past its last file, starts from the beginning.
  EXPECT_EQ(startAt({.file = 1, .offset = seconds(5), .finished = true}).file, 0);
  EXPECT_EQ(startAt({.file = 5, .offset = seconds(5)}).file, 0);
  // With "books.from" at start, a played book starts at its beginning, at its kept speed.
  service_->hooks.booksFrom = [] { return PlayFrom::start; };
  place =
      startAt({.file = 2, .offset = seconds(4), .speed = 1.5, .at = tenMinutesAgo}, {.resume = true, .start = true});
  EXPECT_EQ(place.file, 0);
  EXPECT_TRUE(near(place.offset, Micros(0), milliseconds(700)));
  EXPECT_EQ(place.speed, 1.5);
  // ... while a book never played starts at its place.
  EXPECT_EQ(startAt({.file = 1, .offset = seconds(2)}, {.resume = true, .start = true}).file, 1);
}

TEST_F(BookTest, MovesSpeedAndTheEndOfTheBook) {
  const auto book = makeBook("b3", {{}, {}}, 4);
  ASSERT_TRUE(await(service_->playBook(source_, book, {.file = 1, .offset = seconds(1)}, {.resume = false})));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));

  // Previous goes back 15 s by time, across the file boundary and no further than the book's start.
  // The move to the earlier file shows once libmpv tells of it, which may come after the seek's answer.
  await(service_->previous());
  EXPECT_TRUE(waitFor([&] { return service_->bookFile() == 0; }));
  EXPECT_TRUE(near(service_->positionNow(), Micros(0), milliseconds(500)));
  await(service_->seekBook(seconds(5)));
  ASSERT_TRUE(waitFor([&] { return service_->bookFile() == 1 && near(service_->bookElapsed(), seconds(5)); }));

  await(service_->setSpeed(4.0));
  EXPECT_EQ(service_->speed(), 3.0);
  EXPECT_EQ(service_->bookPlace()->speed, 3.0);

  // Playing to the end pauses at the start of the first file, finished; play starts it again. The shelf may keep
  // the finished place before libmpv tells of the move back to the first file.
  ASSERT_TRUE(waitFor([&] { return shelf_->find(book.id) && shelf_->find(book.id)->place.finished; }));
  EXPECT_FALSE(service_->playing());
  EXPECT_TRUE(waitFor([&] { return service_->bookFile() == 0; }));
  EXPECT_TRUE(service_->bookPlace()->finished);
  EXPECT_TRUE(shelf_->heard(book.id, service_->chapters().back()));
  await(service_->play());
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  EXPECT_EQ(service_->bookFile(), 0);
  EXPECT_FALSE(service_->bookPlace()->finished);

  await(service_->skipTo(QueueEntry{}));
  await(service_->setSpeed(2.0));  // no book: nothing
  EXPECT_EQ(service_->speed(), 1.0);
}

TEST_F(BookTest, ABookThatCannotBeOpenedLeavesTheMusicAsItWas) {
  const auto music = tones(1);
  await(service_->playContext(source_, music, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  books::Book broken{.id = "f~broken", .title = "Broken"};
  const auto path = dir_ / "broken.m4b";
  support::makeBroken(path);
  broken.files.push_back(kz::Track({.id = "f~bt", .title = "B", .mediaKey = path.string(), .file = path.string()}));
  EXPECT_FALSE(await(service_->playBook(source_, broken, {}, {})));
  EXPECT_FALSE(service_->book());
  EXPECT_EQ(currentId(), "f~t1");
  EXPECT_FALSE(await(service_->playBook(source_, books::Book{.id = "f~empty"}, {}, {})));
}

TEST_F(BookTest, TheBookThatPlayedLastComesBackPausedOverTheRestoredMusic) {
  const auto music = tones(2);
  PlayerService::Restored saved{
      .items = {{music[0], false}, {music[1], false}}, .index = 1, .label = "Album", .position = seconds(3)};
  await(service_->restore(source_, saved));
  const auto book = makeBook("b4", {{}, {}}, 8);
  shelf_->keep(source_, book, {.file = 1, .offset = seconds(2), .at = base::wallMs()});

  ASSERT_TRUE(await(shelf_->restoreFor(service_, source_)));
  ASSERT_TRUE(waitFor([&] { return service_->bookPlace() && service_->bookFile() == 1; }));
  EXPECT_TRUE(near(service_->positionNow(), seconds(2)));
  EXPECT_FALSE(service_->playing());
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t1", "f~t2"}));
  EXPECT_EQ(service_->currentIndex(), 1);
  EXPECT_TRUE(near(service_->queuePosition(), seconds(3)));

  // A jump to a music entry gives the music back, saved queue and all.
  await(service_->skipTo(service_->entries()[0]));
  ASSERT_TRUE(waitFor([&] { return !service_->book() && currentId() == "f~t1" && service_->playing(); }));
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{"f~t1", "f~t2"}));
}

TEST_F(BookTest, TheSleepTimerStopsTheBookAtTheEndOfTheChapterAndAfterItsTime) {
  const auto book = makeBook("b5", {{{0, "One"}, {1.5, "Two"}}, {}}, 6);
  ASSERT_TRUE(await(service_->playBook(source_, book, {}, {.resume = false})));
  ASSERT_TRUE(waitFor([&] { return service_->playing() && service_->chapters().size() == 3; }));
  service_->sleepTimer()->sleepAtChapterEnd();
  // However late a busy machine saw the chapter end, the stop moves back to the next chapter's start and keeps
  // that as the place; it is done once the player reports that position too, in the next chapter (a position
  // reported before the move may still arrive after it, from a little before the chapter's end).
  const auto keptAtChapterStart = [&] {
    const auto kept = shelf_->find(book.id);
    return kept && near(kept->place.offset, milliseconds(1500), milliseconds(50));
  };
  ASSERT_TRUE(waitFor([&] {
    return !service_->playing() && keptAtChapterStart() && service_->chapterIndex() == 1 &&
           near(service_->positionNow(), milliseconds(1500), milliseconds(300));
  })) << service_->positionNow().count();
  EXPECT_FALSE(service_->sleepTimer()->anchor());

  // The next play goes on from there without a rewind: the position never falls back below the chapter's start,
  // and never runs further ahead of it than the time since play was asked (playing is never quicker than real time).
  const auto asked = std::chrono::steady_clock::now();
  await(service_->play());
  auto lowest = service_->positionNow();
  ASSERT_TRUE(waitFor([&] {
    lowest = std::min(lowest, service_->positionNow());
    return service_->playing() && service_->positionNow() > milliseconds(1700);
  }));
  const auto since = std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() - asked);
  EXPECT_GE(lowest, milliseconds(1200)) << lowest.count();
  EXPECT_LE(service_->positionNow(), milliseconds(1800) + since) << service_->positionNow().count();

  // A timed sleep pauses after its time of playing, never before it (a loaded machine may pause later).
  const auto sleptAt = service_->positionNow();
  service_->sleepTimer()->sleepIn(milliseconds(1200));
  ASSERT_TRUE(waitFor([&] { return !service_->playing(); }));
  EXPECT_FALSE(service_->sleepTimer()->left());
  EXPECT_GE(service_->positionNow(), sleptAt + milliseconds(700)) << service_->positionNow().count();

  // Leaving the book ends a running sleep timer.
  service_->sleepTimer()->sleepIn(std::chrono::minutes(5));
  await(service_->skipTo(QueueEntry{}));
  EXPECT_FALSE(service_->sleepTimer()->left());
}

TEST_F(ServiceTest, MusicTracksResumeWhereTheyWereLeft) {
  service_->trackPlaces = base::make<TrackPlaces>(base::Preferences::inMemory());
  service_->hooks.tracksFrom = [] { return PlayFrom::lastPlace; };
  const auto t = tones(2);
  await(service_->playContext(source_, t, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  await(service_->seek(seconds(8)));
  await(service_->next());
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t2"; }));
  ASSERT_TRUE(service_->trackPlaces->placeOf(t[0]));
  // libmpv may tell of a seek a sample short of the place asked for.
  EXPECT_GE(*service_->trackPlaces->placeOf(t[0]), seconds(8) - milliseconds(1));

  // Back to the first track: it moves to its place once ready, and only once.
  await(service_->skipTo(service_->entries()[0]));
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t1" && service_->positionNow() >= seconds(8); }));
  await(service_->seek(milliseconds(500)));
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() < seconds(2); }));
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() >= seconds(2); }));
  EXPECT_LT(service_->positionNow(), seconds(5));

  // Pausing keeps the place; with "playback.tracksFrom" at start places are kept but never used.
  await(service_->seek(seconds(12)));
  await(service_->pause());
  EXPECT_GE(*service_->trackPlaces->placeOf(t[0]), seconds(12));
  service_->hooks.tracksFrom = [] { return PlayFrom::start; };
  await(service_->skipTo(service_->entries()[1]));
  await(service_->skipTo(service_->entries()[0]));
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t1" && service_->positionNow() < seconds(2); }));
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() >= seconds(2); }));
  EXPECT_LT(service_->positionNow(), seconds(5));

  // The fade-out at quit keeps the place too.
  await(service_->seek(seconds(14)));
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() >= seconds(14); }));
  await(service_->fadeOutAndStop());
  EXPECT_GE(*service_->trackPlaces->placeOf(t[0]), seconds(14));
}

// A track with a kept place that the player plays on to, as the next entry of a gapless run, starts at that place:
// nothing of it before the place plays, and the position shown never falls back to its start.
TEST_F(ServiceTest, ATrackPlayedOnToStartsAtItsKeptPlace) {
  service_->trackPlaces = base::make<TrackPlaces>(base::Preferences::inMemory());
  service_->hooks.tracksFrom = [] { return PlayFrom::lastPlace; };
  std::vector<kz::Track> tracks;
  for (const auto& [name, seconds] : {std::pair{"short", 1.5}, std::pair{"long", 10.0}}) {
    const auto path = dir_ / (std::string(name) + ".flac");
    support::makeTone(path, 440, seconds);
    tracks.push_back(kz::Track({.id = std::string("f~") + name,
                                .title = name,
                                .duration = milliseconds(static_cast<int>(seconds * 1000)),
                                .mediaKey = path.string(),
                                .file = path.string()}));
  }
  source_->setTracks(tracks);
  const Micros place = seconds(5);
  service_->trackPlaces->keep(tracks[1], place);
  Micros lowest = Micros::max();
  auto events = service_->player().local().playbackEvents().listen([&](const player::PlaybackEvent& e) {
    if (e.currentIndex == 1 && e.processingState != player::ProcessingState::loading)
      lowest = std::min(lowest, e.updatePosition);
  });
  await(service_->playContext(source_, tracks, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~long" && service_->positionNow() > place + milliseconds(500); }));
  EXPECT_GE(lowest, place - milliseconds(100));
}

}  // namespace
}  // namespace playback
