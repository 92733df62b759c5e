// What Home's views read of the services: the combined library in view, the library generation, the selection
// and the audiobook libraries; and playing a list of tracks through the play actions when the program has them.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "books/book_rules.hpp"
#include "kz_core/album.hpp"
#include "kz_core/music_backend.hpp"
#include "ui/browse/play.hpp"
#include "ui/fx/play_action.hpp"

namespace app {
class AppState;
}
namespace core {
class CombinedBackend;
}
namespace view {
class Context;
}

namespace ui::home {

struct LibraryView {
  std::shared_ptr<app::AppState> appState;
  /// The combined library the application state exposes; null while it has no source.
  std::shared_ptr<core::CombinedBackend> library;
  int generation = 0;
  kz::LibraryFilter selection;
  books::LibraryIds bookLibraries;
};

/// Reads the services above `context`; with `listen`, the view rebuilds when the application state, the library
/// filter or the settings notify.
LibraryView libraryView(view::Context& context, bool listen);

/// The selected ids joined by ",", or `all` when every library is in view.
std::string selectedText(const kz::LibraryFilter& selection, const std::string& all);

/// The tracks of the first `most` albums, fetched at once and joined in the albums' order.
fx::TrackLoader albumTracks(std::shared_ptr<core::CombinedBackend> library, std::vector<kz::Album> albums,
                            std::size_t most);

using browse::runPlay;

}  // namespace ui::home
