// The pieces Home's rows share: a row's header, the "See all" pill, a sideways row of cards and the cover card.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kz_core/album.hpp"
#include "kz_core/playlist.hpp"
#include "ui/fx/icon.hpp"
#include "view/core.hpp"

namespace ui::home {

/// A card of a row: 168 px wide; rows are 218 px high.
inline constexpr double kCardWidth = 168;
inline constexpr double kCardRowHeight = 218;
inline constexpr double kCardGap = 22;

/// A row's title, with its trailing control 14 px after it.
struct RowHeader {
  std::string title;
  view::View trailing;
  view::View build(view::Context& context) const;
};

/// The compact "See all" pill. Readers hear which row it opens ("See all recently added"), since every row's
/// pill shows the same text.
struct SeeAll {
  std::string rowTitle;
  view::Action onTap;
  view::View build(view::Context& context) const;
};

/// A header and, 14 px below it, the row.
view::View titledRow(RowHeader header, view::View row);

/// Cards side by side that scroll sideways when they overflow; `extent` is the row's height.
struct CardRow {
  std::vector<view::View> cards;
  double extent = kCardRowHeight;
  double cardWidth = kCardWidth;
  double gap = kCardGap;
  std::shared_ptr<view::StateBase> createState() const;
};

/// A cover with a title and a second line. Under the pointer a play button shows over the cover; a secondary
/// click asks for the card's menu at the pointer.
struct CoverCard {
  std::optional<std::string> image;
  std::string title;
  std::string subtitle;
  fx::FxIconData placeholder;
  view::Action onTap;
  view::Action onPlay;
  std::function<void(view::Point)> onMenu;
  view::View build(view::Context& context) const;
};

/// Opens the album's page, or the playlist's, over Home; empty when the program has no such page, so that the card
/// offers no tap.
view::Action albumOpener(view::Context& context, kz::Album album);
view::Action playlistOpener(view::Context& context, kz::Playlist playlist);

/// Opens the album's menu, or the playlist's, at a point; empty when the program has no such menu.
std::function<void(view::Point)> albumMenuAt(view::Context& context, kz::Album album);
std::function<void(view::Point)> playlistMenuAt(view::Context& context, kz::Playlist playlist);

/// The text of a row that has nothing to show or failed: 13/18 in the faint colour, at most two lines.
struct RowNote {
  std::string text;
  view::View build(view::Context& context) const;
};

}  // namespace ui::home

namespace ui::home {

/// The card of an album: its cover, title and artist; its play button plays the album.
struct AlbumCover {
  kz::Album album;
  std::optional<std::string> image;
  view::View build(view::Context& context) const;
};

}  // namespace ui::home
