// The block at the end of a playlist's page that suggests artists like the playlist's whom the library does not
// have yet. Finding them sends artist names to MusicBrainz and ListenBrainz, so until the user agrees the block is
// an offer that says so; once on, a row of cards, each opening a peek of the artist's album and a menu of links to
// MusicBrainz and the listening services. UI thread only.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "kz_core/music_backend.hpp"
#include "kz_core/playlist.hpp"
#include "suggestions/suggestion.hpp"
#include "view/core.hpp"
#include "view/geometry.hpp"

namespace app {
class AppState;
}
namespace state {
class LibraryListings;
}

namespace ui::suggestions {

using ::suggestions::Suggestion;

/// The block for the playlist's items in stored order; nothing when they have no artist to start from.
struct PlaylistSuggestions {
  std::vector<kz::PlaylistItem> items;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The seeds' folded names joined by line feeds: two lists of items with the same key suggest the same artists.
std::string seedKeyOf(const std::vector<kz::PlaylistItem>& items);

/// The folded names nothing is suggested from: every item's artist and album artist (the artist when there is
/// none) and, from `listings` when given, every artist of the selected libraries. A failing listing leaves the
/// items' names alone.
base::Task<std::set<std::string>> ownedNames(std::vector<kz::PlaylistItem> items,
                                             std::shared_ptr<state::LibraryListings> listings,
                                             kz::LibraryFilter selection);

/// "Like <seed>", with " · <album>" once the album is known.
std::string likeLine(const Suggestion& suggestion);

/// Opens the suggestion's menu at a window point: its MusicBrainz pages, then the listening services with the
/// album's page on each once known, else that service's search.
void showSuggestionMenu(view::Context& context, view::Point at, Suggestion suggestion);

/// Opens a page named by an online service's answer in the browser: only a web address, since the desktop opens
/// whatever scheme it knows. Every page this area opens goes through here.
void openPage(const std::shared_ptr<app::AppState>& appState, const std::string& uri);

}  // namespace ui::suggestions
