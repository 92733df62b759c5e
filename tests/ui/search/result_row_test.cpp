// The row's underlined stretch and its second line.
#include "ui/search/result_row.hpp"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"

namespace ui::search {
namespace {

using view::By;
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

/// The contrast ratio of two opaque colours, as the web's accessibility rules measure it (1 to 21).
double contrast(std::uint32_t a, std::uint32_t b) {
  const auto luminance = [](std::uint32_t c) {
    const auto channel = [](std::uint32_t v) {
      const double s = static_cast<double>(v & 0xFF) / 255;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c >> 16) + 0.7152 * channel(c >> 8) + 0.0722 * channel(c);
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The row Enter acts on stands out from the others on the palette's panel: its outline as plainly as the focus
// ring's 3 to 1, and its fill as a hovered row's, at both scales. It tells its library to a screen reader too.
TEST(ResultRowTest, TheSelectedRowIsPlainlySeenAndTheLibraryIsRead) {
  const theme::FxTheme fx;
  const auto hit = Hit::ofAlbum(kz::Album(kz::AlbumData{
      .id = "a", .title = "Sea Glass", .artistName = "Ada Lane", .library = {.id = "m", .name = "Music"}}));
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    const auto rows = [&](bool selected) {
      return view::View(
          view::Box{.padding = view::Insets::all(10),
                    .align = view::Alignment::topLeft(),
                    .fill = fx.colors.panel,
                    .child = view::Box{.width = 300, .child = ResultRow{.hit = hit, .selected = selected}}});
    };
    view::Tester t(rows(false), {.size = {320, 70}, .scale = scale});
    const auto at = [&](double x, double y) {
      return t.freshImage().pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    // Halfway down the row's left edge, and inside it clear of the text.
    const double middle = 10 + ResultRow::kHeight / 2;
    EXPECT_EQ(at(10, middle), fx.colors.panel.argb);
    t.setRoot(rows(true));
    EXPECT_GE(contrast(at(10, middle), fx.colors.panel.argb), 3);
    EXPECT_GE(contrast(at(14, 14), fx.colors.panel.argb), 1.2);
    if (scale == 1) t.savePng("result-row-selected.png");
    const auto& said = *t.one(By::label("Sea Glass, Ada Lane")).semantics();
    EXPECT_EQ(said.tooltip, "In Music");
    EXPECT_EQ(said.selected, true);
  }
  // Where several libraries are searched, the library is part of the name, so that two copies read apart.
  view::Tester t(ResultRow{.hit = hit, .namesLibrary = true}, {.size = {300, 50}});
  const auto& said = *t.one(By::label("Sea Glass, Ada Lane, in Music")).semantics();
  EXPECT_EQ(said.tooltip, "");
}

}  // namespace
}  // namespace ui::search
