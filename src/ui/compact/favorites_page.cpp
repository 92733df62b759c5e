// The compact starred page: chips for tracks, albums and artists over the starred items of the chosen kind. It opens
// on the first kind that has any, unless the user picks one while it is still asking.
#include <vector>

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "ui/browse/filtered_future.hpp"
#include "ui/compact/compact_pages.hpp"
#include "ui/compact/compact_rows.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/toggles.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"

namespace ui::compact {

using view::Box;
using view::View;

namespace {

// These values name the selected chip and also pick the branch of the switch in build, so a new
// kind needs a chip and a case there and a question in firstStarred.
enum class FavoriteKind { tracks, albums, artists };

/// The first kind with starred items; tracks when none has any or an ask fails.
base::Task<FavoriteKind> firstStarred(std::shared_ptr<core::CombinedBackend> library, kz::LibraryFilter selection) {
  // With no library there is nothing to ask, so the page opens on tracks, whose own loader then
  // answers with an empty list.
  if (!library) co_return FavoriteKind::tracks;
  try {
    // The kinds are asked one after the other and the first non-empty answer ends the search. With
    // no starred tracks and two starred albums the result is albums, and artists are not asked
    // for.
    if (!(co_await library->favoriteTracks(selection)).empty()) co_return FavoriteKind::tracks;
    if (!(co_await library->favoriteAlbums(selection)).empty()) co_return FavoriteKind::albums;
    if (!(co_await library->favoriteArtists(selection)).empty()) co_return FavoriteKind::artists;
  } catch (...) {
  }
  // Reached when all three lists are empty and also when one of the calls threw. Swallowing the
  // error still yields a kind, so the page can leave its spinner; a throw while asking for albums
  // also skips the question about artists.
  co_return FavoriteKind::tracks;
}

// Holds the chosen kind and rebuilds around it: a spinner until a kind is known, then the chips
// over the list of that kind.
class CompactFavoritesState final : public view::State<CompactFavorites> {
 public:
  // The search is spawned rather than awaited, so the first build runs without its answer. It uses
  // the library and the filter selection of this moment, and a later change of the filter does not
  // choose the kind again.
  void init() override {
    auto appState = context().service<app::AppState>();
    base::spawn(openFirstStarred(appState ? appState->library() : nullptr, selectionOf(context())));
  }

  View build(view::Context& context) override {
    // Past this line kind_ holds a value, which the dereference in the switch below relies on.
    if (!kind_) return fx::FxSpinner{.size = 18};
    // The chips' callbacks hold the state weakly, so a callback that outlives the page neither
    // prolongs the state's life nor calls setState on an unmounted one.
    auto weak = std::weak_ptr(std::static_pointer_cast<CompactFavoritesState>(shared_from_this()));
    const auto chip = [&](FavoriteKind kind, std::string label) -> View {
      return fx::FxChip{.label = std::move(label), .selected = kind_ == kind, .onTap = [weak, kind] {
                          if (auto held = weak.lock(); held && held->mounted())
                            held->setState([&] { held->kind_ = kind; });
                        }};
    };
    // The chips are handed to each list as its header, so they scroll with the rows and stay in
    // place above the empty message, where the user can still switch kinds.
    View chips =
        Box{.padding = {.left = 16, .top = 12, .right = 16, .bottom = 4},
            .child = view::Wrap{.children = {chip(FavoriteKind::tracks, "Tracks"), chip(FavoriteKind::albums, "Albums"),
                                             chip(FavoriteKind::artists, "Artists")},
                                .spacing = 8,
                                .runSpacing = 8}};
    // A new list for each kind, so that switching always loads afresh.
    switch (*kind_) {
      case FavoriteKind::tracks:
        return View(browse::FilteredFuture<kz::TrackList>{
                        .load = [](std::shared_ptr<core::CombinedBackend> library,
                                   kz::LibraryFilter selection) -> base::Task<kz::TrackList> {
                          // A missing library counts as an empty result, not as an error, so the
                          // builder still runs and shows the chips with the empty message.
                          if (!library) return base::completed(kz::TrackList());
                          return library->favoriteTracks(selection);
                        },
                        .builder = [chips](view::Context& c, const kz::TrackList& tracks) -> View {
                          // Rows keep only weak references to the services and lock them at the
                          // moment of a tap.
                          std::weak_ptr<playback::PlayerService> player = c.service<playback::PlayerService>();
                          std::weak_ptr<app::AppState> appState = c.service<app::AppState>();
                          return CompactRows{
                              .count = tracks.size(),
                              .row = [tracks, player, appState](view::Context&, std::size_t i) -> View {
                                // A tap hands over the whole starred list with the row's position,
                                // not just the one track: the third row passes every starred track
                                // and index 2.
                                return CompactTrackRow{.track = tracks[i], .onTap = [tracks, player, appState, i] {
                                                         auto held = player.lock();
                                                         auto state = appState.lock();
                                                         auto lib = state ? state->library() : nullptr;
                                                         if (!held || !lib) return;
                                                         base::spawn(held->playPicked(
                                                             lib, std::vector<kz::Track>(tracks.begin(), tracks.end()),
                                                             "Starred tracks", static_cast<int>(i)));
                                                       }};
                              },
                              .header = chips,
                              .empty = CompactEmpty{
                                  .text = "No starred tracks yet",
                                  .detail = "Rate a track with the stars, or press L while it plays to give it five."}};
                        },
                        .watchRatings = true})
            .keyed("tracks");
      // Album rows need no tap handler from here, since CompactAlbumRow opens the album's page
      // itself; the same holds for the artist rows below.
      case FavoriteKind::albums:
        return View(browse::FilteredFuture<kz::AlbumList>{
                        .load = [](std::shared_ptr<core::CombinedBackend> library,
                                   kz::LibraryFilter selection) -> base::Task<kz::AlbumList> {
                          if (!library) return base::completed(kz::AlbumList());
                          return library->favoriteAlbums(selection);
                        },
                        .builder = [chips](view::Context&, const kz::AlbumList& albums) -> View {
                          return CompactRows{.count = albums.size(),
                                             .row = [albums](view::Context&, std::size_t i) -> View {
                                               return CompactAlbumRow{.album = albums[i]};
                                             },
                                             .header = chips,
                                             .empty = CompactEmpty{.text = "No starred albums yet"}};
                        },
                        .watchRatings = true})
            .keyed("albums");
      case FavoriteKind::artists:
        return View(browse::FilteredFuture<kz::ArtistList>{
                        .load = [](std::shared_ptr<core::CombinedBackend> library,
                                   kz::LibraryFilter selection) -> base::Task<kz::ArtistList> {
                          if (!library) return base::completed(kz::ArtistList());
                          return library->favoriteArtists(selection);
                        },
                        .builder = [chips](view::Context&, const kz::ArtistList& artists) -> View {
                          return CompactRows{.count = artists.size(),
                                             .row = [artists](view::Context&, std::size_t i) -> View {
                                               return CompactArtistRow{.artist = artists[i]};
                                             },
                                             .header = chips,
                                             .empty = CompactEmpty{.text = "No starred artists yet"}};
                        },
                        .watchRatings = true})
            .keyed("artists");
    }
    // Each enumerator returns above, so this only gives the function a value on the path after the
    // switch.
    return View();
  }

 private:
  // Both parameters are taken by value, so the coroutine keeps them across its suspension.
  base::Task<> openFirstStarred(std::shared_ptr<core::CombinedBackend> library, kz::LibraryFilter selection) {
    const auto found = co_await firstStarred(std::move(library), std::move(selection));
    // A kind the user chose meanwhile wins.
    if (!mounted() || kind_) co_return;
    // Setting the kind through setState triggers the build that replaces the spinner.
    setState([&] { kind_ = found; });
  }

  // Empty means that no kind is known yet; once set it changes to another kind but is not emptied
  // again.
  std::optional<FavoriteKind> kind_;
};

}  // namespace

std::shared_ptr<view::StateBase> CompactFavorites::createState() const {
  return std::make_shared<CompactFavoritesState>();
}

}  // namespace ui::compact
