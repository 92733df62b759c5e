// The queue card over a real player that plays into no device: its rows follow the queue, and a drag, a double
// click, a removal and clearing reach the player; cleared history comes back on undo; while a book plays the card
// opens on the bookshelf and flips to the parked music queue.
#include <gtest/gtest.h>

#include "books/bookshelf.hpp"
#include "playback/play_history.hpp"
#include "playback/service_fixture.hpp"
#include "state/app_settings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/album/album_fixture.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/queue/pin_button.hpp"
#include "ui/queue/queue_card.hpp"
#include "ui/queue/queue_texts.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/focus.hpp"
#include "view/gestures.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/sight.hpp"
#include "view/stage.hpp"
#include "view/testing/tester.hpp"

namespace ui::queue {
namespace {

using namespace std::chrono_literals;
using view::By;

// The arguments after the choice say whether the history face is up, whether a book plays and
// whether the shelf holds a book. The choice is an in-out argument: the calls below run on one
// object, so their order is part of the test.
TEST(QueueRules, TheShelfIsTheDefaultFaceWhileABookPlaysAndAFlipHoldsUntilThatChanges) {
  // The shelf field starts without a value, which means no flip was made and the default for the
  // moment applies.
  FaceChoice choice;
  EXPECT_FALSE(showsShelf(choice, false, false, true));
  // A book starts: the shelf shows; the user flips to the queue, which holds while the book plays.
  EXPECT_TRUE(showsShelf(choice, false, true, true));
  choice.shelf = false;
  EXPECT_FALSE(showsShelf(choice, false, true, true));
  // The history always wins, and the book stopping forgets the flip.
  EXPECT_FALSE(showsShelf(choice, true, true, true));
  choice.shelf = true;
  // This call itself drops the flip. The field is read after it, so the order of these two checks
  // can't be swapped.
  EXPECT_FALSE(showsShelf(choice, false, false, true));
  EXPECT_FALSE(choice.shelf.has_value());
  // An empty shelf forgets a flip to it as well.
  choice.shelf = true;
  // No book played at the call before either, so the empty shelf is the only thing that changed
  // and must be what clears the flip.
  EXPECT_FALSE(showsShelf(choice, false, false, false));
  EXPECT_FALSE(choice.shelf.has_value());
}

TEST(QueueRules, TheFooterCountsEachTrackOfTheContextOnce) {
  const auto track = [](std::string id, int seconds) {
    return kz::Track({.id = std::move(id), .duration = std::chrono::seconds(seconds)});
  };
  // Each entry tries one rule: "a" stands twice in the same context, "c" was added by hand and has
  // no context name, and "d" comes from another context.
  const std::vector<playback::QueueEntry> entries{{.id = 1, .track = track("a", 600), .from = "Album"},
                                                  {.id = 2, .track = track("b", 1500), .from = "Album"},
                                                  {.id = 3, .track = track("a", 600), .from = "Album"},
                                                  {.id = 4, .track = track("c", 60), .isExplicit = true},
                                                  {.id = 5, .track = track("d", 60), .from = "Other"}};
  const auto album = fromContext(entries, "Album");
  // The ids 1, 2 and 3 match the name, and the second "a" is dropped as a repeat, which leaves
  // two.
  ASSERT_EQ(album.size(), 2u);
  // Counted once each, 600 s and 1500 s make 2100 s, or 35 minutes. With the repeated "a" it would
  // read 45.
  EXPECT_EQ(playingFromDetail(album), "2 tracks \u00B7 35min");
  // Entries added one by one belong to the unnamed context.
  EXPECT_EQ(playingFromDetail(fromContext(entries, "")), "1 track \u00B7 1min");
  // With no tracks there is no text at all, rather than a line that counts zero.
  EXPECT_FALSE(playingFromDetail({}));
}

TEST(PinButtonTips, SayWhatAClickDoesAndWhyItCannot) {
  // Being pinned is looked at before the room is: this button can't pin, yet it offers to unpin,
  // so a pinned panel can be released in a narrow window too.
  EXPECT_EQ((PinButton{.panel = "queue", .pinned = true, .canPin = false}.tip()), "Unpin queue");
  EXPECT_EQ((PinButton{.panel = "queue", .pinned = false, .canPin = false}.tip()), "Widen the window to pin the queue");
  EXPECT_EQ((PinButton{.panel = "lyrics", .pinned = false, .canPin = true}.tip()), "Pin lyrics open");
  // Blocked, a click does nothing; with room it asks for the other state.
  std::vector<bool> asked;
  // The callback holds a reference to the list above, so the list is declared before the tester
  // and outlives it.
  view::Tester t(
      view::Overlay{.child = view::Box{.align = view::Alignment::center(),
                                       .child = PinButton{.panel = "queue",
                                                          .canPin = false,
                                                          .onToggle = [&](bool pin) { asked.push_back(pin); }}}},
      {.size = {200, 120}});
  // The button's tip is its label too, so finding it by that text checks the wording as well as
  // the click.
  t.tap(By::label("Widen the window to pin the queue"));
  EXPECT_TRUE(asked.empty());
  t.setRoot(view::Overlay{
      .child = PinButton{.panel = "queue", .pinned = true, .onToggle = [&](bool pin) { asked.push_back(pin); }}});
  t.tap(By::label("Unpin queue"));
  // The callback is handed the state wanted next, not the present one: a click on a pinned button
  // sends false.
  EXPECT_EQ(asked, std::vector<bool>{false});
  // The keyboard reaches it as well.
  EXPECT_EQ(t.tabCycle(), std::vector<std::string>{"Unpin queue"});
  t.key("Return");
  // The key adds a second false, not a true: the pinned state is a field handed to the button, and
  // nothing here changes it after the first request.
  EXPECT_EQ(asked, (std::vector<bool>{false, false}));
}

TEST(PinButtonTips, APanelPinnedByChoiceSaysItComesBackWhenThereIsRoom) {
  album::AlbumMusic music;
  // The setting is stored before the tester is built, so the button finds it from its first frame
  // on.
  base::runSync(music.music_.settings->setQueuePinned(true));
  view::Tester t(
      view::ProvideService<state::AppSettings>{
          .service = music.music_.settings,
          .child = view::Overlay{.child = view::Box{.align = view::Alignment::center(),
                                                    .child = PinButton{.panel = "lyrics", .canPin = false}}}},
      {.size = {420, 200}});
  t.hover(By::label("Widen the window to pin the lyrics"));
  // The sentence belongs to the hover tip, so the tester's clock is moved on for the tip to open
  // before its text is looked for.
  t.advance(800ms);
  EXPECT_TRUE(t.exists(By::text("It pins again by itself when there is room."))) << ::testing::PrintToString(t.texts());
}

// Joins the player fixture, which brings the service and its source, with a music library fixture.
// The card under test reads both through the providers that card() wraps around it.
class QueueCardTest : public playback::ServiceTest {
 protected:
  // Builds the tree from the inside out, so the last wrapper is the outermost. The shelf and the
  // history are provided only when there is one. history_ is read here, once, so a test that wants
  // a history has to set it before this call.
  view::View card(QueueCard in, std::shared_ptr<books::Bookshelf> shelf = nullptr) {
    view::View child =
        view::Box{.padding = view::Insets::all(8), .fill = theme::builtInTheme().colors.window, .child = in};
    child = view::Overlay{.child = fx::UprightToasts{.child = child}};
    if (shelf) child = view::ProvideService<books::Bookshelf>{.service = shelf, .child = child};
    if (history_) child = view::ProvideService<playback::PlayHistory>{.service = history_, .child = child};
    child = music_.provided(child);
    return view::ProvideService<playback::PlayerService>{.service = service_, .child = child};
  }

  bool shows(view::Tester& t, const std::function<bool()>& done) { return music_.shows(t, done); }

  // Reads the order from the player and not from the card, so a test that compares it proves that
  // an edit went through and not just that a row moved on screen.
  std::vector<std::string> upcomingTitles() const {
    std::vector<std::string> out;
    for (const auto& entry : service_->upcoming()) out.push_back(entry.track->title);
    return out;
  }

  album::AlbumMusic music_;
  // Stays null unless a test fills it, and the card is then built without a history provider.
  std::shared_ptr<playback::PlayHistory> history_;
};

/// A source that answers any radio with the tracks given.
class RadioSource : public support::FakeSource {
 public:
  using FakeSource::FakeSource;
  // The seed, the filter and the count are ignored: the answer is the full track list, whatever
  // was asked for.
  base::Task<kz::TrackList> radioTracks(kz::RadioSeed, kz::LibraryFilter, int) override {
    co_return kz::TrackList(all());
  }
};

TEST_F(QueueCardTest, TheNoteUnderTheQueueTellsARadioFromRandomEndlessPlay) {
  auto t = tones(12, 20);
  // copyWith returns a changed copy, so the result is assigned back through the loop's reference;
  // otherwise the list would keep its old tracks.
  for (auto& track : t) track = track.copyWith([](kz::TrackData& d) { d.library = {.id = "l1", .name = "Music"}; });
  auto library = base::make<RadioSource>(t);
  ASSERT_TRUE(playback::await(service_->playRadio(library, kz::RadioSeed::track(t[0]), t[0])));
  // Endless play is on here and again after the second start, so this flag alone can't pick the
  // note: the text has to depend on what kind of play was started.
  ASSERT_TRUE(service_->endless());
  EXPECT_EQ(queueNote(*service_), "Radio: another track like its seed is added as each one plays.");
  playback::await(service_->playEverything(library, {}));
  ASSERT_TRUE(service_->endless());
  EXPECT_EQ(queueNote(*service_), "Endless: another random track is added as each one plays.");
}

// Once the context that played is taken out of the queue (its server removed), the footer does not fall back on a
// context played before it: only queued tracks added one by one are left.
TEST_F(QueueCardTest, TheFooterNamesNoContextPlayedBeforeOneThatLeftTheQueue) {
  // One track for each part: the first for the older context, the second for the one that gets
  // removed, and the third is queued by hand.
  auto t = tones(3, 20);
  playback::await(service_->playContext(source_, {t[0]}, "Road trip", {}, {}));
  playback::await(service_->playContext(source_, {t[1]}, "Remote Shores", {}, {}));
  playback::await(service_->addToQueue(source_, {t[2]}, {}));
  playback::await(service_->pause());
  view::Tester tester(card({}), {.size = {416, 900}});
  ASSERT_TRUE(shows(tester, [&] { return tester.exists(By::text("Remote Shores")); }))
      << ::testing::PrintToString(tester.texts());

  // Takes out the track that is playing, named by its kind and id, and with it the one entry of
  // "Remote Shores".
  playback::await(service_->removeTurnedOff({{kz::ItemKind::track, t[1]->id}}));
  // Three tracks went in and one was removed, so two are left: the hand-queued one, now playing,
  // and the one from "Road trip". That older entry is what a footer could wrongly fall back on.
  // The wait covers the card as well as the player's queue.
  ASSERT_TRUE(shows(tester, [&] {
    return tester.exists(By::label("Now playing: Tone 3")) && !tester.exists(By::text("Remote Shores")) &&
           queuedIds().size() == 2;
  })) << ::testing::PrintToString(tester.texts());
  EXPECT_FALSE(tester.exists(By::text("Road trip")));
  // With no context to name, the heading goes too, not just the name under it.
  EXPECT_FALSE(tester.exists(By::text("PLAYING FROM")));
}

TEST_F(QueueCardTest, RowsFollowTheQueueAndEditsReachThePlayer) {
  playback::await(service_->playContext(source_, tones(27), "Tone Album", {}, {}));
  playback::await(service_->pause());
  std::vector<QueueView> faces;
  view::Tester t(card({.onView = [&](QueueView face) { faces.push_back(face); }}), {.size = {416, 900}});
  // One of the 27 tracks plays and 26 are upcoming. A single hidden one means that the card lists
  // 25 at first.
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("+1 more")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::label("Now playing: Tone 1")));
  EXPECT_TRUE(t.exists(By::text("PLAYING FROM")));
  EXPECT_TRUE(t.exists(By::text("Tone Album")));
  // The total takes in the playing track and the hidden row: 27 tracks of 20 s are 540 s, or 9
  // minutes.
  EXPECT_TRUE(t.exists(By::text("27 tracks \u00B7 9min")));
  t.settle();
  t.savePng("queue-card.png");

  // Five more show at a tap, and then none is hidden.
  t.tap(By::key("queue.more"));
  ASSERT_TRUE(shows(t, [&] { return !t.exists(By::key("queue.more")); }));

  // Dragging the third upcoming row to the top makes it the next to play.
  t.drag(By::text("Tone 4"), {0, -104});
  ASSERT_TRUE(shows(t, [&] { return upcomingTitles().front() == "Tone 4"; }))
      << ::testing::PrintToString(upcomingTitles());
  EXPECT_EQ(service_->nextEntry()->track->title, "Tone 4");
  // The row's place is waited for on its own, because the player's new order, checked above, says
  // nothing about where the card draws it.
  ASSERT_TRUE(shows(t, [&] { return t.rectOf(By::text("Tone 4")).y < t.rectOf(By::text("Tone 2")).y; }));

  // Single clicks on two rows do nothing; two quick clicks on one skip to it.
  t.tap(By::text("Tone 6"));
  t.tap(By::text("Tone 7"));
  // Lets the double-click time run out, so the next click on this row starts a new pair. Without
  // it, that click would join the one before and skip too early.
  t.advance(view::kDoubleTap);
  t.tap(By::text("Tone 7"));
  t.pump();
  // Three single clicks have gone by and the first track still plays; only the quick fourth one
  // skips.
  EXPECT_EQ(currentId(), "f~t1");
  t.tap(By::text("Tone 7"));
  ASSERT_TRUE(shows(t, [&] { return currentId() == "f~t7"; }));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Now playing: Tone 7")); }));

  // A row's cross removes its entry only.
  const auto queued = service_->upcoming();
  // The entry is looked up for its id, since the rows are keyed by entry id and not by title or
  // track. The key then limits the search for the cross to this one row.
  const auto nine =
      std::find_if(queued.begin(), queued.end(), [](const auto& e) { return e.track->title == "Tone 9"; });
  ASSERT_NE(nine, queued.end());
  const auto before = service_->upcoming().size();
  t.hover(By::text("Tone 9"));
  t.tap(By::label("Remove Tone 9").within(By::key(std::to_string(nine->id))));
  ASSERT_TRUE(shows(t, [&] { return service_->upcoming().size() == before - 1; }));
  const auto titles = upcomingTitles();
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Tone 9"), 0);

  // The history button asks for the other face; clearing leaves the playing entry alone.
  t.tap(By::key("queue.history"));
  EXPECT_EQ(faces, std::vector<QueueView>{QueueView::history});
  // The queue's own button is still there: the callback only records the face asked for, and the
  // card keeps showing the one it was given.
  t.tap(By::key("queue.clear"));
  ASSERT_TRUE(shows(t, [&] { return service_->upcoming().empty(); }));
  EXPECT_EQ(currentId(), "f~t7");
  ASSERT_TRUE(shows(t, [&] { return !t.exists(By::text("Tone 10")); }));
  // The row of the playing track is still on the card, so it isn't told that nothing is next. The
  // embedded card further down, which has no such row, does say it.
  EXPECT_FALSE(t.exists(By::text("Nothing up next")));
}

TEST_F(QueueCardTest, KeysMoveRemoveAndPlayTheFocusedRow) {
  playback::await(service_->playContext(source_, tones(4), "Keys", {}, {}));
  playback::await(service_->pause());
  view::Tester t(card({}), {.size = {416, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Tone 4")); }));
  // The click is there to put the focus on the row, which the keys that follow act on. A single
  // click doesn't play it.
  t.tap(By::text("Tone 3"));
  EXPECT_TRUE(t.key("Up", {.alt = true}));
  ASSERT_TRUE(shows(t, [&] { return upcomingTitles() == std::vector<std::string>{"Tone 3", "Tone 2", "Tone 4"}; }))
      << ::testing::PrintToString(upcomingTitles());
  // Keeps the next click from pairing with the last one into a double click, which would play a
  // row.
  t.advance(400ms);
  t.tap(By::text("Tone 4"));
  EXPECT_TRUE(t.key("Delete"));
  ASSERT_TRUE(shows(t, [&] { return upcomingTitles() == std::vector<std::string>{"Tone 3", "Tone 2"}; }))
      << ::testing::PrintToString(upcomingTitles());
  t.advance(400ms);
  t.tap(By::text("Tone 2"));
  EXPECT_TRUE(t.key("Return"));
  // Tone 3 stands before Tone 2 by now, so Return jumps to the focused row and doesn't just play
  // the next entry.
  ASSERT_TRUE(shows(t, [&] { return currentId() == "f~t2"; }));
}

// How visible the cross of a row is: it shows with the row's lit look.
double crossOpacity(view::Tester& t, const std::string& title) {
  // Climbs from the cross to the nearest fading view around it and gives the opacity set on that
  // view. The -1 for a cross without one matches neither the 0 nor the 1 the tests compare with,
  // so a changed layout fails instead of passing as hidden.
  for (view::Element* e = &t.one(By::label("Remove " + title)); e; e = e->parent())
    if (const auto* faded = e->view().as<view::AnimatedOpacity>()) return faded->opacity;
  return -1;
}

TEST_F(QueueCardTest, ARowClickedOrGivenAMenuIsLitOnlyWhileThePointerIsOnIt) {
  playback::await(service_->playContext(source_, tones(5), "Rows", {}, {}));
  playback::await(service_->pause());
  view::Tester t(card({}), {.size = {416, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Tone 5")); }));
  t.tap(By::text("Tone 2"));
  // Parts the click from the menu click that follows, so the two are taken as separate gestures.
  t.advance(400ms);
  t.secondaryTap(By::text("Tone 3"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Remove from queue")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.key("Escape"));
  ASSERT_TRUE(shows(t, [&] { return !t.exists(By::text("Remove from queue")); }));
  // The pointer goes to a third row, so neither the clicked row nor the one whose menu closed has
  // it any more. A cross still showing on either would be left over from the click or the menu.
  t.hover(By::text("Tone 5"));
  t.settle();
  EXPECT_EQ(crossOpacity(t, "Tone 5"), 1);
  EXPECT_EQ(crossOpacity(t, "Tone 3"), 0) << "the row whose menu closed";
  EXPECT_EQ(crossOpacity(t, "Tone 2"), 0) << "the row clicked before";

  EXPECT_TRUE(t.key("Home"));
  t.settle();
  EXPECT_EQ(crossOpacity(t, "Tone 2"), 1) << "a focus moved by the keyboard lights its row";
}

TEST_F(QueueCardTest, HomeEndAndThePageKeysMoveTheFocusAmongTheRowsShown) {
  // One track plays, which leaves one more upcoming than the card lists at first, so there is a
  // hidden row that End must not reach.
  playback::await(service_->playContext(source_, tones(static_cast<int>(kFirstShown) + 2, 1), "Long", {}, {}));
  playback::await(service_->pause());
  view::Tester t(card({}), {.size = {416, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Tone 2")); }));
  // Places count from 0 among the upcoming rows. Tone 1 plays, so place 0 is Tone 2 and place n is
  // Tone n + 2.
  const int last = static_cast<int>(kFirstShown) - 1;
  // This is the last row listed, but it lies too far down to be there yet. The keys have to bring
  // it into view, not just move to a row already present.
  ASSERT_FALSE(t.exists(By::label("Tone " + std::to_string(last + 2))));
  // The focused upcoming row's place, when it shows whole.
  const auto focused = [&] {
    // Gives the place of the focused row: "Tone 4" is cut to 4 and becomes place 2. It gives -1
    // when nothing is focused, when the focus is on something else, such as the playing row, whose
    // label begins differently, or when the row isn't wholly on screen. So a key that moves the
    // focus without scrolling fails too.
    const auto* node = t.focusedSemantics();
    view::Element* element = t.stage().focused() ? t.stage().focused()->element() : nullptr;
    if (!node || !node->label.starts_with("Tone ") || !view::sightAbove(*element).onScreen(*element)) return -1;
    return std::stoi(node->label.substr(5)) - 2;
  };
  while (focused() != 0) ASSERT_TRUE(t.key("Tab"));
  t.key("Page_Down");
  t.settle();
  // The length of a page is measured here and not written down, so the table below holds for other
  // row heights.
  const int page = focused();
  ASSERT_GT(page, 1);
  // Keeps two pages short of the end, so the second Page_Down below is a full step and isn't cut
  // off. With 25 rows listed, last is 24 and a page has to be 2 to 11 rows.
  ASSERT_LT(page, last / 2);
  // The rows shown are the list: End stops at the last of them, before the row that shows more.
  for (const auto& [key, to] : std::initializer_list<std::pair<std::string, int>>{
           {"Page_Down", 2 * page},
           {"Page_Up", page},
           {"End", last},
           {"Page_Down", last},
           {"Page_Up", last - page},
           {"Home", 0},
           {"Page_Up", 0},
       }) {
    // Each step starts where the one before it ended, so the table's order matters, and after one
    // failure the later steps may fail as well. The trace names the step.
    SCOPED_TRACE(key + " to " + std::to_string(to));
    EXPECT_TRUE(t.key(key));
    // Scrolling has to come to rest first, or a row still partly hidden would be read as -1.
    t.settle();
    EXPECT_EQ(focused(), to);
  }
  ASSERT_TRUE(t.key("End"));
  t.settle();
  t.savePng("queue-end-key.png");
  // The row the keys reached is the one Enter plays.
  ASSERT_TRUE(t.key("Return"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Now playing: Tone " + std::to_string(last + 2))); }));
}

TEST_F(QueueCardTest, TabReachesEachRowByItsTrackWhichOffersItsRemovalAndMoves) {
  playback::await(service_->playContext(source_, tones(3), "Keys", {}, {}));
  playback::await(service_->pause());
  view::Tester t(card({}), {.size = {416, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Tone 3")); }));
  // Each row is one stop heard by its track; the cross is the pointer's, named by its track for a reader.
  EXPECT_EQ(t.tabCycle(), (std::vector<std::string>{"Clear queue", "Now playing: Tone 1", "Tone 2", "Tone 3"}));
  EXPECT_TRUE(t.exists(By::label("Remove Tone 3")));
  struct Row {
    std::string title;
    std::vector<std::string> actions;
  };
  // The moves offered depend on the place: the first upcoming row can't go up and the last can't
  // go down, so with two rows each offers just one.
  for (const auto& [title, actions] : {Row{"Tone 2", {"Remove", "Move down"}}, Row{"Tone 3", {"Remove", "Move up"}}}) {
    SCOPED_TRACE(title);
    EXPECT_EQ(t.actionNames(By::label(title)), actions);
  }
  // A reader on the focused row removes its entry with the row's own action.
  while (!t.focusedSemantics() || t.focusedSemantics()->label != "Tone 3") ASSERT_TRUE(t.key("Tab"));
  EXPECT_EQ(t.focusedSemantics()->role, view::Role::listItem);
  t.act(By::label("Tone 3"), "Remove");
  ASSERT_TRUE(shows(t, [&] { return upcomingTitles() == std::vector<std::string>{"Tone 2"}; }))
      << ::testing::PrintToString(upcomingTitles());
}

TEST_F(QueueCardTest, EmbeddedWithoutTheNowPlayingRowItSaysNothingIsUpNext) {
  // The card is built over an empty queue and stays up while the music starts, so the second
  // message also shows that it follows the player.
  view::Tester t(card({.nowPlayingRow = false, .compact = true}), {.size = {360, 400}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Queue is empty")); }));
  playback::await(service_->playContext(source_, tones(1), "One", {}, {}));
  playback::await(service_->pause());
  // The only track is the one playing. Nothing is upcoming, and the queue is no longer empty, so
  // the message changes.
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Nothing up next")); })) << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::key("queue.clear")));
}

TEST_F(QueueCardTest, AnEmptyQueuePromisesAShuffleOnlyWhileTheLibraryHoldsATrack) {
  // A folder without tracks: the library has a source, yet nothing that a shuffle could play.
  music_.music_.addFolder("empty", {});
  view::Tester t(card({}), {.size = {420, 600}});
  ASSERT_TRUE(shows(t, [&] {
    return t.exists(By::text("Add music in Settings \u203A Sources, then play something."));
  })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Queue is empty")));
  EXPECT_FALSE(t.exists(By::textContaining("shuffle of everything")));

  // Music arrives: the promise comes back.
  music_.addAlbum("found", {{{"title", "First Song"}, {"album", "Found"}, {"artist", "Ada"}}});
  ASSERT_TRUE(shows(t, [&] {
    return t.exists(By::text("Play something, or press Play for a shuffle of everything."));
  })) << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::textContaining("Settings \u203A Sources")));
}

TEST_F(QueueCardTest, ClearedHistoryComesBackOnUndo) {
  const auto album = music_.addAlbum("played", {{{"title", "First Song"}, {"album", "Played"}, {"artist", "Ada"}},
                                                {{"title", "Second Song"}, {"album", "Played"}, {"artist", "Ada"}}});
  auto library = music_.music_.appState->library();
  // Set before card() is called further down, which provides the history only if it exists by
  // then.
  history_ = base::make<playback::PlayHistory>(music_.music_.preferences());
  for (const auto& track : base::runSync(library->tracksForAlbum(album->id))) history_->add(track, *library);
  ASSERT_EQ(history_->plays().size(), 2u);
  playback::await(service_->playContext(source_, tones(1), "One", {}, {}));
  playback::await(service_->pause());

  view::Tester t(card({.view = QueueView::history, .onView = [](QueueView) {}}), {.size = {416, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("First Song")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("History")));
  t.tap(By::key("queue.clearHistory"));
  // The history is emptied at the click itself, without waiting for the toast to go. Undo
  // therefore has to put both plays back, not just call off a clearing still to come.
  EXPECT_TRUE(history_->plays().empty());
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("History cleared")); }));
  t.tap(By::text("Undo"));
  EXPECT_EQ(history_->plays().size(), 2u);
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Second Song")); }));
}

TEST_F(QueueCardTest, WhileABookPlaysTheCardOpensOnTheShelfAndFlipsToTheParkedQueue) {
  // A library to show the shelf of.
  music_.addAlbum("music", {{{"title", "Song"}, {"album", "Music"}, {"artist", "Ada"}}});
  auto shelf = base::make<books::Bookshelf>(music_.music_.preferences());
  // The album is started before the book, so there is a music queue to park when the book takes
  // over.
  playback::await(service_->playContext(source_, tones(3), "Tone Album", {}, {}));
  playback::await(service_->pause());
  view::Tester t(card({.onView = [](QueueView) {}}, shelf), {.size = {416, 800}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Tone Album")); }));
  // The shelf is provided but empty and no book plays, so the card keeps to the queue.
  EXPECT_FALSE(t.exists(By::text("Bookshelf")));

  auto files = tones(3);
  // The book is made of two of the three 20 s tones, so a chapter that has just started stands at
  // 0:00 of 0:20.
  books::Book book{.id = "f~book", .title = "The Long Book", .author = "Ada", .files = {files[1], files[2]}};
  shelf->add(*source_, book);
  ASSERT_TRUE(playback::await(service_->playBook(source_, book, {}, {})));
  playback::await(service_->pause());
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Bookshelf")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("The Long Book")));
  // Its files are its chapters; the one playing shows where the position stands.
  EXPECT_TRUE(t.exists(By::text("0:00 / 0:20")));
  // Clearing belongs to the queue's face, so its button is gone while the shelf shows.
  EXPECT_FALSE(t.exists(By::key("queue.clear")));
  t.settle();
  t.savePng("queue-card-shelf.png");

  // The flip shows the music queue parked aside, which still holds the album.
  t.tap(By::key("queue.face"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Now playing: Tone 1")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Tone 2")));
  t.tap(By::key("queue.face"));
  // The same button flips back. The book is still the one loaded, so the shelf returns with it.
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("The Long Book")); }));
}

}  // namespace
}  // namespace ui::queue
