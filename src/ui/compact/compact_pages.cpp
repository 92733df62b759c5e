/*
 * Supplies the small player's library pages and the functions that push them on its navigator. The
 * list pages share one path: a loader runs for the current library selection, and a builder turns
 * the result into compact rows, with a head on the genre, artist and playlist pages. The home page
 * is a single scrolled column with sections that load on their own, and the radios are read
 * straight from their store. Actions and loaders hold services weakly and look them up when they
 * run, so an open page does not keep a closed library alive, and a missing library gives an empty
 * list or no action.
 */
#include "ui/compact/compact_pages.hpp"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "base/text.hpp"
#include "books/book_rules.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "state/library_listings.hpp"
#include "state/playlists_store.hpp"
#include "state/saved_radios.hpp"
#include "state/track_sorting.hpp"
#include "theme/fx_theme.hpp"
#include "ui/books/book_actions.hpp"
#include "ui/browse/filtered_future.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/browse/page_header.hpp"
#include "ui/browse/play.hpp"
#include "ui/compact/compact_rows.hpp"
#include "ui/credits/artist_music.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/item_entries.hpp"
#include "ui/fx/lyric_rows.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/fx/toggles.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/genres/genres_screen.hpp"
#include "ui/play/shuffle_everything.hpp"
#include "ui/radios/radios_screen.hpp"
#include "ui/tracks/item_menus.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/navigator.hpp"
#include "view/scroll.hpp"

namespace ui::compact {

using browse::FilteredFuture;
using view::Box;
using view::View;

namespace {

// The size asked of the backend for a head's picture; the radio rows ask for 80.
constexpr int kHeadArt = 160;
// The limit given to each of the two recent calls.
constexpr int kRecentAlbums = 12;

// Gives nothing without a library or a thumb, and the head is then left with its icon.
std::optional<std::string> headArt(view::Context& context, const std::optional<std::string>& thumb) {
  auto library = browse::combinedLibrary(context);
  if (!library || !thumb) return std::nullopt;
  return library->imageUri(*thumb, kHeadArt);
}

/// Reads the shared lists of the library for the application state's generation at the time of the load.
std::function<std::shared_ptr<state::LibraryListings>()> listingsFor(view::Context& context) {
  // Only the weak pointer is taken at build time. The listings are found when the returned
  // function runs, so a load started later sees the state of that moment; callers have to test the
  // result for null.
  std::weak_ptr<app::AppState> appState = context.service<app::AppState>();
  return [appState] { return browse::listingsOf(appState.lock()); };
}

/// The artist's own albums, else those it is credited on.
base::Task<kz::AlbumList> ownOrCredited(std::shared_ptr<core::CombinedBackend> library, kz::Artist artist) {
  // The credits are asked for only when this comes back empty, so an artist with albums costs one
  // call. Both parameters are taken by value because the coroutine goes on after its caller's
  // arguments are gone.
  auto own = co_await library->albumsForArtist(artist->id);
  if (!own.empty()) co_return own;
  co_return kz::AlbumList(co_await credits::albumsCreditedTo(library, artist));
}

/// Plays `tracks` from `index` under `label`.
view::Action playFrom(view::Context& context, kz::TrackList tracks, std::string label, int index,
                      std::set<std::string> picked = {}, std::optional<std::string> thumb = std::nullopt) {
  // The action can be tapped long after this build, so it carries copies of the list, label and
  // index and takes hold of the player and library only then. index counts in tracks as passed, so
  // callers have to pass the list in the order shown.
  std::weak_ptr<playback::PlayerService> player = context.service<playback::PlayerService>();
  std::weak_ptr<app::AppState> appState = context.service<app::AppState>();
  return [player, appState, tracks, label, index, picked, thumb] {
    auto held = player.lock();
    auto state = appState.lock();
    // Asks the application state at the time of the tap, so the library in use then is the one
    // that plays.
    auto library = state ? state->library() : nullptr;
    if (!held || !library) return;
    base::spawn(
        held->playPicked(library, std::vector<kz::Track>(tracks.begin(), tracks.end()), label, index, picked, thumb));
  };
}

View noteOf(std::string text, std::string detail = {}) {
  return CompactEmpty{.text = std::move(text), .detail = std::move(detail)};
}

/// A section's caption on the home page.
View sectionLabel(std::string text) {
  return Box{.padding = {.left = 8, .top = 18, .right = 8, .bottom = 6},
             .child = browse::SectionLabel{std::move(text)}};
}

/// One of the home page's two album sections: nothing at all without albums.
View recentSection(std::string label, bool added, books::LibraryIds bookLibraries) {
  // added chooses between the two backend calls; everything else is the same for both sections.
  return FilteredFuture<std::vector<kz::Album>>{
      .load = [added, bookLibraries](std::shared_ptr<core::CombinedBackend> library,
                                     kz::LibraryFilter selection) -> base::Task<std::vector<kz::Album>> {
        // Without a library the list is empty, and the builder then shows nothing.
        if (!library) return base::completed(std::vector<kz::Album>());
        // The fetch is passed in as a function, so that musicAlbumsOf can choose which libraries
        // to ask with the book libraries in view.
        return books::musicAlbumsOf(
            [library, added](kz::LibraryFilter ids) {
              return added ? library->recentlyAdded(ids, kRecentAlbums) : library->recentlyPlayed(ids, kRecentAlbums);
            },
            selection, library->libraries(), bookLibraries);
      },
      .builder = [label](view::Context&, const std::vector<kz::Album>& albums) -> View {
        // Returns before the caption is made, so an empty section leaves no caption without rows.
        if (albums.empty()) return Box{};
        std::vector<View> rows = {sectionLabel(label)};
        for (const auto& album : albums) rows.push_back(CompactAlbumRow{.album = album});
        // Shrinks to the height of its rows, since it is one part of the home page's longer
        // column.
        return view::Column{.children = std::move(rows), .cross = view::CrossAxis::stretch, .shrink = true};
      }};
}

/// The loader of a page, with the book libraries bound for loaders that need them.
template <class T>
using Loader = std::function<base::Task<T>(std::shared_ptr<core::CombinedBackend>, kz::LibraryFilter)>;

/// A root page of rows over a list loaded through the filter.
template <class T>
View listPage(Loader<T> load, std::function<View(view::Context&, const T&)> builder, bool watchArtists = false) {
  // Ties a loader to a builder of the same type T. watchArtists is off unless a page asks for it,
  // as the artists page does.
  return FilteredFuture<T>{.load = std::move(load), .builder = std::move(builder), .watchArtists = watchArtists};
}

}  // namespace

// Reads the selection once without watching it, which suits menus and builders run by something
// that already follows the filter. No filter service gives the empty selection.
kz::LibraryFilter selectionOf(view::Context& context) {
  auto filter = context.service<state::LibraryFilter>();
  return filter ? filter->selection() : std::nullopt;
}

// The view is captured by value, so the route can build it again at any time, and the title goes
// along as the route's name.
base::Task<std::any> pushCompact(view::NavigatorState& navigator, std::string title, View page) {
  return navigator.push(view::Route{.builder = [page](view::Context&) { return page; }, .name = std::move(title)});
}

base::Task<std::any> openCompactArtist(view::NavigatorState& navigator, kz::Artist artist) {
  // Copied in a statement of its own, since the next one moves the artist away and the order in
  // which call arguments are evaluated is not fixed.
  auto name = artist->name;
  return pushCompact(navigator, std::move(name), CompactArtist{.artist = std::move(artist)});
}

base::Task<std::any> openCompactPlaylist(view::NavigatorState& navigator, kz::Playlist playlist) {
  // Copied before the move below, as for the artist.
  auto title = playlist->title;
  return pushCompact(navigator, std::move(title), CompactPlaylist{.playlist = std::move(playlist)});
}

// Blank is judged on the trimmed text but the title itself is not trimmed: three spaces become the
// stand-by name, while a title with a space in front keeps it.
base::Task<std::any> openCompactAlbum(view::NavigatorState& navigator, kz::Album album) {
  // The route keeps the title as given; only a blank one is named.
  auto title = base::text::trim(album->title).empty() ? std::string("Unknown album") : album->title;
  return pushCompact(navigator, std::move(title), CompactAlbum{.album = std::move(album)});
}

// The overloads that take a context look up the navigator from where they are called, so they suit
// code inside a page. Code beside the stack, such as the wide layout's left pane, passes the
// navigator itself.
base::Task<std::any> pushCompact(view::Context& context, std::string title, View page) {
  return pushCompact(view::navigatorOf(context), std::move(title), std::move(page));
}

base::Task<std::any> openCompactArtist(view::Context& context, kz::Artist artist) {
  return openCompactArtist(view::navigatorOf(context), std::move(artist));
}

base::Task<std::any> openCompactPlaylist(view::Context& context, kz::Playlist playlist) {
  return openCompactPlaylist(view::navigatorOf(context), std::move(playlist));
}

base::Task<std::any> openCompactAlbum(view::Context& context, kz::Album album) {
  return openCompactAlbum(view::navigatorOf(context), std::move(album));
}

// ---- root pages ----

View CompactHome::build(view::Context& context) const {
  // Puts the shuffle button, the playlists and the two recent sections in one column. It watches
  // the filter and the playlists, so a change in either builds the page again with new closures.
  auto library = browse::combinedLibrary(context);
  auto filter = context.watchService<state::LibraryFilter>();
  auto playlists = context.watchService<state::PlaylistsStore>();
  // The selected value is not used here; the call makes the page follow that one setting, which
  // books further down depends on. The test comes first because the service may be missing.
  if (context.service<state::AppSettings>())
    context.selectService<state::AppSettings>([](state::AppSettings& s) { return s.bookLibraries(); });
  const auto selection = filter ? filter->selection() : std::nullopt;
  std::vector<View> children;
  std::weak_ptr<playback::PlayerService> player = context.service<playback::PlayerService>();
  std::weak_ptr<core::CombinedBackend> weakLibrary = library;
  // The selection is taken at build time, which is enough because the page is built again when the
  // filter changes. The toast host is taken now as well, since the tap handler is given no
  // context.
  children.push_back(
      Box{.padding = {.left = 8, .top = 8, .right = 8},
          .align = view::Alignment::centerLeft(),
          .child = view::ScaleDown{
              .child = fx::FxPill{.label = "Shuffle everything",
                                  .onTap =
                                      [player, weakLibrary, selection, toasts = fx::toastHostOf(context)] {
                                        auto held = player.lock();
                                        auto lib = weakLibrary.lock();
                                        // Both are needed for the shuffle, so a tap after either
                                        // has gone does nothing.
                                        if (held && lib)
                                          base::spawn(play::shuffleEverything(held, lib, selection, toasts));
                                      },
                                  .icon = fx::namedIcon("shuffle"),
                                  .height = 38}}});
  if (playlists) {
    // The playlists are narrowed to the selection first, so the caption is left out when none of
    // them can be seen.
    const auto shown = playlists->visibleFor(selection);
    if (!shown.empty()) {
      children.push_back(sectionLabel("Playlists"));
      for (const auto& playlist : shown) children.push_back(CompactPlaylistRow{.playlist = playlist});
    }
  }
  const auto books = audiobooks::BookActions::libraries(context);
  children.push_back(recentSection("Recently added", true, books));
  children.push_back(recentSection("Recently played", false, books));
  // These 8 px add to the 8 px of the captions and the button, which puts both 16 px from the
  // edge.
  View column = Box{.padding = {.left = 8, .right = 8, .bottom = 16},
                    .child = view::Column{.children = std::move(children), .cross = view::CrossAxis::stretch}};
  // The whole column is one piece of the scroll. That is fine for a short page; the long lists use
  // CompactRows, which asks for rows by index.
  return fx::SmoothWheel{.builder = [column](view::Context&, const std::shared_ptr<fx::SmoothWheelController>& wheel) {
    return View(view::Scroll{.segments = {view::Piece{.child = column}}, .controller = wheel});
  }};
}

// Loads from the listings shared with other pages and sorts the result in the builder.
View CompactAlbums::build(view::Context& context) const {
  auto listings = listingsFor(context);
  return listPage<kz::AlbumList>(
      [listings](std::shared_ptr<core::CombinedBackend> library,
                 kz::LibraryFilter selection) -> base::Task<kz::AlbumList> {
        auto shared = listings();
        // No listings means no library to read from, and the page then shows its empty note.
        if (!shared) return base::completed(kz::AlbumList());
        return shared->albums(selection);
      },
      [](view::Context&, const kz::AlbumList& loaded) -> View {
        // Sorted into a list of its own, which the row function captures, so count and index refer
        // to the same order.
        auto albums = state::sortAlbums(loaded, state::AlbumSort{});
        return CompactRows{
            .count = albums.size(),
            .row = [albums](view::Context&, std::size_t i) -> View { return CompactAlbumRow{.album = albums[i]}; },
            .empty = noteOf("No albums")};
      });
}

// Serves both artists and composers; the composers flag picks the list, the kind of row and the
// empty note.
View CompactArtists::build(view::Context& context) const {
  auto library = browse::combinedLibrary(context);
  // The library's name on a row tells something only when there are several libraries to tell
  // apart.
  const bool many = library && library->libraries().size() > 1;
  const bool withLibrary = !composers && many;
  const auto books = audiobooks::BookActions::libraries(context);
  auto listings = listingsFor(context);
  // composers is captured as a copy under its own name, so the lambdas do not hold this, which may
  // be gone when a load ends. The true at the end of the call turns on watchArtists.
  return listPage<kz::ArtistList>(
      [listings, composers = composers, books](std::shared_ptr<core::CombinedBackend> lib,
                                               kz::LibraryFilter selection) -> base::Task<kz::ArtistList> {
        auto shared = listings();
        if (!shared) return base::completed(kz::ArtistList());
        // Only the composers' list takes the book libraries into account.
        return composers ? shared->musicComposers(selection, books) : shared->artists(selection);
      },
      [withLibrary, composers = composers](view::Context&, const kz::ArtistList& artists) -> View {
        return CompactRows{.count = artists.size(),
                           .row = [artists, withLibrary, composers](view::Context&, std::size_t i) -> View {
                             return CompactArtistRow{
                                 .artist = artists[i], .withLibrary = withLibrary, .composer = composers};
                           },
                           .empty = noteOf(composers ? "No composers" : "No artists")};
      },
      true);
}

// Follows the same path as the albums page, but a tap plays the row's track with the whole list
// around it.
View CompactTracks::build(view::Context& context) const {
  auto listings = listingsFor(context);
  return listPage<kz::TrackList>(
      [listings](std::shared_ptr<core::CombinedBackend> library,
                 kz::LibraryFilter selection) -> base::Task<kz::TrackList> {
        auto shared = listings();
        if (!shared) return base::completed(kz::TrackList());
        return shared->tracks(selection);
      },
      [](view::Context&, const kz::TrackList& loaded) -> View {
        // Sorted by title before the rows are made, because the index a tap passes on counts in
        // this order. If C, A, B is loaded, the rows read A, B, C, and a tap on the second passes
        // 1 and plays B.
        auto tracks = state::sortTracks(loaded, state::TrackSort{.column = state::TrackColumn::title});
        return CompactRows{.count = tracks.size(),
                           .row = [tracks](view::Context& c, std::size_t i) -> View {
                             return CompactTrackRow{.track = tracks[i],
                                                    .onTap = playFrom(c, tracks, "Tracks", static_cast<int>(i))};
                           },
                           .empty = noteOf("No tracks")};
      });
}

// Asks the library directly, unlike the albums, artists and tracks pages, which go through the
// shared listings.
View CompactGenres::build(view::Context&) const {
  return listPage<kz::GenreList>(
      [](std::shared_ptr<core::CombinedBackend> library, kz::LibraryFilter selection) -> base::Task<kz::GenreList> {
        if (!library) return base::completed(kz::GenreList());
        return library->genres(selection);
      },
      [](view::Context&, const kz::GenreList& genres) -> View {
        return CompactRows{
            .count = genres.size(),
            .row = [genres](view::Context& c, std::size_t i) -> View {
              const auto& genre = genres[i];
              view::Context* here = &c;
              return CompactRow{
                  .title = genre.name,
                  .leading = fx::FxIcon{.icon = fx::namedIcon("tag"), .size = 16, .color = theme::fxOf(c).colors.faint},
                  .trailing = chevron(),
                  .onTap = [here, genre] { base::spawn(pushCompact(*here, genre.name, CompactGenre{.genre = genre})); },
                  .menu =
                      [genre](view::Context& at) {
                        // Looked up when the menu opens, from the context the menu is given. The
                        // library itself is taken later still, when an entry asks for the tracks.
                        std::weak_ptr<app::AppState> appState = at.service<app::AppState>();
                        const auto selection = selectionOf(at);
                        return playMenu(at,
                                        [appState, selection, name = genre.name]() -> base::Task<kz::TrackList> {
                                          auto state = appState.lock();
                                          auto library = state ? state->library() : nullptr;
                                          // The leading :: matters: within ui::compact a plain
                                          // shell would find the nested ui::shell wherever that is
                                          // declared.
                                          if (!library) return ::shell::loaded({});
                                          return genres::genreTracks(library, selection, name);
                                        },
                                        genre.name, {.radio = kz::RadioSeed::genre(genre.name)});
                      }};
            },
            .empty = noteOf("No genres", "Genre tags on your files show up here.")};
      });
}

// Has no loader: the radios come straight from their store, and watching the store and the
// playlists keeps the rows up to date.
View CompactRadios::build(view::Context& context) const {
  auto radios = context.watchService<state::SavedRadios>();
  auto playlists = context.watchService<state::PlaylistsStore>();
  auto library = browse::combinedLibrary(context);
  std::vector<state::SavedRadio> shown;
  // Without a library the list stays empty, since which radios are visible depends on it.
  if (radios && library) shown = radios->visibleFor(*library, playlists && playlists->hasUserOrder());
  std::weak_ptr<core::CombinedBackend> weakLibrary = library;
  return CompactRows{.count = shown.size(),
                     .row = [shown, weakLibrary](view::Context& c, std::size_t i) -> View {
                       const auto& radio = shown[i];
                       // The library is needed for the cover address alone; if it has gone, or the
                       // radio has no thumb, the row is left with its placeholder icon.
                       auto held = weakLibrary.lock();
                       view::Context* here = &c;
                       return CompactRow{
                           .title = radio.name,
                           .subtitle = radios::radioKindLabel(radio),
                           .art = held && radio.seed.thumb ? held->imageUri(*radio.seed.thumb, 80) : std::nullopt,
                           .placeholder = fx::namedIcon("radio"),
                           .onTap = [here, radio] { radios::RadioActions::play(*here, radio); },
                           .menu = [radio](view::Context& at) { return radios::RadioActions::menu(at, radio); }};
                     },
                     .empty = noteOf("No radios yet", "Start one from any track, album, artist or genre.")};
}

// ---- pushed pages ----

View CompactGenre::build(view::Context&) const {
  // A local copy, so that the lambdas below capture the genre and not this.
  const auto genre = this->genre;
  // The rows are the genre's albums, while the head plays its tracks. Those are not part of the
  // loaded list, so the head has a loader of its own that runs when asked.
  return listPage<kz::AlbumList>(
      [name = genre.name](std::shared_ptr<core::CombinedBackend> library,
                          kz::LibraryFilter selection) -> base::Task<kz::AlbumList> {
        if (!library) return base::completed(kz::AlbumList());
        return library->albumsForGenre(name, selection);
      },
      [genre](view::Context& c, const kz::AlbumList& albums) -> View {
        std::weak_ptr<app::AppState> appState = c.service<app::AppState>();
        // The head's loader keeps the selection this list was built for, so what it plays matches
        // the albums shown under it.
        const auto selection = selectionOf(c);
        return CompactRows{
            .count = albums.size(),
            .row = [albums](view::Context&, std::size_t i) -> View { return CompactAlbumRow{.album = albums[i]}; },
            .header = fx::CompactHead{.title = genre.name,
                                      .subtitle = fx::countOf(albums.size(), "album", "albums"),
                                      .icon = fx::namedIcon("tag"),
                                      .load = [appState, selection, name = genre.name]() -> base::Task<kz::TrackList> {
                                        auto state = appState.lock();
                                        auto library = state ? state->library() : nullptr;
                                        if (!library) return ::shell::loaded({});
                                        return genres::genreTracks(library, selection, name);
                                      }},
            .empty = noteOf("No albums in this genre")};
      });
}

// Lists the artist's albums under a head with a round picture. The picture's address is worked out
// here because the loader is given no context.
View CompactArtist::build(view::Context& context) const {
  const auto artist = this->artist;
  auto art = headArt(context, artist->thumb);
  // The loader leaves its filter parameter unnamed and unused, so the list and the count in the
  // head do not depend on the selection.
  return listPage<kz::AlbumList>(
      [artist](std::shared_ptr<core::CombinedBackend> library, kz::LibraryFilter) -> base::Task<kz::AlbumList> {
        if (!library) return base::completed(kz::AlbumList());
        return ownOrCredited(library, artist);
      },
      [artist, art](view::Context& c, const kz::AlbumList& albums) -> View {
        std::weak_ptr<app::AppState> appState = c.service<app::AppState>();
        // The rows leave out the artist's name, as the head above them gives it.
        return CompactRows{.count = albums.size(),
                           .row = [albums](view::Context&, std::size_t i) -> View {
                             return CompactAlbumRow{.album = albums[i], .withArtist = false};
                           },
                           .header = fx::CompactHead{.title = artist->name,
                                                     .subtitle = fx::countOf(albums.size(), "album", "albums"),
                                                     .uri = art,
                                                     .icon = fx::personIcon(),
                                                     .oval = true,
                                                     .load = [appState, artist]() -> base::Task<kz::TrackList> {
                                                       // The tracks are fetched for the artist as a whole
                                                       // and not gathered from the albums shown, and only
                                                       // when the head asks for them.
                                                       auto state = appState.lock();
                                                       auto library = state ? state->library() : nullptr;
                                                       if (!library) return ::shell::loaded({});
                                                       return credits::tracksOfArtist(library, artist);
                                                     },
                                                     .thumb = artist->thumb,
                                                     .picked = {artist->id}},
                           .empty = noteOf("No albums")};
      });
}

// Lists the playlist's tracks in the order they are loaded, with no sorting, so a row's index is
// also its place in what gets played.
View CompactPlaylist::build(view::Context& context) const {
  const auto playlist = this->playlist;
  auto art = headArt(context, playlist->thumb);
  // The store is optional: the loader passes on whatever the lock gives, which is null when there
  // is no store.
  std::weak_ptr<state::PlaylistsStore> store = context.service<state::PlaylistsStore>();
  return listPage<kz::TrackList>(
      [playlist, store](std::shared_ptr<core::CombinedBackend> library,
                        kz::LibraryFilter selection) -> base::Task<kz::TrackList> {
        if (!library) return base::completed(kz::TrackList());
        // The selection goes into the load, so the head counts the tracks that came back: a
        // playlist of ten with three in the chosen libraries reads as three.
        return browse::playlistTracks(library, store.lock(), selection, playlist);
      },
      [playlist, art](view::Context& c, const kz::TrackList& tracks) -> View {
        // The head hands out the tracks already loaded, with no second request, so it plays the
        // same list as a tap on a row.
        return CompactRows{
            .count = tracks.size(),
            .row = [tracks, playlist](view::Context& at, std::size_t i) -> View {
              // A tap on the third row passes index 2 in this list, with the playlist's title as
              // the label and its thumb as the picture.
              return CompactTrackRow{
                  .track = tracks[i],
                  .onTap = playFrom(at, tracks, playlist->title, static_cast<int>(i), {}, playlist->thumb)};
            },
            .header = fx::CompactHead{.title = playlist->title,
                                      .subtitle = fx::countOf(tracks.size(), "track", "tracks"),
                                      .uri = art,
                                      .icon = fx::listIcon(),
                                      .load = [tracks] { return ::shell::loaded(tracks); },
                                      .thumb = playlist->thumb},
            .empty = noteOf("Nothing to play here", "Its tracks are in libraries that are switched off.")};
      });
}

}  // namespace ui::compact
