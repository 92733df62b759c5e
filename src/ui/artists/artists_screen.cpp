/*
 * Loads the artists or composers of the chosen libraries and shows them beside an alphabet rail.
 * loadArtists gives the list together with a function that reads the album index, and build nests
 * that second read inside the first, so the list can be shown before the index has come. page
 * filters by the facets, body chooses between a waiting, an empty and a filled view, and grid or
 * rows draws the artists. The rail and jumpTo share positions in the filtered list, so both must
 * see the same order.
 */
#include "ui/artists/artists_screen.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "core/combined_backend.hpp"
#include "state/app_settings.hpp"
#include "state/library_listings.hpp"
#include "state/turned_off.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/album_index.hpp"
#include "ui/browse/card_grid.hpp"
#include "ui/browse/facets.hpp"
#include "ui/browse/filtered_future.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/browse/page_header.hpp"
#include "ui/browse/view_toggle.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/item_rating.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/tracks/artist_tile.hpp"
#include "ui/tracks/item_menus.hpp"
#include "view/animated.hpp"
#include "view/await.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::artists {

using tracks::ArtistActions;
using tracks::artistIcon;
using tracks::artistOff;
using tracks::ArtistTile;
using view::View;

namespace {

constexpr double kRailWidth = 28;
constexpr int kCardArt = 400;
constexpr base::Duration kJump{220};

/// One load of the page: the artists, and the album index of the same libraries that follows them.
struct ArtistsLoad {
  kz::ArtistList artists;
  // Called by the Await in build without a test, so loadArtists has to fill it on every path, if
  // only with noAlbums().
  browse::IndexRead index;
  /// Tells the index of one load from the next.
  std::uint64_t serial = 0;
};

base::Task<browse::AlbumIndex> noAlbumsNow() { co_return browse::AlbumIndex({}); }

browse::IndexRead noAlbums() {
  return [] { return noAlbumsNow(); };
}

// The arguments are taken by value because the coroutine goes on after its caller has returned;
// references to the caller's locals would dangle after the first wait. Nothing is caught here, so
// a failed read reaches whoever awaits the load.
base::Task<ArtistsLoad> loadArtists(std::shared_ptr<app::AppState> appState,
                                    std::shared_ptr<core::CombinedBackend> library, kz::LibraryFilter selection,
                                    bool composers, std::set<std::string> bookLibraries, std::uint64_t serial) {
  // A server whose artists index was never built builds it now, before its artists are read.
  if (library) co_await library->firstArtistsPass(selection);
  auto listings = browse::listingsOf(appState);
  if (!listings) co_return ArtistsLoad{.index = noAlbums(), .serial = serial};
  // Composers are shown without facets, so their load brings an index with no albums instead of
  // reading the real one.
  if (composers) {
    auto list = co_await listings->musicComposers(selection, std::move(bookLibraries));
    co_return ArtistsLoad{.artists = std::move(list), .index = noAlbums(), .serial = serial};
  }
  auto [artists, index] = co_await browse::withAlbums<kz::ArtistList>(
      listings, selection, [](std::shared_ptr<state::LibraryListings> shared, kz::LibraryFilter chosen) {
        return shared->artists(std::move(chosen));
      });
  co_return ArtistsLoad{.artists = std::move(artists), .index = std::move(index), .serial = serial};
}

// The text an artist is filed under on the rail: name "The Examples" with sort name "Examples,
// The" gives "Examples, The", and an empty sort name falls back to the name.
std::string railKey(const kz::Artist& artist) { return artist->sortName.empty() ? artist->name : artist->sortName; }

class ArtistsState final : public view::State<ArtistsScreen> {
 protected:
  void init() override {
    // Has to come first, since viewName() depends on it and names the setting read on the next
    // line.
    composers_ = view().composers;
    if (auto settings = context().service<state::AppSettings>()) grid_ = settings->gridFor(viewName(), true);
    facets_ = browse::Facets([weak = weakSelf()] {
      if (auto self = weak.lock(); self && self->mounted()) self->setState();
    });
  }

  View build(view::Context& context) override {
    auto settings = context.watchService<state::AppSettings>();
    std::set<std::string> bookLibraries;
    if (settings) bookLibraries.insert(settings->bookLibraries().begin(), settings->bookLibraries().end());
    auto self = weakSelf();
    // The load shares the counter itself and not the page, so it can number its result without
    // holding the page.
    auto serial = serial_;
    const bool composers = composers_;
    return fx::ScrollShadow{
        .child = browse::FilteredFuture<ArtistsLoad>{
            .load =
                [appState = context.service<app::AppState>(), composers, bookLibraries, serial](
                    std::shared_ptr<core::CombinedBackend> library, kz::LibraryFilter selection) {
                  // Raised before use, so the first load has serial 1. A reload gets a new serial
                  // even if it returns the same artists, and so its own index read.
                  return loadArtists(appState, std::move(library), std::move(selection), composers, bookLibraries,
                                     ++*serial);
                },
            .builder = [self](view::Context&, const ArtistsLoad& load) -> View {
              return view::Await<browse::AlbumIndex>{
                  .input = std::to_string(load.serial),
                  .load = [index = load.index] { return index(); },
                  .builder = [self, artists = load.artists](view::Context& inner,
                                                            const view::Pending<browse::AlbumIndex>& index) -> View {
                    // The builders hold the page weakly and give an empty view once it is gone.
                    auto state = self.lock();
                    if (!state) return View();
                    return state->page(inner, artists, index);
                  }};
            },
            .watchArtists = true}};
  }

 private:
  std::weak_ptr<ArtistsState> weakSelf() { return std::static_pointer_cast<ArtistsState>(shared_from_this()); }
  // Artists and composers store their choice of grid or list under separate names.
  std::string viewName() const { return composers_ ? "composers" : "artists"; }

  View page(view::Context& context, const kz::ArtistList& artists, const view::Pending<browse::AlbumIndex>& index) {
    // After a failed read the index of an earlier load is still held, but it no longer stands for the library: the
    // page goes on as with no index, saying why, and a chosen facet offers Retry.
    const browse::AlbumIndex* loaded = index.value && !index.error ? &*index.value : nullptr;
    const bool ready = loaded != nullptr;
    auto appState = context.service<app::AppState>();
    // The library's name is shown under an artist only when there are at least two libraries, and
    // not on the composers page.
    const bool libraryLine =
        !composers_ && appState && appState->library() && appState->library()->libraries().size() >= 2;
    std::vector<kz::Artist> visible;
    std::vector<std::string> genres;
    std::vector<std::optional<int>> years;
    for (const auto& artist : artists) {
      // Until the index is there no artist can be judged by genre or year, so all are kept. If a
      // facet is already chosen, body shows a waiting view instead of this unfiltered list.
      if (!ready || composers_) {
        visible.push_back(artist);
        continue;
      }
      std::vector<std::string> own;
      std::vector<std::optional<int>> ownYears;
      // Genres and years are pooled per artist and passed on unpaired: a rock album of 1975 and a
      // jazz album of 1992 give {rock, jazz} and {1975, 1992}. An album without a year still adds
      // an empty entry.
      for (const auto& album : loaded->ofArtist(artist)) {
        own.insert(own.end(), album->genres.begin(), album->genres.end());
        ownYears.push_back(album->year);
      }
      if (facets_.passes(own, ownYears)) visible.push_back(artist);
      // Collected from every artist, including those just filtered out, so the chips do not lose
      // their other choices once one is picked. Duplicates are kept.
      genres.insert(genres.end(), own.begin(), own.end());
      years.insert(years.end(), ownYears.begin(), ownYears.end());
    }
    std::vector<View> controls;
    if (!composers_) controls = facets_.albumFacetChips(ready, index.error, genres, years);
    auto self = weakSelf();
    View header = browse::PageHeader{.title = composers_ ? "Composers" : "Artists",
                                     .subtitle = std::to_string(visible.size()),
                                     .controls = std::move(controls),
                                     .actions = {browse::ViewToggle::of(self, grid_, &ArtistsState::setGrid)},
                                     .rule = true};
    return view::Column{
        .children = {header, view::Expanded{.child = body(context, std::move(visible), ready, index, libraryLine)}},
        .cross = view::CrossAxis::stretch};
  }

  View body(view::Context& context, std::vector<kz::Artist> visible, bool indexReady,
            const view::Pending<browse::AlbumIndex>& index, bool libraryLine) {
    // Comes before the tests for an empty list, because with a facet chosen and no index the list
    // is not filtered yet and says nothing about matches.
    if (auto wait = facets_.facetWait(indexReady, index.error, index.retry)) return wait;
    // The invitation to add music is for a collection that is itself empty. If a facet is chosen
    // or no library is in view, the message below says that nothing matches.
    if (visible.empty() && !facets_.faceted() && browse::anyLibraryInView(browse::watchScope(context, false)))
      return fx::FxEmptyCollection{.onAddMusic = browse::sourcesOpener(context)};
    if (visible.empty()) return fx::FxEmpty{.title = composers_ ? "No composers match" : "No artists match"};
    // One key per artist in list order, so the position the rail reports is also the index of the
    // card or row. The keys have to be read before visible is moved into the grid or the rows.
    std::vector<std::string> keys;
    keys.reserve(visible.size());
    for (const auto& artist : visible) keys.push_back(railKey(artist));
    auto self = weakSelf();
    View rail = browse::AlphaRail{.index = browse::AlphaRail::indexOf(keys), .onJump = [self](std::size_t at) {
                                    if (auto state = self.lock(); state && state->mounted()) state->jumpTo(at);
                                  }};
    // Only the chosen branch runs, so visible is moved once.
    View list = grid_ ? grid(context, std::move(visible), libraryLine) : rows(std::move(visible), libraryLine);
    return view::Row{.children = {view::Expanded{.child = list}, rail}, .cross = view::CrossAxis::stretch};
  }

  View grid(view::Context& context, std::vector<kz::Artist> visible, bool libraryLine) {
    auto library = browse::combinedLibrary(context);
    const ArtistActions actions{.owner = std::weak_ptr<view::StateBase>(weakSelf()), .composer = composers_};
    const bool composer = composers_;
    // Taken first because visible is moved into the card builder below.
    const auto count = visible.size();
    return browse::CardGrid{.count = count,
                            .card = [visible = std::move(visible), library, actions, libraryLine, composer](
                                        view::Context& inner, std::size_t i) -> View {
                              const auto& artist = visible[i];
                              std::optional<std::string> art;
                              if (library && artist->thumb) art = library->imageUri(*artist->thumb, kCardArt);
                              return View(browse::AlbumCard{.art = art,
                                                            .title = artist->name,
                                                            .subtitle = libraryLine ? artist->library.name : "",
                                                            .onTap = actions.open(artist),
                                                            .onMenu = actions.menu(artist),
                                                            .circular = true,
                                                            .placeholder = artistIcon(composer),
                                                            .off = artistOff(inner, artist->id)})
                                  .keyed(artist->id);
                            },
                            .controller = controller_};
  }

  View rows(std::vector<kz::Artist> visible, bool libraryLine) {
    const bool composer = composers_;
    const auto count = visible.size();
    return view::Scroll{
        .segments = {view::Items{
            .count = count,
            .extent = kArtistRow,
            .builder = [visible = std::move(visible), libraryLine, composer](view::Context&, std::size_t i) -> View {
              return View(ArtistTile{.artist = visible[i], .libraryLine = libraryLine, .composer = composer})
                  .keyed(visible[i]->id);
            }}},
        .controller = controller_};
  }

  // Computes the offset without looking at the built cards or rows, which works because the list
  // gives every row the same extent, kArtistRow: index 3 lies at 3 * kArtistRow. The grid's offset
  // depends on the width left for cards, so the rail's width is taken off; kRailWidth has to agree
  // with the rail beside the list.
  void jumpTo(std::size_t index) {
    // The rail can report a jump while no scroll view holds the controller, and then there is
    // nothing to move.
    if (!controller_->attached()) return;
    const double wanted = grid_ ? browse::CardGrid::offsetOf(index, context().size().width - kRailWidth)
                                : static_cast<double>(index) * kArtistRow;
    // The last artists cannot reach the top of the view: with a wanted offset of 1200 and a
    // maximum of 900 the jump ends at 900.
    controller_->animateTo(std::clamp(wanted, 0.0, controller_->maxOffset()), kJump);
  }

  // The layout changes at once and the choice is stored afterwards without waiting, so the toggle
  // does not depend on the settings being written.
  void setGrid(bool grid) {
    setState([&] { grid_ = grid; });
    if (auto settings = context().service<state::AppSettings>()) base::spawn(settings->setGrid(viewName(), grid));
  }

  bool composers_ = false;
  // Holds when there is no settings service, and matches the default that init passes to gridFor.
  bool grid_ = true;
  browse::Facets facets_;
  // Serves both layouts, since body builds only one of them at a time, and lets jumpTo work
  // without asking which view is attached.
  std::shared_ptr<fx::SmoothWheelController> controller_ = std::make_shared<fx::SmoothWheelController>();
  std::shared_ptr<std::uint64_t> serial_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace

std::shared_ptr<view::StateBase> ArtistsScreen::createState() const { return base::make<ArtistsState>(); }

}  // namespace ui::artists
