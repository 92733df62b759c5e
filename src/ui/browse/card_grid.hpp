// The cover grids of the library pages: a lazily built grid of equal cards, one card (square artwork, title and
// subtitle, hover play, dimming when turned off), the card of an album, a grid of album cards, and the letter rail
// that jumps through a sorted list.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kz_core/album.hpp"
#include "kz_core/list.hpp"
#include "ui/fx/icon.hpp"
#include "view/core.hpp"
#include "view/geometry.hpp"
#include "view/scroll.hpp"

namespace ui::browse {

inline constexpr double kCardWidth = 168;
inline constexpr view::Insets kGridMargins{32, 24, 32, 40};

/// The grid's cells for `across` pixels: the card metrics of the width inside the side margins, placed after the
/// left margin.
view::GridMetrics cardMetrics(double across, double wanted, const view::Insets& margins);

/// Cards built only when their row comes into view.
struct CardGrid {
  std::size_t count = 0;
  std::function<view::View(view::Context&, std::size_t)> card;
  double cellWidth = kCardWidth;
  view::Insets margins = kGridMargins;
  /// A smooth-wheel controller of the grid's own when none is given.
  std::shared_ptr<view::ScrollController> controller;
  /// One section of a larger scroll view: the segments go into the caller's Scroll.
  bool section = false;

  /// The scroll offset of the row that holds card `index` in a grid of default margins and cells, `width` wide.
  static double offsetOf(std::size_t index, double width);
  /// The segments of the grid (its margins and cells) for a caller's Scroll.
  std::vector<view::View> segments() const;
  view::View build(view::Context& context) const;
};

struct AlbumCard {
  std::optional<std::string> art;
  std::string title;
  std::string subtitle;
  /// Replaces the subtitle text.
  view::View subtitleView;
  /// Said after the title and subtitle but not drawn: the library of an item shown beside other libraries' items,
  /// where two copies of one album would otherwise sound alike.
  std::string library;
  view::Action onTap;
  view::Action onPlay;
  /// With the screen position of the secondary click or long press.
  std::function<void(view::Point)> onMenu;
  /// Artists: oval artwork, centred texts, no hover layer.
  bool circular = false;
  fx::FxIconData placeholder;
  bool off = false;
  view::View build(view::Context& context) const;
};

/// An album's title as shown: "Unknown album" when blank.
std::string albumTitle(const kz::Album& album);
/// The artist (when shown) and the year (0 included), joined by " · ".
std::string albumSubtitle(const kz::Album& album, bool withArtist);

struct AlbumCardFor {
  kz::Album album;
  std::function<void(const kz::Album&)> onOpen;
  bool withArtist = true;
  /// Says the album's library when the collection holds several; off where every card is of one artist's library.
  bool withLibrary = true;
  std::shared_ptr<view::StateBase> createState() const;
};

struct AlbumGrid {
  kz::AlbumList albums;
  std::function<void(const kz::Album&)> onOpen;
  bool withArtist = true;
  double cellWidth = kCardWidth;
  std::optional<view::Insets> margins;
  bool section = false;
  std::shared_ptr<view::ScrollController> controller;
  view::View build(view::Context& context) const;
};

/// "#" and "A" to "Z" beside a sorted list: the letters present jump to their first item. The keyboard reaches it
/// as one stop: Up and Down (Home, End, or a letter typed) choose a present letter and jump to it, Enter jumps again.
struct AlphaRail {
  std::map<std::string, std::size_t> index;
  std::function<void(std::size_t)> onJump;

  /// Each name's key (its first letter A to Z in upper case, else "#") with the position of its first name.
  static std::map<std::string, std::size_t> indexOf(const std::vector<std::string>& names);
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::browse
