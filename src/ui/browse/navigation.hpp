// How a library page reaches the shared lists of its library and opens the page of an album or an artist. An
// album or artist page the program does not have opens nothing; `canOpenAlbum` tells callers to offer no entry.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>

#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/music_backend.hpp"
#include "view/core.hpp"

namespace app {
class AppState;
}
namespace view {
class ContextRef;
}
namespace core {
class CombinedBackend;
}
namespace state {
class LibraryListings;
}

namespace ui::browse {

/// The combined library of the sources that app::AppState holds; null without that service.
std::shared_ptr<core::CombinedBackend> combinedLibrary(view::Context& context);

/// The shared lists of the combined library for the current library generation; null while there is no source.
std::shared_ptr<state::LibraryListings> listingsOf(const std::shared_ptr<app::AppState>& appState);
/// The albums of the selection from those lists; none while there is no source.
base::Task<kz::AlbumList> listedAlbums(const std::shared_ptr<app::AppState>& appState, kz::LibraryFilter selection);

bool canOpenAlbum(view::Context& context);
bool canOpenArtist(view::Context& context);

/// Opens a new page of the album over the current one (never reusing one); ends when that page is closed.
base::Task<std::any> openAlbum(view::Context& context, kz::Album album);
base::Task<std::any> openArtist(view::Context& context, kz::Artist artist);
/// Shows the album where `context` opens pages: the album's page on top there stays and shows it (selecting the
/// track, when one is named); otherwise a new page opens.
void goToAlbum(view::Context& context, kz::Album album, std::optional<std::string> select = std::nullopt);

/// Where a page opened from a menu entry or a later action goes: the context it was opened from while that is
/// shown, else the nearest of the views it was under that still is (the list's page, in the end the window's root
/// navigator); null when none of them can open a page, as when the window has gone.
view::Context* pagesNear(const view::ContextRef& opener);

/// Whether the page at `page` is the current page of the place `caller` opens pages in: the same page area (else
/// the same navigator) and its route on top.
bool onTopFor(view::Context& page, view::Context& caller);

/// Opens the settings window on its sources, where music is added, from the view of `context` (or the nearest one
/// still shown); none while the program has no settings window.
view::Action sourcesOpener(view::Context& context);

/// Ends after the frame now being made (or the next) has been laid out and painted.
base::Task<> frameEnd(view::Context& context);

}  // namespace ui::browse
