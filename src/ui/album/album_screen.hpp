// The page of one album: its header with the artwork, the album's facts and its play controls, folding into a bar
// as the page scrolls; the tracks under their disc and work headings (when shown in the album's own order); the
// release year; and the artist's other albums. Another part of the program can point at one of its tracks, which
// the page then selects and scrolls to. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "view/core.hpp"
#include "view/scroll.hpp"

namespace ui::album {

struct AlbumScreen {
  /// May be a partial record made from a track; the page fetches the whole one at once.
  kz::Album album;
  /// A track to select and scroll to once the tracks have loaded.
  std::optional<std::string> select;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Shows the album from `context`: when the page of that album is the current page of the place `context` opens
/// pages in, that page selects and reveals the track (if one is given); otherwise a new page opens there.
void goToAlbum(view::Context& context, kz::Album album, std::optional<std::string> select = std::nullopt);

/// Scrolls the viewport of `controller` so that the row `offset` px below the top of the list `list` (a view in
/// that viewport) and `extent` px high sits in the middle; ends when the scroll has. Does nothing when the list or
/// the viewport is not laid out.
base::Task<> revealRow(std::shared_ptr<view::ScrollController> controller, view::Handle<> list, double offset,
                       double extent);

/// How long a reveal glides.
inline constexpr base::Duration kRevealGlide{280};

}  // namespace ui::album
