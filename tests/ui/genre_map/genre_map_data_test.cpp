// The genre map's data: the artists of a genre and how they are keyed and ordered, an artist's albums, a cluster
// and its mix of albums, loading with a failing list, and the count texts.
#include "ui/genre_map/genre_map_data.hpp"

#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/loop.hpp"
#include "genre_fixtures.hpp"

namespace ui::genre_map {
namespace {

using fixtures::album;
using fixtures::genreNamed;

GenreMapData dataOf(std::vector<kz::Album> albums, std::vector<kz::Artist> artists = {}) {
  std::vector<kz::GenreAlbum> input;
  for (const auto& a : albums) input.push_back({a->artistName, a->genres});
  return GenreMapData(kz::GenreGraph::build(input), kz::AlbumList(std::move(albums)),
                      kz::ArtistList(std::move(artists)));
}

TEST(GenreMapData, ChartsArtistsByKeyOrderedByAlbumsThenName) {
  const auto data = dataOf({
      album("0", "AC/DC", {"Rock"}),
      album("1", "ACDC", {"Rock", "Blues"}),
      album("2", "Various Artists", {"Rock"}),
      album("3", "V.A.", {"Rock"}),
      album("4", "Artistes Vari\xC3\xA9s", {"Rock"}),
      album("5", "beta", {"Rock", "Blues"}),
      album("6", "Alpha", {"Rock", "Blues"}),
      album("7", "Alpha", {"Jazz"}),
      album("8", "Alpha", {"Jazz", "Blues"}),
  });
  const auto artists = data.artistsIn(genreNamed(data, "Rock"));
  ASSERT_EQ(artists.size(), 3u);
  // The two spellings of one name are one artist, named as on its first album in the genre.
  EXPECT_EQ(artists[0].name, "AC/DC");
  EXPECT_EQ(artists[0].albums, (std::vector<int>{0, 1}));
  EXPECT_EQ(artists[0].total, 2);
  EXPECT_DOUBLE_EQ(artists[0].share(), 1);
  EXPECT_EQ(artists[0].elsewhere, (std::vector<std::pair<int, int>>{{genreNamed(data, "Blues"), 1}}));
  // One album each: by name in lower case.
  EXPECT_EQ(artists[1].name, "Alpha");
  EXPECT_EQ(artists[2].name, "beta");
  // All of Alpha's albums count for the share and the other genres, most first.
  EXPECT_EQ(artists[1].total, 3);
  EXPECT_NEAR(artists[1].share(), 1.0 / 3, 1e-12);
  EXPECT_EQ(artists[1].elsewhere,
            (std::vector<std::pair<int, int>>{{genreNamed(data, "Blues"), 2}, {genreNamed(data, "Jazz"), 2}}));
  // The compilations count for the genre but chart no artist.
  EXPECT_EQ(data.albumsOf(genreNamed(data, "Rock")).size(), 7u);
  EXPECT_EQ(data.albumsBy(artists[1]).size(), 3u);
}

TEST(GenreMapData, PutsUndatedAlbumsLastAndBlankTitlesAsUnknown) {
  const auto data = dataOf({
      album("0", "A", {"Rock"}, std::nullopt, "First"),
      album("1", "A", {"Rock"}, 1999, "zebra"),
      album("2", "A", {"Rock"}, 2005, "Late"),
      album("3", "A", {"Rock"}, 1999, "  "),
      album("4", "A", {"Rock"}, 1999, "Apple"),
  });
  const auto artists = data.artistsIn(0);
  ASSERT_EQ(artists.size(), 1u);
  std::vector<std::string> ids;
  for (const auto& a : data.albumsNewestFirst(artists[0])) ids.push_back(a->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"2", "4", "3", "1", "0"}));
}

TEST(GenreMapData, MixesAClustersAlbumsInTurnUpToAHundred) {
  // Three linked genres on 300 albums in all, and three on 40 where most albums carry two of them.
  std::vector<kz::Album> albums;
  for (int i = 0; i < 150; ++i)
    albums.push_back(album("a" + std::to_string(i), "Artist " + std::to_string(i % 20), {"A", "B"}));
  for (int i = 0; i < 150; ++i)
    albums.push_back(album("b" + std::to_string(i), "Artist " + std::to_string(i % 20), {"B", "C"}));
  for (int i = 0; i < 20; ++i)
    albums.push_back(album("x" + std::to_string(i), "Other " + std::to_string(i % 4), {"X", "Y"}));
  for (int i = 0; i < 20; ++i)
    albums.push_back(album("y" + std::to_string(i), "Other " + std::to_string(i % 4), {"Y", "Z"}));
  albums.push_back(album("lone", "Solo", {"Lone"}));
  const auto data = dataOf(albums);

  const int b = genreNamed(data, "B");
  ASSERT_EQ(data.clusterOf(b).size(), 3u);
  EXPECT_EQ(data.clusterOf(b).front(), b);
  EXPECT_EQ(data.clusterName(genreNamed(data, "C")), "B");
  const auto mixed = data.clusterAlbums(b);
  ASSERT_EQ(mixed.size(), 100u);
  std::set<std::string> ids;
  for (const auto& a : mixed) ids.insert(a->id);
  EXPECT_EQ(ids.size(), 100u);
  // Taken in turn: the 150 of A and the 150 of C, shuffled, give about as many each.
  int fromA = 0;
  for (const auto& a : mixed) fromA += a->id[0] == 'a';
  EXPECT_GE(fromA, 25);
  EXPECT_LE(fromA, 75);

  const auto few = data.clusterAlbums(genreNamed(data, "Y"));
  std::set<std::string> fewIds;
  for (const auto& a : few) fewIds.insert(a->id);
  EXPECT_EQ(few.size(), 40u);
  EXPECT_EQ(fewIds.size(), 40u);

  // A genre in no cluster is its cluster alone.
  const int lone = genreNamed(data, "Lone");
  EXPECT_EQ(data.clusterOf(lone), std::vector<int>{lone});
  EXPECT_EQ(data.clusterName(lone), "Lone");
  EXPECT_EQ(genreColor(data.graph().nodes()[lone]).argb, 0xFFC9CCD8u);
  EXPECT_EQ(genreColor(data.graph().nodes()[b]).argb, data.graph().nodes()[b].cluster == 0 ? 0xFF9DB8FFu : 0xFFB39BFFu);
}

TEST(GenreMapData, LoadsWithoutArtistsWhenTheirListFailsAndFailsWithTheAlbums) {
  base::Completer<kz::AlbumList> albums;
  base::Completer<kz::ArtistList> artists;
  auto loading = GenreMapData::load(albums.task(), artists.task());
  albums.complete(kz::AlbumList({album("0", "A", {"Rock"}), album("1", "B", {"Rock"})}));
  artists.fail(std::make_exception_ptr(std::runtime_error("no artists")));
  const auto data = base::runSync(std::move(loading));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->graph().nodes().size(), 1u);
  EXPECT_TRUE(data->artistThumbs().empty());

  base::Completer<kz::AlbumList> failing;
  base::Completer<kz::ArtistList> unused;
  auto refused = GenreMapData::load(failing.task(), unused.task());
  failing.fail(std::make_exception_ptr(std::runtime_error("no albums")));
  EXPECT_THROW(base::runSync(std::move(refused)), std::runtime_error);
}

TEST(GenreMapData, CountsInTheSingularForOne) {
  struct Case {
    std::int64_t n;
    const char* text;
  };
  for (const auto& [n, text] : {Case{0, "0 GENRES"}, Case{1, "1 GENRE"}, Case{2, "2 GENRES"}, Case{12, "12 GENRES"}})
    EXPECT_EQ(countText(n, "GENRE"), text);
}

}  // namespace
}  // namespace ui::genre_map
