/*
 * Gathers what Home needs from the services into one plain value, turns a selection into text for
 * row keys, and makes loaders that join the tracks of several albums.
 */
#include "ui/home/library_view.hpp"

#include "app/app_state.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "view/core.hpp"
#include "view/provide.hpp"

namespace ui::home {

LibraryView libraryView(view::Context& context, bool listen) {
  LibraryView view;
  // Watching suits a build; a caller that reads once, such as from a tap, passes false and isn't
  // rebuilt.
  view.appState = listen ? context.watchService<app::AppState>() : context.service<app::AppState>();
  auto filter = listen ? context.watchService<state::LibraryFilter>() : context.service<state::LibraryFilter>();
  auto settings = listen ? context.watchService<state::AppSettings>() : context.service<state::AppSettings>();
  // Without the application state the library stays null and the generation 0, so callers must
  // test `library` before use.
  if (view.appState) {
    view.library = view.appState->library();
    view.generation = view.appState->revision();
  }
  if (filter) view.selection = filter->selection();
  if (settings)
    for (const auto& id : settings->bookLibraries()) view.bookLibraries.insert(id);
  return view;
}

std::string selectedText(const kz::LibraryFilter& selection, const std::string& all) {
  // Only a missing selection gives `all`; an empty one joins to "".
  if (!selection) return all;
  return base::text::join(std::vector<std::string>(selection->begin(), selection->end()), ",");
}

namespace {

base::Task<kz::TrackList> tracksOfAlbums(std::shared_ptr<core::CombinedBackend> library,
                                         std::vector<kz::Album> albums) {
  std::vector<base::Task<kz::TrackList>> loads;
  loads.reserve(albums.size());
  // Requests are all made before the first is awaited, and awaiting them in this order keeps the
  // albums' order whichever answers first. One failure ends the whole join.
  for (const auto& album : albums) loads.push_back(library->tracksForAlbum(album->id));
  std::vector<kz::Track> joined;
  for (auto& load : loads) {
    auto tracks = co_await load;
    joined.insert(joined.end(), tracks.begin(), tracks.end());
  }
  co_return kz::TrackList(std::move(joined));
}

}  // namespace

fx::TrackLoader albumTracks(std::shared_ptr<core::CombinedBackend> library, std::vector<kz::Album> albums,
                            std::size_t most) {
  if (albums.size() > most) albums.resize(most);
  // Passes copies on, so the loader can run more than once.
  return [library, albums] { return tracksOfAlbums(library, albums); };
}

}  // namespace ui::home
