// The flat panels laid over the genre map: the trail back out of a dive, the usage hints, the panel of a selected
// genre and of a selected artist with its strip of covers. Each is built afresh from the map's data and calls back
// into the map for everything that changes it; only the cover strip keeps state (its scroll position). UI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kz_core/album.hpp"
#include "ui/genre_map/genre_map_data.hpp"
#include "view/color.hpp"
#include "view/core.hpp"

namespace ui::genre_map {

/// The widest a panel or hint stands, and the narrowest strip of covers worth showing beside the artist panel.
inline constexpr double kPanelWidth = 400;
inline constexpr double kStripGap = 16;
inline constexpr double kStripMinWidth = 168;

/// The hint's lines on the whole map, with a third when `uncharted` smaller genres were left off.
std::vector<std::string> surfaceHint(int uncharted);
/// The hint's lines in a dive, with a third when `hidden` smaller artists were left off.
std::vector<std::string> diveHint(int hidden);
/// "ROCK CLUSTER  ·  3 GENRES", or "NO CLUSTER" for a genre alone in its cluster or in none.
std::string clusterCaption(const GenreMapData& data, int genre);
/// "1 ALBUM  ·  1 ARTIST  ·  0 LINKS".
std::string genreCounts(const GenreMapData& data, int genre);
/// "2 ALBUMS IN ROCK  ·  5 IN ALL".
std::string artistCounts(const GenreMapData& data, const GenreArtist& artist, int genre);

/// How the covers of `count` albums stand in a strip of `width` × `height`: `columns` squares of `side`, 8 apart,
/// scrolling when their rows need more than the height.
struct StripLayout {
  std::size_t columns = 1;
  double side = 0;
  bool scrolls = false;
};
StripLayout stripLayout(double width, double height, std::size_t count);
/// Whether the readout has room for the strip beside its panel in `width`.
inline bool stripFits(double width) { return width - kPanelWidth - kStripGap >= kStripMinWidth; }
/// The opacity of the strip's top and bottom fades for a scroll position.
std::pair<double, double> stripFades(double offset, double minOffset, double maxOffset, bool hasExtents);

/// What the map shows in its bottom-left corner: when the key changes, the new content rises into place and fades
/// in while the old one sinks and fades out, both over 220 ms; the same key takes the new content as it is.
struct PanelSwitch {
  std::string key;
  view::View child;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The trail at the top left of a dive: back to all genres, then the genre.
struct Breadcrumb {
  std::string name;
  view::Color color;
  view::Action onBack;
  view::View build(view::Context& context) const;
};

struct Hint {
  std::vector<std::string> lines;
  view::View build(view::Context& context) const;
};

/// The frame of the genre and artist panels: a see-through card with the map's corner marks.
struct Panel {
  view::View child;
  view::View build(view::Context& context) const;
};

struct GenrePanel {
  std::shared_ptr<const GenreMapData> data;
  int genre = 0;
  std::function<void(int genre)> onSelect;
  view::Action onClose, onPlay, onOpen, onDive;
  view::View build(view::Context& context) const;
};

struct ArtistPanel {
  std::shared_ptr<const GenreMapData> data;
  GenreArtist artist;
  /// The dived genre.
  int genre = 0;
  view::Color color;
  view::Action onClose, onPlay;
  /// None when the artist has no id: the pill then shows dimmed and does nothing.
  view::Action onOpenArtist;
  std::function<void(int genre)> onJump;
  view::Action onEditGenres;
  view::View build(view::Context& context) const;
};

/// The artist panel with a strip of the artist's covers beside it, when the width leaves room.
struct ArtistReadout {
  ArtistPanel panel;
  /// Newest first.
  std::vector<kz::Album> albums;
  view::View build(view::Context& context) const;
};

/// The strip of covers, in rows when they fit its height, else a scrolling grid faded at its ends.
struct ArtistAlbums {
  std::vector<kz::Album> albums;
  std::shared_ptr<view::StateBase> createState() const;
};

/// One cover of the strip: a click toggles the album's peek, a right-click or long press opens its menu.
struct AlbumCover {
  kz::Album album;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::genre_map
