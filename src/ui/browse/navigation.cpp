/*
 * Connects library pages to two things found through their context: the application state with its
 * library, and the table of screens the program provides. Openers look up a page factory there and
 * complete at once with an empty result when it is unset. The helpers for later actions work from
 * a remembered context and check again what is still shown before they open a page.
 */
#include "ui/browse/navigation.hpp"

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "base/completer.hpp"
#include "core/combined_backend.hpp"
#include "state/library_listings.hpp"
#include "ui/browse/filtered_future.hpp"
#include "ui/shell/screens.hpp"
#include "view/context_ref.hpp"
#include "view/navigator.hpp"

namespace ui::browse {

namespace {}  // namespace

std::shared_ptr<core::CombinedBackend> combinedLibrary(view::Context& context) {
  auto appState = context.service<app::AppState>();
  return appState ? appState->library() : nullptr;
}

std::shared_ptr<state::LibraryListings> listingsOf(const std::shared_ptr<app::AppState>& appState) {
  if (!appState || !appState->library()) return nullptr;
  return state::LibraryListings::of(appState->library(), appState->revision());
}

base::Task<kz::AlbumList> listedAlbums(const std::shared_ptr<app::AppState>& appState, kz::LibraryFilter selection) {
  auto listings = listingsOf(appState);
  if (!listings) return base::completed(kz::AlbumList());
  return listings->albums(std::move(selection));
}

bool canOpenAlbum(view::Context& context) { return static_cast<bool>(shell::screensOf(context).album); }
bool canOpenArtist(view::Context& context) { return static_cast<bool>(shell::screensOf(context).artist); }

base::Task<std::any> openAlbum(view::Context& context, kz::Album album) {
  const auto& page = shell::screensOf(context).album;
  if (!page) return base::completed(std::any());
  // The factory and the album are captured by copy, so the page's builder does not depend on the
  // references held here.
  return shell::openPage(context, [page, album](view::Context& inner) { return page(inner, album); }, "album");
}

void goToAlbum(view::Context& context, kz::Album album, std::optional<std::string> select) {
  const auto& screens = shell::screensOf(context);
  if (screens.goToAlbum) {
    screens.goToAlbum(context, std::move(album), std::move(select));
    return;
  }
  base::spawn(openAlbum(context, std::move(album)));
}

base::Task<std::any> openArtist(view::Context& context, kz::Artist artist) {
  const auto& page = shell::screensOf(context).artist;
  if (!page) return base::completed(std::any());
  return shell::openPage(context, [page, artist](view::Context& inner) { return page(inner, artist); }, "artist");
}

// The settings entry is looked up twice: now, to decide whether an action exists at all, and again
// on the tap, from the nearest context still shown.
view::Action sourcesOpener(view::Context& context) {
  if (!shell::screensOf(context).openSettings) return {};
  return [from = view::ContextRef(context)] {
    auto* here = from.nearest();
    if (!here) return;
    const auto& open = shell::screensOf(*here).openSettings;
    if (open) open(*here, std::string("sources"));
  };
}

// A context inside a page area is accepted at once. Otherwise `navigatorOf` serves as a probe: it
// throws `std::logic_error` when there is no navigator, which becomes null here.
view::Context* pagesNear(const view::ContextRef& opener) {
  auto* at = opener.nearest();
  if (!at || at->service<shell::PageArea>()) return at;
  try {
    (void)view::navigatorOf(*at);
    return at;
  } catch (const std::logic_error&) {
    return nullptr;
  }
}

bool onTopFor(view::Context& page, view::Context& caller) {
  const auto* route = view::routeOf(page);
  if (route && !route->current) return false;
  auto mine = page.service<shell::PageArea>();
  auto theirs = caller.service<shell::PageArea>();
  // With an area on one side only, the pointers differ and the answer is false; navigators are
  // compared only when neither side has an area.
  if (mine || theirs) return mine == theirs;
  try {
    return &view::navigatorOf(page) == &view::navigatorOf(caller);
  } catch (const std::logic_error&) {
    return false;
  }
}

base::Task<> frameEnd(view::Context& context) {
  base::Completer<> done;
  context.afterFrame([done] { done.complete(); });
  return done.task();
}

}  // namespace ui::browse
