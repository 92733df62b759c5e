/*
 * Checks the marks of turned-off tracks, albums and artists: how they are stored for each source,
 * which tracks they keep from playing, and how they follow a moved artist or changes from a sync.
 * The fixture connects two sources under short tags and records what the object reports, as a
 * count of notices and as the batches handed to onTurnedOff. Inside the program an id carries its
 * source's tag, as in s~t1; in the store it is raw, under a key made from the source's own id. The
 * tests therefore compare both forms, reading the store directly.
 */
#include "state/turned_off.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/loop.hpp"

namespace state {
namespace {

using kz::ItemKind;

// The title falls back to the id, which is why stored names below read s~t1, tag included.
kz::Track track(const std::string& id, kz::TrackData data = {}) {
  data.id = id;
  if (data.title.empty()) data.title = id;
  return kz::Track(std::move(data));
}

// With a library the artist's name matches only there; without one it matches in any library.
OffItem artist(const std::string& id, const std::string& name, std::optional<std::string> library = std::nullopt) {
  return OffItem{.kind = ItemKind::artist, .id = id, .name = name, .library = std::move(library)};
}

class TurnedOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Connected before the listener is added, so notified_ starts at 0 whether or not connecting
    // gives a notice.
    off_->useSources({{"s", "subsonic:a"}, {"f", "folders"}});
    changed_ = off_->listen([this] { ++notified_; });
    off_->onTurnedOff = [this](playback::TurnedOffItems items) { removed_.push_back(std::move(items)); };
  }

  // Reads the list straight from the store, past the object under test. A source with nothing
  // stored gives a default Json.
  base::Json stored(const std::string& sourceId) {
    const auto key = turnedOffKey(sourceId);
    base::runUntil([&] { return true; });
    auto text = store_->getText(key);
    return text ? base::json::parse(*text) : base::Json();
  }

  // The order of these members matters: off_ is built from store_, and since members are destroyed
  // in reverse, the subscription goes before the object it listens to.
  std::shared_ptr<base::Preferences> store_ = base::Preferences::inMemory();
  std::shared_ptr<TurnedOff> off_ = base::make<TurnedOff>(store_);
  base::Subscription changed_;
  int notified_ = 0;
  std::vector<playback::TurnedOffItems> removed_;
};

TEST_F(TurnedOffTest, ItemsAreStoredRawPerSourceAndOnlyChangesSaveOrNotify) {
  const auto song = track("s~t1", {.artistName = "Ada", .albumTitle = "Blue"});
  // One call with items of two sources gives one notice and one batch, but two stored lists.
  off_->set({OffItem::track(song), artist("f~r2", "Cy", "f~l1")}, true);
  EXPECT_EQ(notified_, 1);
  ASSERT_EQ(removed_.size(), 1u);
  EXPECT_EQ(removed_[0], (playback::TurnedOffItems{{ItemKind::track, "s~t1"}, {ItemKind::artist, "f~r2"}}));
  // The ids lose their tag, and so does the library in the list below, while the name is kept as
  // given. The detail joins artist and album.
  EXPECT_EQ(stored("subsonic:a"), base::json::parse(R"([{"k":"track","i":"t1","n":"s~t1","d":"Ada · Blue"}])"));
  EXPECT_EQ(stored("folders"), base::json::parse(R"([{"k":"artist","i":"r2","n":"Cy","l":"l1"}])"));

  // Already off: nothing is saved, nobody hears of it.
  off_->set({OffItem::track(song)}, true);
  EXPECT_EQ(notified_, 1);

  // Loaded again under other tags, the raw ids take the new ones.
  off_->useSources({{"s3", "subsonic:a"}}, false);
  // t1 is stored raw under subsonic:a, so it reads as s3~t1 once that source has the tag s3. The
  // folders source is no longer connected, so its artist stops counting as off.
  EXPECT_TRUE(off_->isOff(ItemKind::track, "s3~t1"));
  EXPECT_FALSE(off_->isOff(ItemKind::artist, "f~r2"));

  // The last item of a source turned back on removes its key.
  off_->set({OffItem::track(track("s3~t1"))}, false);
  // The store may change only after set returns, so the loop turns until the key is gone; an empty
  // list left behind would not pass.
  EXPECT_TRUE(base::runUntil([&] { return !store_->contains(turnedOffKey("subsonic:a")); }));
  // Turning an item back on hands no batch to onTurnedOff.
  EXPECT_EQ(removed_.size(), 1u);

  // A damaged element is skipped; the rest loads.
  base::runSync(
      store_->setText(turnedOffKey("folders"),
                      R"([{"k":"track","i":"t9"},{"k":"album","i":"b1","n":"Night"},{"k":"mood","i":"x","n":"y"}])"));
  off_->useSources({{"f", "folders"}});
  // Two of the three elements drop out: the track has no name, and mood is not a kind of item.
  ASSERT_EQ(off_->items().size(), 1u);
  EXPECT_EQ(off_->items()[0].id, "f~b1");
}

TEST_F(TurnedOffTest, PickedItemsPlayAndArtistsMatchByIdOrByNameInTheirLibrary) {
  off_->set({OffItem::album(kz::Album({.id = "s~b1", .title = " "})), artist("s~r1", "Ada Lane", "s~l1"),
             artist("s~r9", "Everywhere")},
            true);
  // A title of blanks alone counts as missing.
  EXPECT_EQ(off_->items()[0].name, "Unknown album");
  const kz::Library home{.id = "s~l1", .name = "Home"};
  const kz::Library other{.id = "s~l2", .name = "Other"};
  struct Case {
    const char* what;
    kz::Track track;
    std::set<std::string> picked;
    bool leftOut;
  };
  // An id in the picked set lifts the mark: a track of the off album s~b1 plays when the album or
  // the track itself was picked. Names match whatever their case and outer blanks, so "  ada LANE
  // " is Ada Lane, but only in s~l1, where she was turned off; Everywhere has no library and
  // matches in s~l2 too.
  const std::vector<Case> cases = {
      {"an off album", track("s~t1", {.albumId = "s~b1"}), {}, true},
      {"an off album that was picked", track("s~t1", {.albumId = "s~b1"}), {"s~b1"}, false},
      {"a picked track", track("s~t1", {.albumId = "s~b1"}), {"s~t1"}, false},
      {"an off artist by id", track("s~t2", {.artistId = "s~r1"}), {}, true},
      {"an off artist that was picked", track("s~t2", {.artistId = "s~r1"}), {"s~r1"}, false},
      {"the artist line by name, any case", track("s~t3", {.artistName = "  ada LANE ", .library = home}), {}, true},
      {"the name in another library", track("s~t3", {.artistName = "Ada Lane", .library = other}), {}, false},
      {"a name turned off anywhere", track("s~t4", {.artistName = "everywhere", .library = other}), {}, true},
      {"a listed artist without id",
       track("s~t5", {.artistName = "x", .artists = {{"Ada Lane", std::nullopt}}, .library = home}),
       {},
       true},
      {"an album artist", track("s~t6", {.albumArtists = {{"Someone", "s~r1"}}}), {}, true},
      {"nobody off", track("s~t7", {.artistName = "Cy", .library = home}), {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(off_->leavesOut(c.track, c.picked), c.leftOut) << c.what;

  // With both the album and the artist off, the album is the one named.
  EXPECT_EQ(off_->offBy(track("s~t1", {.artistId = "s~r1", .albumId = "s~b1"})), ItemKind::album);
  EXPECT_EQ(off_->offBy(track("s~t2", {.artistId = "s~r1"})), ItemKind::artist);
  EXPECT_EQ(off_->offBy(track("s~t7")), std::nullopt);
  // The answer depends on the items passed in: s~r9 is turned off as well, but this track is not
  // by that artist.
  EXPECT_TRUE(off_->creditedTo(track("s~t2", {.artistId = "s~r1"}), {{ItemKind::artist, "s~r1"}}));
  EXPECT_FALSE(off_->creditedTo(track("s~t2", {.artistId = "s~r1"}), {{ItemKind::artist, "s~r9"}}));
  EXPECT_TRUE(off_->albumOff(kz::Album({.id = "s~b2", .artists = {{"Ada Lane", std::nullopt}}, .library = home})));
  EXPECT_FALSE(off_->albumOff(kz::Album({.id = "s~b3", .artistName = "Cy", .library = home})));
  // The artist's id goes along with the album's, so an album picked by hand plays even when its
  // artist is off.
  EXPECT_EQ(albumPick(kz::Album({.id = "s~b1", .artistId = "s~r1"})), (std::set<std::string>{"s~b1", "s~r1"}));
}

TEST_F(TurnedOffTest, AMovedArtistKeepsItsMarkUnlessItFoldsIntoAnotherOne) {
  std::vector<OffChange> told;
  off_->onChanged = [&](std::vector<OffChange> changes) { told.insert(told.end(), changes.begin(), changes.end()); };
  off_->set({artist("s~r1", "Ada", "s~l1")}, true);
  // Forgets the change from setting up, so that only the move is counted below.
  told.clear();
  off_->moveArtist("s~r1", "s~r5", "Ada Lane", false);
  EXPECT_TRUE(off_->isOff(ItemKind::artist, "s~r5"));
  EXPECT_FALSE(off_->isOff(ItemKind::artist, "s~r1"));
  EXPECT_EQ(off_->items()[0].library, "s~l1");
  // A move is told as two changes: one without a value, which takes a mark away, then one for the
  // new id, raw as r5.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].value, std::nullopt);
  EXPECT_EQ(told[1].id, "r5");

  // The last argument says that the moved artist folds into another one. The mark then goes
  // instead of passing on, so s~r7, which was not off, stays on.
  off_->moveArtist("s~r5", "s~r7", "Known", true);
  EXPECT_TRUE(off_->items().empty());
  EXPECT_FALSE(off_->isOff(ItemKind::artist, "s~r7"));
  // Nothing happens for an artist that was not off.
  const int before = notified_;
  off_->moveArtist("s~r8", "s~r9", "Other", false);
  EXPECT_EQ(notified_, before);
}

TEST_F(TurnedOffTest, ChangesFromASyncRewriteTheStoredListsAndReachThePlayerOnlyWhenNew) {
  off_->set({OffItem::track(track("s~t1"))}, true);
  // Drops the batch from setting up, so that the one expected below comes from the sync.
  removed_.clear();
  // Three cases in one call: t1 is off already, t2 is new, and b4 belongs to a source that is not
  // connected. The ids are raw, and each value is the element's stored JSON as text.
  off_->applyRemote({
      {.id = "t1", .kind = ItemKind::track, .source = "subsonic:a", .value = R"({"k":"track","i":"t1","n":"Again"})"},
      {.id = "t2", .kind = ItemKind::track, .source = "subsonic:a", .value = R"({"k":"track","i":"t2","n":"New"})"},
      {.id = "b4", .kind = ItemKind::album, .source = "kzserver:away", .value = R"({"k":"album","i":"b4","n":"Far"})"},
  });
  // An item that was off already keeps its own name; "Again" does not replace it.
  EXPECT_EQ(off_->items()[0].name, "s~t1");
  EXPECT_TRUE(off_->isOff(ItemKind::track, "s~t2"));
  ASSERT_EQ(removed_.size(), 1u);
  EXPECT_EQ(removed_[0], (playback::TurnedOffItems{{ItemKind::track, "s~t2"}}));
  // A source that is not connected is changed on disk only.
  EXPECT_EQ(stored("kzserver:away"), base::json::parse(R"([{"k":"album","i":"b4","n":"Far"}])"));
  // Counts over all sources in the store: t1 and t2 of subsonic:a and b4 of kzserver:away.
  EXPECT_EQ(TurnedOff::storedIn(*store_).size(), 3u);

  // A change without a value turns the item back on; t1 stays in the list.
  off_->applyRemote({{.id = "t2", .kind = ItemKind::track, .source = "subsonic:a", .value = std::nullopt}});
  EXPECT_FALSE(off_->isOff(ItemKind::track, "s~t2"));
  EXPECT_EQ(stored("subsonic:a").size(), 1u);
}

}  // namespace
}  // namespace state
