/*
 * Gathers what a browse page's load depends on and offers its waiting and failure views.
 * watchScope fills a LibraryScope from the services, anyLibraryInView tests it, and loadKey joins
 * its parts into a string that differs when one of them does.
 */
#include "ui/browse/filtered_future.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "core/combined_backend.hpp"
#include "state/library_filter.hpp"
#include "state/library_listings.hpp"
#include "state/ratings_store.hpp"
#include "ui/fx/states.hpp"

namespace ui::browse {

LibraryScope watchScope(view::Context& context, bool withArtists) {
  LibraryScope scope;
  auto appState = context.watchService<app::AppState>();
  if (auto filter = context.watchService<state::LibraryFilter>()) scope.selection = filter->selection();
  if (appState) {
    scope.library = appState->library();
    scope.generation = appState->revision();
  }
  // Without withArtists the field keeps its default, so the load key of such a page does not
  // change with the artist index.
  if (withArtists && scope.library) scope.artistRevision = scope.library->indexRevision();
  return scope;
}

bool anyLibraryInView(const LibraryScope& scope) {
  if (!scope.library) return false;
  const auto on = scope.library->libraries();
  return std::any_of(on.begin(), on.end(), [&](const kz::Library& library) {
    // No selection lets every library through; an empty one lets none through.
    return !scope.selection || scope.selection->contains(library.id);
  });
}

std::string loadKey(const LibraryScope& scope) {
  return fmt::format("{}|{}|{}", state::selectionKey(scope.selection), scope.generation, scope.artistRevision);
}

std::uint64_t watchStoredRatings(view::Context& context) {
  // Without a ratings store the result is a constant 0.
  if (!context.service<state::RatingsStore>()) return 0;
  return context.selectService<state::RatingsStore>([](state::RatingsStore& store) { return store.stored(); });
}

view::View loadingView() { return fx::FxLoading{}; }

view::View failedView(std::exception_ptr error, view::Action retry) {
  return fx::FxError{.error = std::move(error), .onRetry = std::move(retry)};
}

}  // namespace ui::browse
