// What plays, in the collapsed player: the now-playing page (cover, titles, scrubber with times and the format
// badge, the transport row and, in a tall window, the queue under the cover) and the 56 px strip over the other
// pages that leads back to it. Both keep nothing of their own: they are drawn again whenever the player service
// notifies, and only the scrubber follows the position. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "view/core.hpp"

namespace ui::compact {

/// The transport row's sizes for the width it is given.
struct CompactTransport {
  double button;
  double icon;
  double play;
  double gap;
  /// Roomy from 236 px: 36 px buttons with 19 px icons and a 52 px play button; else 32, 17 and 44.
  static CompactTransport forWidth(double width);
};

/// The cover's side and the height kept for the queue on a page of that size with the queue under the cover.
struct CompactCover {
  double side;
  double queue;
  static CompactCover forPage(view::Size page);
};

/// Where the times and the badge of the scrubber go in a strip `width` wide: the badge is centred and never wider
/// than what the wider time leaves on both sides, with 8 px to spare.
double badgeRoomFor(double width, double playedWidth, double lengthWidth);

struct NowPlayingView {
  std::function<void(kz::Artist)> onArtist;
  /// Opens the album, with that track to show when given.
  std::function<void(kz::Album, std::optional<std::string> select)> onAlbum;
  /// The queue may go under the cover when the page is tall enough.
  bool queueBelow = false;

  /// Whether a page of `size` has room for the queue under the cover.
  static bool queueFits(view::Size size);

  view::View build(view::Context& context) const;
};

/// The strip over the other pages: cover, titles, rating, play or pause and next; a tap anywhere runs `onTap`.
/// Nothing at all while no track is current.
struct NowPlayingStrip {
  view::Action onTap;
  view::View build(view::Context& context) const;
};

}  // namespace ui::compact
