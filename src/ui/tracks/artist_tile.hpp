// An artist as a list row wherever artists are listed (Artists, Composers, Starred), and the open and menu actions
// its rows and cards share. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kz_core/artist.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace ui::tracks {

inline constexpr double kArtistRow = 48;

/// A person, or a page with a note for composers: what an artist without a photo shows.
const fx::FxIconData& artistIcon(bool composer);

/// Whether the artist is turned off; the caller rebuilds when that changes.
bool artistOff(view::Context& context, const std::string& id);

/// Opens an artist's page or menu from the view that holds `owner`.
struct ArtistActions {
  std::weak_ptr<view::StateBase> owner;
  bool composer = false;

  view::Action open(const kz::Artist& artist) const;
  std::function<std::vector<fx::FxMenuEntry>()> entries(const kz::Artist& artist) const;
  std::function<void(view::Point)> menu(const kz::Artist& artist) const;
};

/// One artist as a row: photo, name, library (with `libraryLine`), and on hover its rating and "More" button.
struct ArtistTile {
  kz::Artist artist;
  bool libraryLine = false;
  bool composer = false;
  /// The row's space at each side, inside which its hover fill is drawn.
  double side = 24;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::tracks
