/*
 * Checks how values read from audio files are laid over a server's tracks and albums. A test puts
 * rows into a layer, then passes a server record through track or album and compares what comes
 * back. Track lookups go by the row's track id, while album lookups combine the rows that carry
 * the album's id. What the server already states wins over the files, apart from the splitting of
 * an artist line both sides agree on. A row without values still counts in rowCount, but not in
 * length, and lays nothing.
 */
#include "core/file_tags/source_file_tag_layer.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"

namespace core {
namespace {

using kz::ArtistRef;

// Builds a row of a successful read: values present and no error text. The album id decides which
// album the row has a say in, and nullopt ties it to none.
FileTagRow rowWith(std::string trackId, std::optional<std::string> albumId, FileValues values) {
  return {std::move(trackId), "sig", 0, std::move(albumId), std::move(values), std::nullopt};
}

FileValues artistsFile(std::string line, std::vector<std::string> names) {
  FileValues values;
  values.artist = std::move(line);
  values.artists = std::move(names);
  return values;
}

// The id is fixed to "t1", so the row has to be put under "t1" for its file values to reach this
// track.
kz::Track serverTrack(std::string artistName, std::vector<ArtistRef> artists,
                      std::optional<std::string> artistId = std::nullopt) {
  return kz::Track({.id = "t1",
                    .artistName = std::move(artistName),
                    .artistId = std::move(artistId),
                    .artists = std::move(artists)});
}

// The file's names are used if its artist line equals the server's, ignoring case and outer
// blanks: "foo & bar " matches "Foo & Bar", while "Foo" does not. A name found among the server's
// artists takes that artist's id, so Foo gets r7 and Bar gets none. Where the server has the same
// split already, its own spelling "FOO" stays.
TEST(SourceFileTagLayer, ArtistsSplitOnlyWhenTheLinesAgree) {
  struct Case {
    const char* what;
    kz::Track track;
    FileValues file;
    std::vector<ArtistRef> expected;
  };
  const std::vector<Case> cases{
      {"split, no candidate named alike",
       serverTrack("Foo & Bar", {{"Foo & Bar", "r1"}}, "r1"),
       artistsFile("foo & bar ", {"Foo", "Bar"}),
       {{"Foo", std::nullopt}, {"Bar", std::nullopt}}},
      {"a candidate gives its id",
       serverTrack("Foo & Bar", {{"Foo", "r7"}, {"Foo & Bar", "r1"}}, "r1"),
       artistsFile("Foo & Bar", {"Foo", "Bar"}),
       {{"Foo", "r7"}, {"Bar", std::nullopt}}},
      {"other line", serverTrack("Foo", {{"Foo", "r1"}}), artistsFile("Foo & Bar", {"Foo", "Bar"}), {{"Foo", "r1"}}},
      {"already split",
       serverTrack("Foo & Bar", {{"FOO", std::nullopt}, {"Bar", std::nullopt}}),
       artistsFile("Foo & Bar", {"foo", "bar"}),
       {{"FOO", std::nullopt}, {"Bar", std::nullopt}}},
  };
  for (const auto& c : cases) {
    // A fresh layer for each case, because the cases share the track id "t1".
    SourceFileTagLayer layer;
    layer.put({rowWith("t1", std::nullopt, c.file)});
    EXPECT_EQ(layer.track(c.track)->artists, c.expected) << c.what;
  }
}

TEST(SourceFileTagLayer, TrackGapsAreFilledAndNothingElse) {
  SourceFileTagLayer layer;
  FileValues file;
  file.genres = {"Jazz"};
  file.credits = {{kz::CreditRole::composer, "X", {}, {}}, {kz::CreditRole::producer, "Y", {}, {}}};
  file.series = "Saga";
  file.seriesPart = 2;
  file.bpm = 120;
  file.label = "Never on tracks";
  layer.put({rowWith("t1", "b1", file)});
  EXPECT_EQ(layer.length(), 1u);

  const kz::Track bare({.id = "t1"});
  EXPECT_EQ(layer.track(kz::Track({.id = "unknown"}))->id, "unknown");
  auto filled = layer.track(bare);
  EXPECT_EQ(filled->genres, std::vector<std::string>{"Jazz"});
  EXPECT_EQ(filled->series, "Saga");
  EXPECT_EQ(filled->seriesPart, 2.0);
  EXPECT_EQ(filled->bpm, 120);

  const kz::Track own({.id = "t1",
                       .genres = {"Rock"},
                       .contributors = {{kz::CreditRole::composer, "C", {}, {}}},
                       .series = "Own",
                       .bpm = 90});
  auto kept = layer.track(own);
  EXPECT_EQ(kept->genres, std::vector<std::string>{"Rock"});
  EXPECT_EQ(kept->series, "Own");
  // The part number belongs to its series. This track names its own series, so the file's part 2
  // of "Saga" must not be attached to it.
  EXPECT_FALSE(kept->seriesPart);
  EXPECT_EQ(kept->bpm, 90);
  // Credits are filled role by role: the track has a composer, so the file's X is left out, while
  // the missing producer Y is added.
  EXPECT_EQ(kept->contributors, (std::vector<kz::Credit>{{kz::CreditRole::composer, "C", {}, {}},
                                                         {kz::CreditRole::producer, "Y", {}, {}}}));

  // A failed read lays nothing, and the same record comes back.
  FileTagRow failed{"t1", "sig", 0, "b1", std::nullopt, "HTTP 404"};
  // Putting a row under a known track id replaces the earlier one, so rowCount stays 1 while
  // length drops to 0.
  layer.put({failed});
  EXPECT_EQ(layer.track(bare), bare);
  EXPECT_EQ(layer.rowCount(), 1u);
  EXPECT_EQ(layer.length(), 0u);
}

TEST(SourceFileTagLayer, AlbumsTakeTheMostCommonValuesOfTheirFiles) {
  SourceFileTagLayer layer;
  std::vector<FileTagRow> rows;
  const std::vector<std::optional<std::string>> types{"album", "album", "live", "live"};
  for (int i = 0; i < 10; ++i) {
    FileValues values;
    // Files 0 to 5 are marked, six of ten, which is enough to make the album a compilation.
    values.compilation = i < 6;
    if (i < 4) values.releaseType = types[static_cast<std::size_t>(i)];
    // One file each says 2001 and 1999. The tie goes to 1999 although 2001 stands first.
    if (i == 0) values.originalYear = 2001;
    if (i == 1) values.originalYear = 1999;
    if (i < 3)
      values.albumArtists = {"B", "C"}, values.albumArtist = "B & C";
    else if (i < 6)
      values.albumArtists = {"A", "D"}, values.albumArtist = "A & D";
    rows.push_back(rowWith("t" + std::to_string(i), "b1", values));
  }
  layer.put(rows);
  // A release type of blanks counts as missing, so the files may fill it. The artist line equals
  // that of files 3 to 5, whose names A and D come out, though files 0 to 2 name B and C just as
  // often.
  const kz::Album server({.id = "b1", .artistName = "A & D", .releaseType = "  "});
  auto album = layer.album(server);
  EXPECT_TRUE(album->compilation);
  EXPECT_EQ(album->releaseType, "album");
  EXPECT_EQ(album->originalYear, 1999);
  EXPECT_EQ(album->artists, (std::vector<ArtistRef>{{"A", std::nullopt}, {"D", std::nullopt}}));

  // Moving a marked track to another album drops the cached facts: 5 of 10 make no compilation.
  auto moved = rows[0];
  // Album b1 loses t0 and gains t10, so it still has ten files, with t1 to t5 marked. Exactly half
  // is not enough. Album b2 is judged by t0 alone.
  moved.albumId = "b2";
  layer.put({moved, rowWith("t10", "b1", FileValues{.genres = {"x"}})});
  EXPECT_FALSE(layer.album(server)->compilation);
  EXPECT_TRUE(layer.album(kz::Album({.id = "b2"}))->compilation);
  // A mark set by the server stays, whatever the files say.
  EXPECT_TRUE(layer.album(kz::Album({.id = "b1", .compilation = true}))->compilation);
  // Takes out the last rows of b1. The row of t0 stays, but it belongs to b2 and no longer affects
  // this album.
  layer.remove({"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10"});
  EXPECT_EQ(layer.album(server), server);
}

TEST(SourceFileTagLayer, ReplaceFillsTheLayerWhole) {
  auto layer = base::make<SourceFileTagLayer>();
  layer->put({rowWith("old", std::nullopt, FileValues{.bpm = 1})});
  std::map<std::string, FileTagRow> rows;
  for (int i = 0; i < 5000; ++i) {
    auto id = "t" + std::to_string(i);
    // These rows hold an error and no values, so they count towards rowCount but not length.
    rows.emplace(id, FileTagRow{id, "s", 0, "b1", std::nullopt, "Timed out"});
  }
  base::runSync(layer->replace(rows));
  EXPECT_EQ(layer->rowCount(), 5000u);
  EXPECT_EQ(layer->length(), 0u);
  // Replace drops rows that the new map does not name.
  EXPECT_FALSE(layer->rowOf("old"));
}

}  // namespace
}  // namespace core
