/*
 * Checks the SQLite-backed store of values a person keeps for items: what survives reopening, how
 * values convert when read, and how edits are written, counted and undone. Edits go through
 * updateInSlices, which splits long lists of ids into slices and raises the version with each
 * slice written. The changed signal and changedSince let others follow along. Tests often open the
 * same file a second time to see what really reached the disk.
 */
#include "core/kept_tags/kept_tag_store.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/sqlite.hpp"
#include "support/audio_fixtures.hpp"

namespace core {
namespace {

namespace fs = std::filesystem;
using kz::ItemKind;
using kz::MetadataField;

// Gives a test its own database path. Calling open more than once yields separate stores on the
// same file, so a later one shows what an earlier one has written.
class KeptTagStoreTest : public ::testing::Test {
 protected:
  // Has to stay ahead of the next member, whose initial value is built from it.
  fs::path dir = fixtures::testFolder();
  fs::path file = dir / "tags.db";

  std::shared_ptr<KeptTagStore> open() { return base::runSync(openKeptTagFile(file)); }

  // Runs one edit on tracks of source "s1" to its end. The result is false if the edit changed
  // nothing, and a failed write comes out as an exception. Keeps come before drops in this
  // helper's arguments, whereas updateInSlices takes the drops first.
  static bool keep(KeptTagStore& store, std::vector<std::string> ids, kz::MetadataChanges keep,
                   std::set<MetadataField> drop = {}, std::map<std::string, Identity> identities = {}) {
    return base::runSync(store.updateInSlices("s1", ItemKind::track, std::move(drop), std::move(identities),
                                              std::move(ids), std::move(keep)));
  }
};

TEST_F(KeptTagStoreTest, ValuesOfEveryKindSurviveReopening) {
  {
    // The block ends this store's life before the file is opened again, so the values below must
    // come from disk.
    auto store = open();
    int told = 0;
    auto listening = store->changed.listen([&] { ++told; });
    EXPECT_TRUE(store->isEmpty());
    ASSERT_TRUE(keep(*store, {"t1"},
                     {{MetadataField::title, std::string(" 12 ")},
                      {MetadataField::genres, std::vector<std::string>{"Rock", " ", "Jazz "}},
                      {MetadataField::year, std::int64_t{3}},
                      {MetadataField::seriesPart, 3.0},
                      {MetadataField::compilation, true},
                      {MetadataField::comment, KeptValue{}}},
                     {}, {{"t1", {"/music/a.flac", "intro"}}}));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(store->version(), 1);
    // The version started at 0 and one write made it 1. Asking from 0 therefore lists the item,
    // and asking from 1 lists nothing.
    EXPECT_EQ(store->changedSince(0), (std::vector<KeptItem>{{"s1", ItemKind::track, "t1"}}));
    EXPECT_TRUE(store->changedSince(1).empty());
  }
  auto store = open();
  auto kept = store->kept("s1", ItemKind::track, "t1");
  ASSERT_TRUE(kept);
  // Blanks are ignored when the text is read as a number, but the text itself comes back
  // unchanged.
  EXPECT_EQ(kept->whole(MetadataField::title), 12);
  EXPECT_EQ(kept->text(MetadataField::title), " 12 ");
  // Names are trimmed when read, and the blank one is left out.
  EXPECT_EQ(kept->names(MetadataField::genres), (std::vector<std::string>{"Rock", "Jazz"}));
  EXPECT_EQ(kept->text(MetadataField::year), "3");
  // The number 3.0 must come back as a double and not turn into an integer on its way through the
  // file.
  EXPECT_TRUE(std::holds_alternative<double>(kept->values.at(MetadataField::seriesPart)));
  EXPECT_TRUE(kept->flag());
  // An empty value is kept on purpose: the field counts as kept, yet has no text. That differs
  // from a field never kept, such as the album below.
  EXPECT_TRUE(kept->has(MetadataField::comment));
  EXPECT_FALSE(kept->text(MetadataField::comment));
  EXPECT_FALSE(kept->has(MetadataField::album));
  EXPECT_EQ(kept->filePath, "/music/a.flac");
  EXPECT_EQ(kept->matchKey, "intro");
  // The version is not saved and begins at 0 on opening, so a number remembered from an earlier
  // store means nothing to this one.
  EXPECT_EQ(store->version(), 0);
  EXPECT_EQ(store->itemsOf("s1", ItemKind::track).size(), 1u);
  EXPECT_TRUE(store->itemsOf("s1", ItemKind::album).empty());
}

TEST(KeptReads, NumbersAndTextsConvert) {
  Kept kept;
  // Overwrites the one bpm value and returns a copy, so the checks do not influence each other.
  auto with = [&](KeptValue value) {
    kept.values.insert_or_assign(MetadataField::bpm, std::move(value));
    return kept;
  };
  // A stored number is cut to its whole part, so 3.9 gives 3, whereas the text "12.5" below gives
  // nothing at all.
  EXPECT_EQ(with(3.9).whole(MetadataField::bpm), 3);
  EXPECT_EQ(with(std::string(" 12 ")).whole(MetadataField::bpm), 12);
  EXPECT_EQ(with(std::string("+7")).whole(MetadataField::bpm), 7);
  EXPECT_EQ(with(std::string("0x1F")).whole(MetadataField::bpm), 31);
  EXPECT_FALSE(with(std::string("12.5")).whole(MetadataField::bpm));
  // Too large for a 64-bit integer, so there is no result instead of an overflow.
  EXPECT_FALSE(with(1e300).whole(MetadataField::bpm));
  EXPECT_EQ(with(std::string(" 2.5 ")).real(MetadataField::bpm), 2.5);
  EXPECT_EQ(with(std::int64_t{3}).text(MetadataField::bpm), "3");
  // A double keeps its decimal point as text, which tells it apart from the integer 3 above.
  EXPECT_EQ(with(3.0).text(MetadataField::bpm), "3.0");
  EXPECT_EQ(with(0.25).text(MetadataField::bpm), "0.25");
  EXPECT_TRUE(with(KeptValue{}).names(MetadataField::bpm).empty());
}

TEST_F(KeptTagStoreTest, DroppingAndIdentities) {
  auto store = open();
  int told = 0;
  auto listening = store->changed.listen([&] { ++told; });
  // Dropping what an item does not keep changes nothing.
  EXPECT_FALSE(keep(*store, {"t1"}, {}, {MetadataField::title}));
  EXPECT_EQ(store->version(), 0);
  EXPECT_EQ(told, 0);

  ASSERT_TRUE(keep(*store, {"t1"}, {{MetadataField::title, std::string("A")}, {MetadataField::bpm, std::int64_t{90}}},
                   {}, {{"t1", {"/old.mp3", "a"}}}));
  // A new identity with one field rewrites every row of the item, also those of other fields.
  ASSERT_TRUE(keep(*store, {"t1"}, {{MetadataField::title, std::string("B")}}, {}, {{"t1", {"/new.mp3", "b"}}}));
  {
    // Reads the table directly, because the store's own answers would not show a row left with the
    // old path.
    auto db = base::Database::open(file);
    auto rows = db.prepare("SELECT field, file, match_key FROM item_tags ORDER BY field");
    int count = 0;
    while (rows.step()) {
      ++count;
      EXPECT_EQ(rows.columnText(1), "/new.mp3") << rows.columnText(0);
      EXPECT_EQ(rows.columnText(2), "b");
    }
    EXPECT_EQ(count, 2);
  }
  // Drops run before keeps: a field named in both stays kept.
  ASSERT_TRUE(keep(*store, {"t1"}, {{MetadataField::bpm, std::int64_t{100}}}, {MetadataField::bpm}));
  EXPECT_EQ(store->kept("s1", ItemKind::track, "t1")->whole(MetadataField::bpm), 100);
  // Dropping the last fields removes the item.
  ASSERT_TRUE(keep(*store, {"t1"}, {}, {MetadataField::bpm, MetadataField::title}));
  EXPECT_FALSE(store->kept("s1", ItemKind::track, "t1"));
  EXPECT_TRUE(store->isEmpty());
  // The four edits that changed something each signalled once; the drop at the start that changed
  // nothing did not.
  EXPECT_EQ(told, 4);
  EXPECT_TRUE(open()->isEmpty());
}

TEST_F(KeptTagStoreTest, LongEditsRunInSlicesAndAFailedSlicePutsTheEarlierOnesBack) {
  auto store = open();
  std::vector<std::string> ids;
  for (int i = 0; i < 600; ++i) ids.push_back("t" + std::to_string(i));
  // One id more than a slice of 250 holds, so this takes two slices and the version becomes 2.
  ASSERT_TRUE(keep(*store, {ids.begin(), ids.begin() + 251}, {{MetadataField::title, std::string("old")}}));
  EXPECT_EQ(store->version(), 2);

  {
    auto db = base::Database::open(file);
    // Makes SQLite refuse the row of t550. The 600 ids fall into slices of 250, 250 and 100, so
    // the failure comes in the third, after two have been written.
    db.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON item_tags WHEN NEW.item_id = 't550' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  int told = 0;
  auto listening = store->changed.listen([&] { ++told; });
  EXPECT_THROW(keep(*store, ids, {{MetadataField::title, std::string("new")}}), base::SqliteError);
  // The edit and its undoing signal once together, not once per slice.
  EXPECT_EQ(told, 1);
  // Starts from 2, adds two slices and then one step for putting them back: 2 + 2 + 1 = 5.
  EXPECT_EQ(store->version(), 5);  // two slices written, then put back
  // Putting back restores what was there before: t0 gets its old title again, while t300, which
  // had nothing, ends up with nothing.
  EXPECT_EQ(store->kept("s1", ItemKind::track, "t0")->text(MetadataField::title), "old");
  EXPECT_FALSE(store->kept("s1", ItemKind::track, "t300"));
  // The undoing is a single version that names the items of both written slices, 250 + 250.
  EXPECT_EQ(store->changedSince(4).size(), 500u);
  auto reopened = open();
  EXPECT_EQ(reopened->itemsOf("s1", ItemKind::track).size(), 251u);
  // The last of the 251 older items sat in the second slice, so this shows that slice was restored
  // on disk too.
  EXPECT_EQ(reopened->kept("s1", ItemKind::track, "t250")->text(MetadataField::title), "old");
}

TEST_F(KeptTagStoreTest, RekeyMovesAKeptTrack) {
  auto store = open();
  ASSERT_TRUE(keep(*store, {"a", "b"}, {{MetadataField::title, std::string("x")}}));
  int told = 0;
  auto listening = store->changed.listen([&] { ++told; });
  // Refused because b already keeps values, which a move would overwrite. The next call is refused
  // because zz keeps nothing to move.
  EXPECT_FALSE(base::runSync(store->rekey("s1", "a", "b")));
  EXPECT_FALSE(base::runSync(store->rekey("s1", "zz", "c")));
  EXPECT_TRUE(base::runSync(store->rekey("s1", "a", "c")));
  // A move does not fire the changed signal. Followers learn of it through changedSince, which
  // lists both the old id and the new one.
  EXPECT_EQ(told, 0);
  EXPECT_EQ(store->changedSince(1),
            (std::vector<KeptItem>{{"s1", ItemKind::track, "a"}, {"s1", ItemKind::track, "c"}}));
  EXPECT_FALSE(open()->kept("s1", ItemKind::track, "a"));
  EXPECT_TRUE(open()->kept("s1", ItemKind::track, "c"));
}

TEST_F(KeptTagStoreTest, ADamagedFileMovesAsideAndAnUnopenableOneKeepsValuesInMemory) {
  // These bytes are no SQLite database, so opening must set the file aside under another name and
  // begin an empty one.
  base::writeFileAtomic(file, std::string(4096, 'x'));
  auto store = open();
  EXPECT_TRUE(store->isEmpty());
  EXPECT_TRUE(fs::exists(dir / "tags.db.bad"));

  base::writeFileAtomic(dir / "plain", "a file, not a folder");
  int reported = 0;
  // A plain file stands where a folder is needed, so no database can be created. The error goes to
  // the callback, and the caller still gets a working store.
  auto memory = base::runSync(openKeptTagStore(dir / "plain" / "inside", [&](std::exception_ptr) { ++reported; }));
  EXPECT_EQ(reported, 1);
  ASSERT_TRUE(keep(*memory, {"t1"}, {{MetadataField::title, std::string("kept")}}));
  EXPECT_EQ(memory->kept("s1", ItemKind::track, "t1")->text(MetadataField::title), "kept");
}

}  // namespace
}  // namespace core
