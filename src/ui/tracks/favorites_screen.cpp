/*
 * Shows the starred tracks, albums or artists under one header and chooses the first tab by
 * itself. On opening, a coroutine looks for starred tracks, then albums, then artists, and settles
 * on the first kind that has any, unless the user has picked a tab meanwhile. Its tracks request
 * is passed on to the tracks tab, which then need not send its own. A list that loads reports
 * after the frame whether it was empty, and that turns the play pills off or on. A newly stored
 * rating makes the tab shown ask for its list again.
 */
#include "ui/tracks/favorites_screen.hpp"

#include <array>
#include <functional>
#include <optional>

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "shell/play_actions.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "state/library_listings.hpp"
#include "state/track_sorting.hpp"
#include "state/turned_off.hpp"
#include "theme/fx_theme.hpp"
#include "ui/albums/album_table.hpp"
#include "ui/browse/card_grid.hpp"
#include "ui/browse/filtered_future.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/browse/page_header.hpp"
#include "ui/browse/view_toggle.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/tracks/artist_tile.hpp"
#include "ui/tracks/item_menus.hpp"
#include "ui/tracks/track_list.hpp"
#include "view/await.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::tracks {

using state::TrackSort;
using view::Box;
using view::View;

namespace {

// The settings key for both the track sort and the grid choice. Under another key, the choices
// already saved would not be found.
constexpr const char* kKey = "favorites";
constexpr const char* kPlayLabel = "Starred";
constexpr const char* kTracksLabel = "Starred tracks";
constexpr double kListTop = 4;
constexpr double kListBottom = 24;
constexpr double kArtistTop = 8;
constexpr double kPillHeight = 32;
constexpr double kTabHeight = 26;
constexpr int kArtistArt = 400;

// The values are used as indexes into `emptyTabs_`, so they must run from 0 without gaps and that
// array needs a place for each.
enum class Tab { tracks, albums, artists };

// The order of the segments from left to right.
constexpr std::array kTabs = {Tab::tracks, Tab::albums, Tab::artists};

const char* labelOf(Tab tab) {
  switch (tab) {
    case Tab::tracks:
      return "Tracks";
    case Tab::albums:
      return "Albums";
    case Tab::artists:
      return "Artists";
  }
  return "";
}

// Decides whether library names are worth showing: with one library they would all be the same. No
// library counts as not many.
bool manyLibraries(const std::shared_ptr<core::CombinedBackend>& library) {
  return library && library->libraries().size() > 1;
}

// Collects what the play pills play for a tab. The library and the selection are taken by value so
// that they last across the awaits.
base::Task<kz::TrackList> tracksOf(std::shared_ptr<core::CombinedBackend> library, Tab tab,
                                   kz::LibraryFilter selection) {
  if (!library) co_return kz::TrackList();
  if (tab == Tab::tracks) co_return co_await library->favoriteTracks(selection);
  // The requests are gathered first and awaited afterwards in list order, so the tracks follow the
  // order of the starred items whichever answers first. Two albums of 10 and 12 tracks give 22,
  // the first album's 10 in front. Nothing is caught here, so one failed request fails the whole
  // collection.
  std::vector<base::Task<kz::TrackList>> parts;
  if (tab == Tab::albums) {
    for (const auto& album : co_await library->favoriteAlbums(selection))
      parts.push_back(library->tracksForAlbum(album->id));
  } else {
    for (const auto& artist : co_await library->favoriteArtists(selection))
      parts.push_back(library->tracksForArtist(artist->id));
  }
  std::vector<kz::Track> all;
  for (auto& part : parts)
    for (const auto& track : co_await part) all.push_back(track);
  co_return kz::TrackList(std::move(all));
}

/// The three segments that pick the kind shown.
struct TabSwitch {
  // Empty until the page has settled on a tab; no segment is lit then, because an empty optional
  // equals none of the tabs.
  std::optional<Tab> chosen;
  std::function<void(Tab)> onPick;

  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    std::vector<View> segments;
    for (const auto tab : kTabs) {
      const bool on = chosen == tab;
      const auto pick = onPick;
      view::Action tap = [pick, tab] {
        if (pick) pick(tab);
      };
      segments.push_back(fx::FxFocusable{
          .onTap = tap,
          .builder = [on, label = labelOf(tab), fill = fx.colors.panel, ink = on ? fx.colors.text : fx.colors.faint](
                         view::Context& c, bool ring) -> View {
            return fx::withFocusRing(
                c,
                Box{.padding = view::Insets::horizontal(14),
                    .align = view::Alignment::center(),
                    .fill = on ? fill : view::Color::transparent,
                    .radius = 7,
                    .shadows = on ? std::vector<view::Shadow>{{.color = 0x40000000, .offset = {0, 1}, .blur = 3}}
                                  : std::vector<view::Shadow>{},
                    .child = view::Text{label,
                                        theme::makeStyle("Geist", on ? 600 : 500, 12.5, 16, {.color = ink}),
                                        {.maxLines = 1}}},
                ring, 7);
          },
          .label = labelOf(tab),
          .role = view::Role::tab,
          .selected = on});
    }
    // The height is 26 + 4 = 30, and the padding of 2 above and below takes up the extra 4. The
    // outer radius of 9 less that padding gives the segments' radius of 7, so the corners run
    // parallel.
    return view::Row{.children = {Box{.height = kTabHeight + 4,
                                      .padding = view::Insets::all(2),
                                      .fill = fx.colors.raised,
                                      .radius = 9,
                                      .border = {1, fx.colors.hairline},
                                      .child = view::Row{.children = std::move(segments), .shrink = true}}},
                     .shrink = true};
  }
};

/// The tracks tab: its own request (or the one the page started), sort, selection and scroll position.
struct StarredTracks {
  kz::LibraryFilter selection;
  bool grid = false;
  // Read only when the state starts. A later build that passes another request, or none, does not
  // replace the list already held.
  std::optional<base::Task<kz::TrackList>> first;
  /// The ratings stored so far: each one stored asks again, so that a track starred while the tab shows joins it.
  std::uint64_t ratingsStored = 0;
  /// Told after each list shown whether it was empty.
  std::function<void(bool empty)> onShown;
  std::shared_ptr<view::StateBase> createState() const;
};

class StarredTracksState final : public view::State<StarredTracks> {
 protected:
  void init() override {
    sort_ = fx::savedSort(context(), kKey);
    if (view().first) {
      future_ = *view().first;
    } else {
      request();
    }
    // Recorded here so that the first update with the same selection does not count as a change
    // and ask again.
    selectionKey_ = state::selectionKey(view().selection);
  }

  void updated(const StarredTracks& previous) override {
    const auto key = state::selectionKey(view().selection);
    // Only another selection or another count of stored ratings, say 3 becoming 4, asks again.
    // Switching between list and grid keeps the list already loaded.
    if (key != selectionKey_ || view().ratingsStored != previous.ratingsStored) {
      selectionKey_ = key;
      request();
    }
  }

  View build(view::Context&) override {
    auto self = weakSelf();
    // The request belongs to the state, so a rebuild hands over the same one. Its number is the
    // input, which is how a new request is told from the one before.
    auto future = future_;
    return view::Await<kz::TrackList>{
        .input = std::to_string(requests_),
        .load = [future] { return future; },
        .builder = [self](view::Context& inner, const view::Pending<kz::TrackList>& pending) -> View {
          auto state = self.lock();
          if (!state) return View();
          // An error counts only when nothing is under way, so during a retry the ring or the
          // earlier list shows instead.
          if (pending.error && !pending.waiting) {
            // The list is one request kept by the state: a retry makes a new one.
            auto retry = [self] {
              if (auto held = self.lock(); held && held->mounted()) held->setState([&] { held->request(); });
            };
            return fx::FxError{.error = pending.error, .onRetry = retry};
          }
          if (!pending.value || (pending.waiting && !pending.value)) return fx::FxLoading{};
          // A value from before is still drawn while a new request is waiting, so a reload does
          // not blank the list.
          return state->shown(inner, *pending.value);
        }};
  }

 private:
  std::weak_ptr<StarredTracksState> weakSelf() {
    return std::static_pointer_cast<StarredTracksState>(shared_from_this());
  }

  // The request and its number must change together, or the new one would carry the input of the
  // old. `init` and `updated` call this directly; callbacks that run later wrap it in `setState`,
  // since they have to cause the build that picks it up. Without a library the list is empty at
  // once.
  void request() {
    auto library = browse::combinedLibrary(context());
    future_ = library ? library->favoriteTracks(view().selection) : base::completed(kz::TrackList());
    ++requests_;
  }

  View shown(view::Context& context, const kz::TrackList& loaded) {
    // Sorting happens here on the loaded list, so a new sort needs only a rebuild and no request.
    const auto sorted = state::sortTracks(loaded, sort_);
    // The page may answer with `setState`, so it is told after the frame and not in the middle of
    // this build.
    if (auto told = view().onShown) context.afterFrame([told, empty = sorted.empty()] { told(empty); });
    auto self = weakSelf();
    View header = TrackListHeader{.sort = sort_,
                                  .onSort =
                                      [self](TrackSort sort) {
                                        auto state = self.lock();
                                        if (!state || !state->mounted()) return;
                                        // The new order shows at once; saving it runs on its own
                                        // and the list does not wait for it.
                                        state->setState([&] { state->sort_ = sort; });
                                        if (auto settings = state->context().service<state::AppSettings>())
                                          base::spawn(settings->setTrackSort(kKey, sort));
                                      },
                                  .top = kListTop};
    if (sorted.empty())
      return fx::FxEmpty{.title = "No starred tracks yet",
                         .message = "Rate a track with the stars, or press L while it plays to give it five."};
    // The grid, like the empty message, is returned without the header, so the sort is changed in
    // the list view only. The saved sort still orders the grid.
    if (view().grid) return TrackGrid{.tracks = sorted, .label = kTracksLabel};
    View list = FlatTrackList{.tracks = sorted,
                              .label = kTracksLabel,
                              .selection = selection_,
                              .controller = wheel_,
                              .onChanged =
                                  [self] {
                                    // Draws again from the list already loaded, while `onEdited`
                                    // below asks the library for a new one.
                                    auto state = self.lock();
                                    if (state && state->mounted()) state->setState();
                                  },
                              .onEdited =
                                  [self] {
                                    auto state = self.lock();
                                    if (state && state->mounted()) state->setState([&] { state->request(); });
                                  }};
    return view::Column{.children = {header, view::Expanded{.child = std::move(list)}},
                        .cross = view::CrossAxis::stretch};
  }

  TrackSort sort_;
  base::Task<kz::TrackList> future_;
  std::int64_t requests_ = 0;
  // The selection last asked for, as a key that `updated` can compare.
  std::string selectionKey_;
  // The selection and the scroll controller live in the state, not in the build, so they stay the
  // same objects when the list is sorted, reloaded or shown as a grid for a while.
  std::shared_ptr<state::TrackSelection> selection_ = std::make_shared<state::TrackSelection>();
  std::shared_ptr<fx::SmoothWheelController> wheel_ = std::make_shared<fx::SmoothWheelController>();
};

std::shared_ptr<view::StateBase> StarredTracks::createState() const { return base::make<StarredTracksState>(); }

/// A list the tab asks for each time it is drawn: the loading ring, the error, the empty words or the list.
template <class L>
View awaited(std::string input, std::function<base::Task<L>()> load,
             std::function<View(view::Context&, const L&)> shown, std::function<void(bool empty)> onShown) {
  return view::Await<L>{.input = std::move(input),
                        .load = std::move(load),
                        .builder = [shown, onShown](view::Context& context, const view::Pending<L>& pending) -> View {
                          // The order of the tests matters. The ring is for a first load with
                          // nothing to show yet; an error then wins over an older value; and a
                          // reload without an error goes on showing the value it has.
                          if (pending.waiting && !pending.value) return fx::FxLoading{};
                          if (pending.error) return fx::FxError{.error = pending.error, .onRetry = pending.retry};
                          if (!pending.value) return fx::FxLoading{};
                          // Put off until the frame is done because the page may call `setState`
                          // in answer, which has no place inside a build.
                          if (onShown)
                            context.afterFrame([onShown, empty = pending.value->empty()] { onShown(empty); });
                          return shown(context, *pending.value);
                        }};
}

View starredAlbums(view::Context& context, const std::shared_ptr<core::CombinedBackend>& library,
                   const kz::LibraryFilter& selection, bool grid, const std::string& key,
                   std::function<void(bool empty)> onShown) {
  // Both the loader and the builder hold the library weakly, so the page's closures do not keep it
  // alive. A load that starts after it has gone gives an empty list and so shows the empty
  // message.
  std::weak_ptr<core::CombinedBackend> weak = library;
  return awaited<kz::AlbumList>(
      key,
      [weak, selection]() -> base::Task<kz::AlbumList> {
        auto held = weak.lock();
        if (!held) return base::completed(kz::AlbumList());
        return held->favoriteAlbums(selection);
      },
      [grid, weak](view::Context& inner, const kz::AlbumList& albums) -> View {
        if (albums.empty())
          return fx::FxEmpty{.title = "No starred albums yet",
                             .message = "Rate an album on its page and it shows up here."};
        view::Context* at = &inner;
        // Stays an empty function where albums can't be opened from here; the grid and the table
        // are both handed it as it is.
        std::function<void(const kz::Album&)> open;
        if (browse::canOpenAlbum(inner))
          open = [at](const kz::Album& album) { base::spawn(browse::openAlbum(*at, album)); };
        if (grid) return browse::AlbumGrid{.albums = albums, .onOpen = open, .withArtist = true};
        return albums::AlbumList{.albums = albums, .libraryColumn = manyLibraries(weak.lock()), .onOpen = open};
      },
      std::move(onShown));
}

// Shows the artists as round cards or as `ArtistTile` rows. The cards are given their open and
// menu actions here, whereas the tiles bring their own.
View starredArtists(view::Context& context, const std::shared_ptr<core::CombinedBackend>& library,
                    const kz::LibraryFilter& selection, bool grid, const std::string& key,
                    std::function<void(bool empty)> onShown) {
  std::weak_ptr<core::CombinedBackend> weak = library;
  return awaited<kz::ArtistList>(
      key,
      [weak, selection]() -> base::Task<kz::ArtistList> {
        auto held = weak.lock();
        if (!held) return base::completed(kz::ArtistList());
        return held->favoriteArtists(selection);
      },
      [grid, weak](view::Context& inner, const kz::ArtistList& artists) -> View {
        if (artists.empty())
          return fx::FxEmpty{.title = "No starred artists yet",
                             .message = "Rate an artist on their page and they show up here."};
        auto held = weak.lock();
        const bool libraries = manyLibraries(held);
        view::Context* at = &inner;
        auto open = [at](const kz::Artist& artist) { base::spawn(browse::openArtist(*at, artist)); };
        auto menu = [at](const kz::Artist& artist, view::Point point) {
          base::spawn(fx::showFxMenu(*at, point, artistMenu(*at, artist)));
        };
        // Gives no address when the library has gone or the artist has no photo, and the card then
        // has its placeholder icon to show. The card asks for 400, against the 80 of a list row.
        auto artOf = [weak](const kz::Artist& artist, int size) -> std::optional<std::string> {
          auto lib = weak.lock();
          return lib && artist->thumb ? lib->imageUri(*artist->thumb, size) : std::nullopt;
        };
        if (grid) {
          return browse::CardGrid{
              .count = artists.size(),
              .card = [artists, libraries, open, menu, artOf](view::Context& c, std::size_t i) -> View {
                const auto& artist = artists[i];
                // The same test as `artistOff`: without the service nothing counts as off, and the
                // selector watches this one artist's flag.
                const bool off = c.service<state::TurnedOff>() &&
                                 c.selectService<state::TurnedOff>([id = artist->id](state::TurnedOff& t) {
                                   return t.isOff(kz::ItemKind::artist, id);
                                 });
                return browse::AlbumCard{.art = artOf(artist, kArtistArt),
                                         .title = artist->name,
                                         .subtitle = libraries ? artist->library.name : "",
                                         .onTap = [open, artist] { open(artist); },
                                         .onMenu = [menu, artist](view::Point at) { menu(artist, at); },
                                         .circular = true,
                                         .placeholder = artistIcon(false),
                                         .off = off};
              }};
        }
        return fx::SmoothWheel{
            .builder = [artists, libraries](view::Context&, const std::shared_ptr<fx::SmoothWheelController>& wheel) {
              return View(view::Scroll{
                  .segments = {view::Piece{.child = Box{.height = kArtistTop}},
                               view::Items{.count = artists.size(),
                                           .extent = kRowExtent,
                                           .builder = [artists, libraries](view::Context&, std::size_t i) -> View {
                                             // Keyed by the artist's id so that a row's state
                                             // follows its artist when the list changes. By
                                             // position alone, the remembered focus on the stars
                                             // could pass to a different artist.
                                             return View(ArtistTile{.artist = artists[i], .libraryLine = libraries})
                                                 .keyed(artists[i]->id);
                                           }},
                               view::Piece{.child = Box{.height = kListBottom}}},
                  .controller = wheel});
            }};
      },
      std::move(onShown));
}

class FavoritesState final : public view::State<FavoritesScreen> {
 protected:
  void init() override {
    auto settings = context().service<state::AppSettings>();
    // Without settings the page starts as a list.
    grid_ = settings && settings->gridFor(kKey, false);
    auto appState = context().service<app::AppState>();
    auto filter = context().service<state::LibraryFilter>();
    auto library = appState ? appState->library() : nullptr;
    // The library and the selection are read now, while the context is at hand, and passed along,
    // so the coroutine never needs the context. It gets the page weakly and does not keep a closed
    // page alive.
    base::spawn(openFirstStarred(weakSelf(), library, filter ? filter->selection() : kz::LibraryFilter()));
  }

  View build(view::Context& context) override {
    auto scope = browse::watchScope(context, false);
    auto self = weakSelf();
    // Stands in as tracks while no tab is settled, for the header and the play pills. The body
    // tests `tab_` itself and shows the ring meanwhile.
    const Tab shownTab = tab_.value_or(Tab::tracks);
    auto pick = [self](Tab tab) {
      auto state = self.lock();
      if (!state || !state->mounted()) return;
      // Once the user picks a tab, the opening request is dropped. A tracks tab built later, for
      // example after a visit to Albums, then sends its own request and finds what was starred in
      // between.
      state->setState([&] {
        state->tab_ = tab;
        state->firstTracks_.reset();
      });
    };
    std::weak_ptr<core::CombinedBackend> library = scope.library;
    auto selection = scope.selection;
    auto play = [self, library, selection](shell::PlayAction action) {
      auto state = self.lock();
      if (!state || !state->mounted()) return;
      shell::runFrom(
          state->context(), action,
          [self, library, selection]() -> base::Task<kz::TrackList> {
            // The tab is read when the tracks are asked for, not when the pill was built. Should
            // the page be gone by then, tracks are assumed.
            auto state = self.lock();
            const Tab tab = state && state->tab_ ? *state->tab_ : Tab::tracks;
            return tracksOf(library.lock(), tab, selection);
          },
          kPlayLabel);
    };
    // With nothing starred of the kind shown, the play pills rest: they would play nothing.
    const bool playable = !emptyTabs_[static_cast<std::size_t>(shownTab)];
    // The header's rule is left out only for the tracks tab as a list, where the track list has a
    // header of its own directly below.
    View header = browse::PageHeader{
        .title = "Starred",
        .actions =
            {fx::FxPill{.label = "Play all",
                        .onTap = playable ? view::Action([play] { play(shell::PlayAction::play); }) : view::Action(),
                        .icon = fx::namedIcon("play"),
                        .primary = true,
                        .height = kPillHeight},
             fx::FxPill{.label = "Shuffle",
                        .onTap = playable ? view::Action([play] { play(shell::PlayAction::shuffle); }) : view::Action(),
                        .icon = fx::namedIcon("shuffle"),
                        .height = kPillHeight},
             browse::ViewToggle{.grid = grid_,
                                .onChange =
                                    [self](bool grid) {
                                      auto state = self.lock();
                                      if (!state || !state->mounted()) return;
                                      // The view changes at once, and the choice is saved
                                      // separately if there are settings.
                                      state->setState([&] { state->grid_ = grid; });
                                      if (auto settings = state->context().service<state::AppSettings>())
                                        base::spawn(settings->setGrid(kKey, grid));
                                    }}},
        .bottom = TabSwitch{.chosen = tab_, .onPick = pick},
        .rule = !(shownTab == Tab::tracks && !grid_)};
    View body;
    const auto ratingsStored = browse::watchStoredRatings(context);
    // The count is part of the key, so storing a rating turns an ending of "|3" into "|4" and the
    // albums or artists are loaded again. The tracks tab gets the count as a field instead and
    // compares it itself.
    const std::string key = browse::loadKey(scope) + "|" + std::to_string(ratingsStored);
    // Takes the tab of this build along, so a report that arrives after a switch is still noted
    // under the tab it is about.
    auto onShown = [self, shownTab](bool empty) {
      auto state = self.lock();
      if (!state || !state->mounted()) return;
      auto& known = state->emptyTabs_[static_cast<std::size_t>(shownTab)];
      // Only a changed answer causes a build. Without this test each report would rebuild the
      // page, whose list would report again, without end.
      if (known != empty) state->setState([&] { known = empty; });
    };
    if (!tab_) {
      body = fx::FxLoading{};
    } else if (*tab_ == Tab::tracks) {
      // When the opening search settles here, `firstTracks_` holds the request it has already
      // awaited, and the tab takes that over. It is empty after a pick by the user, and the tab
      // then asks for itself.
      body = StarredTracks{.selection = scope.selection,
                           .grid = grid_,
                           .first = firstTracks_,
                           .ratingsStored = ratingsStored,
                           .onShown = onShown};
    } else if (*tab_ == Tab::albums) {
      body = starredAlbums(context, scope.library, scope.selection, grid_, key, onShown);
    } else {
      body = starredArtists(context, scope.library, scope.selection, grid_, key, onShown);
    }
    return fx::ScrollShadow{
        .child = view::Column{.children = {header, view::Expanded{.child = body}}, .cross = view::CrossAxis::stretch}};
  }

 private:
  std::weak_ptr<FavoritesState> weakSelf() { return std::static_pointer_cast<FavoritesState>(shared_from_this()); }

  // Static, and given the page weakly, because the awaits may outlast the page; a member coroutine
  // would lean on `this` after it had gone.
  static base::Task<> openFirstStarred(std::weak_ptr<FavoritesState> weak,
                                       std::shared_ptr<core::CombinedBackend> library, kz::LibraryFilter selection) {
    if (!library) {
      // Settling even without a library ends the loading ring; the tracks tab then shows its empty
      // message.
      settle(weak, Tab::tracks);
      co_return;
    }
    auto tracks = library->favoriteTracks(selection);
    // Stored before the first await, so the request is in place by the time a tab is settled.
    if (auto state = weak.lock()) state->firstTracks_ = tracks;
    Tab candidate = Tab::tracks;
    try {
      // One kind is asked for at a time, and the next only if the last was empty. With no tracks
      // but two albums, Albums is chosen and the artists are not asked for. With nothing starred
      // at all, the candidate stays at tracks.
      if ((co_await tracks).empty()) {
        if (!(co_await library->favoriteAlbums(selection)).empty()) {
          candidate = Tab::albums;
        } else if (!(co_await library->favoriteArtists(selection)).empty()) {
          candidate = Tab::artists;
        }
      }
    } catch (...) {
      // A failure must still settle on a tab, or the ring would stay. If the tracks request was
      // the one that failed, the tab takes over that same request and shows its error with a
      // retry.
      candidate = Tab::tracks;
    }
    settle(weak, candidate);
  }

  // Does nothing when the page is gone, unmounted or already has a tab. The last test lets a pick
  // made during the search stand.
  static void settle(const std::weak_ptr<FavoritesState>& weak, Tab tab) {
    auto state = weak.lock();
    if (!state || !state->mounted() || state->tab_) return;
    state->setState([&] { state->tab_ = tab; });
  }

  bool grid_ = false;
  // Empty while the opening search runs, then set once by `settle` or at any time by the user's
  // pick, and never emptied again.
  std::optional<Tab> tab_;
  // The tracks request sent on opening, kept for the tracks tab until the user picks a tab.
  std::optional<base::Task<kz::TrackList>> firstTracks_;
  /// The tabs whose list was last shown empty.
  std::array<bool, 3> emptyTabs_{};
};

}  // namespace

std::shared_ptr<view::StateBase> FavoritesScreen::createState() const { return base::make<FavoritesState>(); }

}  // namespace ui::tracks
