/*
 * Checks which playback places are kept, when they are written to the preferences and how they are
 * read back. Stores work on in-memory preferences under a test clock, so the delay before a save
 * passes only when a test advances it. A listener counts the writes of the store's key, and a
 * second store on the same preferences shows what a new run would read.
 */
#include "playback/track_places.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/loop.hpp"

namespace playback {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

kz::Track trackOf(std::string id, milliseconds length) {
  return kz::Track({.id = id, .title = id, .duration = length});
}

class TrackPlacesTest : public ::testing::Test {
 protected:
  // Each call makes a new store over the same preferences; one made earlier keeps its own state.
  std::shared_ptr<TrackPlaces> places() { return base::make<TrackPlaces>(prefs_); }
  int writes() const { return writes_; }

  base::TestClock clock_;
  std::shared_ptr<base::Preferences> prefs_ = base::Preferences::inMemory();
  int writes_ = 0;
  // Declared last, since it uses the preferences and the counter: both exist before it starts and
  // outlive it.
  base::Subscription counting_ = prefs_->listen([this](const std::string& key) {
    if (key == "playback.trackPlaces") ++writes_;
  });
};

TEST_F(TrackPlacesTest, KeepsOnlyPlacesWorthComingBackTo) {
  auto store = places();
  const auto longTrack = trackOf("f~t1", minutes(40));
  store->keep(longTrack, seconds(90));
  EXPECT_EQ(store->placeOf(longTrack), seconds(90));
  // The place of 90 s kept above must go too; it is not enough to ignore the new one.
  store->keep(longTrack, milliseconds(800));  // left at the very start: forgotten
  EXPECT_EQ(store->placeOf(longTrack), std::nullopt);
  store->keep(longTrack, minutes(40) - seconds(2));  // 2 s before the end: forgotten
  EXPECT_EQ(store->placeOf(longTrack), std::nullopt);
  const auto unknown = trackOf("f~t2", milliseconds(0));
  store->keep(unknown, minutes(300));  // a track of unknown length is never near its end
  EXPECT_EQ(store->placeOf(unknown), minutes(300));
}

TEST_F(TrackPlacesTest, SavesOnceAfterABurstAndReadsBackOldestFirst) {
  auto store = places();
  // Five changes with the clock standing still. The save comes 2 s later, so 1999 ms show no write
  // and one more millisecond shows a single write for all five.
  for (int i = 0; i < 5; ++i) store->keep(trackOf("f~t" + std::to_string(i), minutes(10)), seconds(10 + i));
  clock_.advance(milliseconds(1999));
  EXPECT_EQ(writes(), 0);
  clock_.advance(milliseconds(1));
  EXPECT_EQ(writes(), 1);
  store->flush();  // nothing pending
  EXPECT_EQ(writes(), 1);
  store->keep(trackOf("f~t9", minutes(10)), seconds(3));
  store->flush();
  EXPECT_EQ(writes(), 2);

  const auto stored = base::json::parse(*prefs_->getText("playback.trackPlaces"));
  // A member is the place in milliseconds followed by a time; f~t2 was kept at 10 + 2 s, hence
  // 12000.
  EXPECT_EQ(stored["f~t2"], base::json::parse("[12000, 1767225600000]"));

  // Members out of time order are read oldest first, so trimming drops the oldest.
  base::runSync(
      prefs_->setText("playback.trackPlaces", R"({"new": [5000, 300], "old": [6000, 100], "mid": [7000, 200]})"));
  auto read = places();
  EXPECT_EQ(read->placeOf(trackOf("old", minutes(1))), seconds(6));
  // Three places were read from the text, so this fills the store exactly to its limit.
  for (int i = 0; i < static_cast<int>(kMaxTrackPlaces) - 3; ++i)
    read->keep(trackOf("x" + std::to_string(i), minutes(10)), seconds(5));
  EXPECT_EQ(read->size(), kMaxTrackPlaces);
  read->keep(trackOf("last", minutes(10)), seconds(5));  // the 2001st
  EXPECT_EQ(read->size(), kMaxTrackPlaces);
  // The second number decides the age: "old" has 100 and goes first, although "new" leads the
  // text. Asking for its place earlier did not make it newer.
  EXPECT_EQ(read->placeOf(trackOf("old", minutes(1))), std::nullopt);
  EXPECT_EQ(read->placeOf(trackOf("mid", minutes(1))), seconds(7));
}

TEST_F(TrackPlacesTest, DamagedStoreKeepsWhatCameBeforeTheDamage) {
  base::runSync(prefs_->setText("playback.trackPlaces", R"({"a": [5000, 1], "b": "soon", "c": [1, 2]})"));
  auto store = places();
  EXPECT_EQ(store->placeOf(trackOf("a", minutes(1))), seconds(5));
  // "c" is well formed but follows the damaged "b", and reading stops there.
  EXPECT_EQ(store->placeOf(trackOf("c", minutes(1))), std::nullopt);
  // Valid JSON of the wrong kind, a list instead of an object, reads as an empty store.
  base::runSync(prefs_->setText("playback.trackPlaces", "[1, 2]"));
  EXPECT_EQ(places()->size(), 0u);
}

}  // namespace
}  // namespace playback
