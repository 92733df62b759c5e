/*
 * Tests the two records kept of what was played: a log with the last time for each track, and a
 * history that lists plays with the newest first. Both keep their contents as JSON text in the
 * preferences and read it when they are built, so a restart is imitated by building a second one
 * on the same preferences. The first tests feed them directly under a test clock; the later ones
 * let a real service play files and look at what was recorded.
 */
#include "playback/play_history.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "playback/play_log.hpp"
#include "service_fixture.hpp"

namespace playback {
namespace {

constexpr std::int64_t kDayMs = 24 * 3600 * 1000;

// The optional time is the date the track itself brings along, which the log weighs against its
// own mark.
kz::Track track(const std::string& id, std::optional<std::int64_t> lastPlayedMs = std::nullopt) {
  return kz::Track({.id = id, .title = id, .lastPlayedMs = lastPlayedMs});
}

TEST(PlayLog, KeepsRecentIntegerMarksInTimeOrderAndDropsTheOldestPastTheCap) {
  base::TestClock clock;
  const auto now = clock.wallMs();
  auto preferences = base::Preferences::inMemory();
  const base::Json stored = {
      {"f~late", now - kDayMs}, {"f~early", now - 2 * kDayMs}, {"f~old", now - 61 * kDayMs}, {"f~text", "yesterday"}};
  base::runSync(preferences->setText("playback.playLog", base::json::dump(stored)));
  auto log = base::make<PlayLog>(preferences);
  // Two of the four marks survive: the one 61 days old is too old, and the one holding text is no
  // time at all.
  EXPECT_EQ(log->size(), 2u);
  EXPECT_EQ(log->lastPlayed(track("f~old")), std::nullopt);

  // Played here yesterday: a server's date of last week loses, a newer one wins.
  EXPECT_EQ(log->lastPlayed(track("f~late", now - 7 * kDayMs)), now - kDayMs);
  EXPECT_EQ(log->lastPlayed(track("f~late", now - 1000)), now - 1000);

  // The oldest mark ("f~early") goes first once the log is full.
  for (int i = 0; i < 2999; ++i) log->mark("f~n" + std::to_string(i));
  // Two marks plus 2999 make 3001, one over the cap, so exactly one has to go.
  EXPECT_EQ(log->size(), 3000u);
  EXPECT_EQ(log->lastPlayed(track("f~early")), std::nullopt);
  EXPECT_EQ(log->lastPlayed(track("f~late")), now - kDayMs);
  // Marks are not sure to be in the preferences until the flush is done, and the second log sees
  // only what is stored there.
  base::runSync(log->flush());
  EXPECT_EQ(base::make<PlayLog>(preferences)->size(), 3000u);

  base::runSync(preferences->setText("playback.playLog", "{not json"));
  EXPECT_EQ(base::make<PlayLog>(preferences)->size(), 0u);
}

class HistoryTest : public ::testing::Test {
 protected:
  // The clock is never handed to the history, yet it governs the times recorded there. Being
  // declared first, it is in place before the history is built.
  base::TestClock clock_;
  std::shared_ptr<base::Preferences> preferences_ = base::Preferences::inMemory();
  std::shared_ptr<support::FakeSource> library_ = base::make<support::FakeSource>();
  std::shared_ptr<PlayHistory> history_ = base::make<PlayHistory>(preferences_);

  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& play : history_->plays()) out.push_back(play.track->id);
    return out;
  }
};

TEST_F(HistoryTest, ARepeatWithNothingBetweenMovesThePlayToTheFrontOnce) {
  history_->add(track("f~a"), *library_);
  // The step in time shows that the repeat takes over the later time instead of leaving the first
  // one standing.
  clock_.advance(std::chrono::seconds(5));
  history_->add(track("f~a"), *library_);
  EXPECT_EQ(ids(), (std::vector<std::string>{"f~a"}));
  EXPECT_EQ(history_->plays()[0].atMs, clock_.wallMs());
  EXPECT_EQ(history_->plays()[0].source, "local");
  history_->add(track("f~b"), *library_);
  history_->add(track("f~a"), *library_);
  EXPECT_EQ(ids(), (std::vector<std::string>{"f~a", "f~b", "f~a"}));

  // Without a tag, or with a tag no source carries, nothing is recorded.
  history_->add(track("plain"), *library_);
  history_->add(track("s2~x"), *library_);
  EXPECT_EQ(history_->plays().size(), 3u);
}

TEST_F(HistoryTest, HoldsFiveHundredPlaysAndSurvivesARestartAndUndo) {
  for (int i = 0; i < 501; ++i) {
    history_->add(track("f~t" + std::to_string(i)), *library_);
    // Gives each play a time of its own, which the restore below needs to put them back in order.
    clock_.advance(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(history_->plays().size(), 500u);
  // Of 501 plays the first, "f~t0", has fallen off the end.
  EXPECT_EQ(history_->plays().back().track->id, "f~t1");
  // Adding does not write at once. The text appears only after the clock has moved on and the loop
  // has run.
  EXPECT_FALSE(preferences_->getText("playback.history"));
  clock_.advance(std::chrono::seconds(3));
  ASSERT_TRUE(base::runUntil([&] { return preferences_->getText("playback.history").has_value(); }));
  const auto again = base::make<PlayHistory>(preferences_);
  EXPECT_EQ(again->plays(), history_->plays());

  const auto all = history_->clear();
  EXPECT_TRUE(history_->plays().empty());
  // Handed back in the wrong order on purpose: restore has to sort by time, not trust the order it
  // is given.
  std::vector<Play> shuffled(all.rbegin(), all.rend());
  history_->restore(shuffled);
  EXPECT_EQ(history_->plays(), all);
  history_->restore({all[3]});
  EXPECT_EQ(history_->plays().size(), 500u);
}

TEST_F(HistoryTest, StoredTextIsReadAsFarAsItIsSound) {
  const base::Json good = {{"track", track("f~a").toJson()}, {"at", 2000}, {"source", "local"}};
  const base::Json newer = {{"track", track("f~b").toJson()}, {"at", 3000}, {"source", "local"}};
  const base::Json noSource = {{"track", track("f~c").toJson()}, {"at", 4000}};
  // Stored oldest first and with an entry that lacks its source: that entry is left out and the
  // others come back newest first.
  base::runSync(preferences_->setText("playback.history", base::json::dump(base::Json{good, noSource, newer})));
  history_ = base::make<PlayHistory>(preferences_);
  EXPECT_EQ(ids(), (std::vector<std::string>{"f~b", "f~a"}));

  // A stray element ends the reading: what came before stays as it was stored.
  base::runSync(preferences_->setText("playback.history", base::json::dump(base::Json{good, newer, 7, good})));
  EXPECT_EQ(base::make<PlayHistory>(preferences_)->plays().size(), 2u);
  // Valid JSON of the wrong shape, an object where a list belongs, reads as an empty history.
  base::runSync(preferences_->setText("playback.history", "{}"));
  EXPECT_TRUE(base::make<PlayHistory>(preferences_)->plays().empty());
}

TEST_F(HistoryTest, PlaysOfATagThatNowNamesAnotherSourceAreLeftOut) {
  history_->add(track("f~a"), *library_);
  // Same tag as the library but another source id. A play remembers the id it was recorded under,
  // so the tag alone does not make it match.
  const auto elsewhere = base::make<support::FakeSource>(std::vector<kz::Track>{}, "local-elsewhere");
  EXPECT_EQ(history_->playsFor(library_.get()).size(), 1u);
  EXPECT_TRUE(history_->playsFor(elsewhere.get()).empty());
  EXPECT_TRUE(history_->playsFor(nullptr).empty());
}

TEST_F(ServiceTest, PlaysAreRecordedAndMarkedOncePerTrackButNeverForBooks) {
  const auto t = tones(3, 2);
  auto preferences = base::Preferences::inMemory();
  auto history = base::make<PlayHistory>(preferences);
  // Following starts before playback, or the first track could be missed. The book hook below must
  // be in place early for the same reason.
  history->follow(service_);
  service_->hooks.isBook = [](const kz::Track& track) { return track->id == "f~t3"; };
  await(service_->playContext(source_, t, "Album", {}, {}));
  // Reaching the third track means the first two have played. The third is the one the hook calls
  // a book, so it must appear in neither record.
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t3" && service_->playing(); }));
  await(service_->pause());
  std::vector<std::string> played;
  for (const auto& play : history->plays()) played.push_back(play.track->id);
  EXPECT_EQ(played, (std::vector<std::string>{"f~t2", "f~t1"}));
  EXPECT_TRUE(service_->playLog()->lastPlayed(t[0]));
  EXPECT_TRUE(service_->playLog()->lastPlayed(t[1]));
  EXPECT_FALSE(service_->playLog()->lastPlayed(t[2]));
}

// Guards the rule that a repeat is folded into the play before it: once the history is cleared
// there is no such play, so the same track must make a new entry.
TEST_F(ServiceTest, AClearedPlayIsRecordedAgainWhenItsTrackIsReplayed) {
  const auto t = tones(1, 20);
  auto history = base::make<PlayHistory>(base::Preferences::inMemory());
  history->follow(service_);
  await(service_->playContext(source_, t, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return history->plays().size() == 1; }));
  await(service_->pause());
  ASSERT_EQ(history->clear().size(), 1u);
  // The same track again, with nothing played in between since the history was cleared.
  await(service_->playContext(source_, t, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return history->plays().size() == 1; }));
  EXPECT_EQ(history->plays().front().track->id, "f~t1");
}

// Entries libmpv cannot open are tried and passed over; they never played, so neither the history nor the play log
// that puts recent tracks last may count them.
TEST_F(ServiceTest, EntriesThatNeverOpenAreNoPlays) {
  const auto t = tones(2, 2);
  std::vector<kz::Track> queue{t[0]};
  // An empty file and a text file under an audio name, as a folder may hold.
  for (const auto& [name, body] : {std::pair{"empty.mp3", ""}, std::pair{"notes.flac", "shopping list\n"}}) {
    const auto path = dir_ / name;
    std::ofstream(path) << body;
    // The id carries the same tag as the good tracks, so these entries are not left out for their
    // tag; only the failure to open can keep them from being recorded.
    queue.push_back(kz::Track({.id = std::string("f~") + name, .mediaKey = path.string(), .file = path.string()}));
  }
  queue.push_back(t[1]);
  auto history = base::make<PlayHistory>(base::Preferences::inMemory());
  history->follow(service_);
  await(service_->playContext(source_, queue, "Album", {}, {}));
  // The second play can only come from the last entry, so by now both bad files have been tried
  // and passed.
  ASSERT_TRUE(waitFor([&] { return history->plays().size() == 2; }));
  std::vector<std::string> played;
  for (const auto& play : history->plays()) played.push_back(play.track->id);
  EXPECT_EQ(played, (std::vector<std::string>{"f~t2", "f~t1"}));
  EXPECT_FALSE(service_->playLog()->lastPlayed(queue[1]));
  EXPECT_FALSE(service_->playLog()->lastPlayed(queue[2]));
  EXPECT_TRUE(service_->playLog()->lastPlayed(t[1]));
}

}  // namespace
}  // namespace playback
