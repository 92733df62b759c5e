// The row's underlined stretch and its second line.
#include "ui/search/result_row.hpp"

#include <gtest/gtest.h>

namespace ui::search {
namespace {

using Range = std::optional<std::pair<std::size_t, std::size_t>>;

TEST(HighlightTest, FindsTheWholeQueryAsWrittenInTheName) {
  struct Case {
    std::string name, query;
    Range range;
  };
  const std::vector<Case> cases{
      {"Blue in Green", "green", std::pair{8u, 13u}},
      {"Blue in Green", "  BLUE ", std::pair{0u, 4u}},
      {"Blue in Green", "blue green", std::nullopt},  // one stretch, not word by word
      {"Blue in Green", "   ", std::nullopt},
      {"夜の雨", "の", std::pair{3u, 6u}},
      // "İ" lower-cases to two characters: the match maps back to the whole letter, then what follows.
      {"İstanbul", "stan", std::pair{2u, 6u}},
      {"İstanbul", "i̇s", std::pair{0u, 3u}},
      {"İstanbul", "i", std::nullopt},  // half of a letter is not underlined
  };
  for (const auto& c : cases) EXPECT_EQ(highlightRange(c.name, c.query), c.range) << c.name << " / " << c.query;
}

TEST(SubtitleTest, NamesWhatEachHitIs) {
  EXPECT_EQ(subtitleOf(Hit::ofArtist(kz::Artist(kz::ArtistData{.id = "1", .name = "Ada"}), true)), "Composer");
  EXPECT_EQ(subtitleOf(Hit::ofAlbum(kz::Album(kz::AlbumData{.id = "a", .artistName = "Ada Lane"}))), "Ada Lane");
  EXPECT_EQ(subtitleOf(Hit::ofAlbum(kz::Album(kz::AlbumData{.id = "a", .artistName = "Ada Lane", .year = 1994}))),
            "Ada Lane · 1994");
  EXPECT_EQ(subtitleOf(Hit::ofTrack(kz::Track(kz::TrackData{.id = "t", .artistName = "Ada", .albumTitle = " "}))),
            "Ada");
  EXPECT_EQ(subtitleOf(Hit::ofPlaylist(kz::Playlist(kz::PlaylistData{.id = "p", .trackCount = 12}))), "12 tracks");
}

}  // namespace
}  // namespace ui::search
