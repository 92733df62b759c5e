/*
 * Checks how an artists index becomes a file, comes back and is compared. The file holds one JSON
 * object per line: a header, the albums, the artists and an end line with their counts. A file
 * loads only if it is whole and belongs to the source asked for. The store adds the file names,
 * the order of writes and the sweep of leftover temporary files at its first load.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/text.hpp"
#include "core/artists_index_store.hpp"
#include "support/leftovers.hpp"

namespace fs = std::filesystem;

namespace {

// The sample mixes present and absent values: Ann has an id and Bo has none, and Ann's track t9
// belongs to no album, so it is filed under an empty album id.
core::ArtistsIndex sample(std::string sourceId = "plex:abc") {
  core::IndexedAlbum album{.id = "b1",
                           .title = "Blue",
                           .sortTitle = "Blue",
                           .artistName = "Ann & Bo",
                           .artistId = "a1",
                           .artists = {{"Ann", "a1"}, {"Bo", std::nullopt}},
                           .compilation = true,
                           .library = "l1",
                           .year = 1999,
                           .trackCount = 9};
  core::IndexedArtist ann{.library = "l1",
                          .key = "ann",
                          .name = "Ann",
                          .id = "a1",
                          .albums = {{"b1", {{"albumArtist", "artist"}, {"t1", "t2"}}}, {"", {{"composer"}, {"t9"}}}}};
  core::IndexedArtist bo{.library = "l1", .key = "bo", .name = "Bo", .albums = {{"b1", {{"producer"}, {"t2"}}}}};
  return core::ArtistsIndex(std::move(sourceId), "mark-7", 12, {ann, bo}, {album});
}

fs::path folder() { return base::dataDir() / "artists-index"; }

}  // namespace

TEST(ArtistsIndexStore, FileNamesAreSafeAndTellIdsApartByTheirHash) {
  // Unsafe characters become underscores, so this id and "kzserver_host_a" share the readable part
  // of their names. Only the hash, taken from the id as given, tells the files apart.
  const auto name = core::ArtistsIndexStore::fileName("kzserver:host/a");
  EXPECT_TRUE(name.starts_with("kzserver_host_a-")) << name;
  EXPECT_TRUE(name.ends_with(".json"));
  EXPECT_NE(name, core::ArtistsIndexStore::fileName("kzserver_host_a"));
  // FNV-1a of the UTF-16 units of "a": (2166136261 ^ 0x61) * 16777619 mod 2^32.
  EXPECT_EQ(core::ArtistsIndexStore::fileName("a"), "a-e40c292c.json");
}

TEST(ArtistsIndexStore, AnIndexComesBackAsItWasSaved) {
  auto store = base::make<core::ArtistsIndexStore>(folder().string());
  base::runSync(store->save(sample()));
  auto back = base::runSync(store->load("plex:abc"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->mark(), "mark-7");
  EXPECT_EQ(back->fileRows(), 12);
  // This comparison leaves out the mark and the file rows, which is why both are checked on their
  // own above.
  EXPECT_TRUE(base::runSync(back->sameContentAs(sample())));
  ASSERT_EQ(back->artists().size(), 2u);
  EXPECT_EQ(back->artists()[0].albums[1].first, "") << "tracks without an album keep their empty id";
  EXPECT_EQ(back->named("l1", "bo")->name, "Bo");
  EXPECT_EQ(back->withId("a1")->key, "ann");
  // The track ids are gathered over all of an artist's albums: t1 and t2 from b1, then t9 from the
  // empty album id.
  EXPECT_EQ(back->artists()[0].trackIds(), (std::vector<std::string>{"t1", "t2", "t9"}));
  EXPECT_FALSE(base::runSync(store->load("plex:other")));

  const auto text = core::indexFileText(sample());
  EXPECT_TRUE(text.starts_with("{\"version\":1,\"sourceId\":\"plex:abc\",\"mark\":\"mark-7\",\"fileRows\":12}\n"));
  EXPECT_NE(text.find("{\"artist\":{\"library\":\"l1\",\"key\":\"ann\",\"name\":\"Ann\",\"id\":\"a1\",\"albums\":{"
                      "\"b1\":{\"roles\":[\"albumArtist\",\"artist\"],\"tracks\":[\"t1\",\"t2\"]}"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("{\"end\":{\"albums\":1,\"artists\":2}}\n"));

  base::runSync(store->remove("plex:abc"));
  EXPECT_FALSE(base::runSync(store->load("plex:abc")));
}

TEST(ArtistsIndexStore, DamagedPartialAndForeignFilesLoadAsNone) {
  const auto good = core::indexFileText(sample());
  // The pieces are the header, one album, two artists and the end line. Splitting takes the line
  // breaks away, so each piece gets its own back.
  const auto lines = base::text::split(good, "\n");
  const auto header = std::string(lines[0]) + "\n";
  const auto album = std::string(lines[1]) + "\n";
  const auto rest = std::string(lines[2]) + "\n" + std::string(lines[3]) + "\n";
  struct Case {
    const char* what;
    std::string text;
    bool loads;
  };
  // The counts in the end line show whether a file is whole: cut between two lines, it would still
  // be valid JSON line by line. Repeated albums are counted once, so two lines for b1 still match
  // a count of 1. Empty lines are allowed even after the end line, but any other line there spoils
  // the file.
  const std::vector<Case> cases = {
      {"whole", good, true},
      {"empty lines anywhere",
       "\n" + header + "\n" + album + "\n\n" + rest + "\n{\"end\":{\"albums\":1,\"artists\":2}}\n", true},
      {"an album twice counts once", header + album + album + rest + "{\"end\":{\"albums\":1,\"artists\":2}}\n", true},
      {"cut before the end line", header + album + rest, false},
      {"one album too many", header + album + rest + "{\"end\":{\"albums\":2,\"artists\":2}}\n", false},
      {"version 2", base::text::replaceAll(good, "\"version\":1", "\"version\":2"), false},
      {"another source", base::text::replaceAll(good, "plex:abc", "plex:xyz"), false},
      {"a line after the end", good + "{\"other\":1}\n", false},
      {"not JSON", header + "{{{\n", false},
      {"bad UTF-8", header + "\xff\n", false},
      {"an album of wrong types", header + "{\"album\":{\"id\":5}}\n{\"end\":{\"albums\":1,\"artists\":0}}\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(core::indexFromFileText(c.text, "plex:abc").has_value(), c.loads) << c.what;
}

TEST(ArtistsIndexStore, TheFirstLoadSweepsLeftoverTemporaryFiles) {
  auto leftover = support::leftoverOfEndedWrite(folder() / "plex_abc-1.json");
  support::LiveWriter other(folder() / "plex_abc-1.json");  // a second copy of the program, writing
  auto store = base::make<core::ArtistsIndexStore>(folder().string());
  // There is no index to load, yet the sweep still runs. It takes the temporary file of the ended
  // writer and spares that of the live one.
  EXPECT_FALSE(base::runSync(store->load("plex:abc")));
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(other.temporary()));

  leftover = support::leftoverOfEndedWrite(folder() / "plex_abc-1.json");
  auto writing = base::make<core::ArtistsIndexStore>(folder().string());
  // Both saves are asked for before either is waited for, so the result depends on the store
  // keeping their order.
  auto first = writing->save(sample());
  auto second = writing->save(sample("plex:abc").withMark("mark-8", std::nullopt));
  base::runSync(std::move(first));
  base::runSync(std::move(second));
  EXPECT_EQ(base::runSync(writing->load("plex:abc"))->mark(), "mark-8") << "the later write lands last";
  // This store was asked to save before its first load, so the load finds mark-8 and leaves the
  // leftover alone.
  EXPECT_TRUE(fs::exists(leftover)) << "no sweep once a write was asked";
}

TEST(ArtistsIndex, ComparingIgnoresMarksAndSeesEveryCreditChange) {
  auto index = sample();
  // The copy has no mark and 99 file rows instead of 12, and still counts as the same content.
  EXPECT_TRUE(base::runSync(index.sameContentAs(index.withMark(std::nullopt, 99))));
  auto changed = sample();
  auto artists = changed.artists();
  // One more track in Bo's credit on b1, t2 becoming t2 and t3, is enough to make the content
  // differ.
  artists[1].albums[0].second.tracks.push_back("t3");
  auto other = core::ArtistsIndex("plex:abc", "mark-7", 12, artists, changed.albums());
  EXPECT_FALSE(base::runSync(index.sameContentAs(other)));

  // Two entries share both their id and their library and key. Looking up by id gives the first,
  // looking up by library and key gives the last.
  core::IndexedArtist first{.library = "l1", .key = "x", .name = "First", .id = "same"};
  core::IndexedArtist second{.library = "l1", .key = "x", .name = "Second", .id = "same"};
  core::ArtistsIndex twins("s", std::nullopt, std::nullopt, {first, second}, {});
  EXPECT_EQ(twins.withId("same")->name, "First");
  EXPECT_EQ(twins.named("l1", "x")->name, "Second");
}
