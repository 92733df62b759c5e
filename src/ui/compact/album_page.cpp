// The compact page of one album, and the rule that reuses the album page on top instead of pushing it again.
#include <algorithm>
#include <set>
#include <vector>

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "theme/fx_theme.hpp"
#include "ui/album/album_screen.hpp"
#include "ui/browse/credit_links.hpp"
#include "ui/browse/filtered_future.hpp"
#include "ui/browse/live_pages.hpp"
#include "ui/compact/compact_pages.hpp"
#include "ui/compact/compact_rows.hpp"
#include "ui/fx/item_entries.hpp"
#include "ui/fx/lyric_rows.hpp"
#include "ui/fx/scrolling.hpp"
#include "view/navigator.hpp"
#include "view/scroll.hpp"

namespace ui::compact {

using view::View;

namespace {

constexpr int kHeadArt = 160;

// Declared ahead so that the alias below can name the class and the class can use the alias in its
// own methods.
class CompactAlbumState;

using LiveAlbums = browse::LivePages<CompactAlbumState>;

// State of one album page. It registers itself in `LiveAlbums` while it lives, which is how
// `goToCompactAlbum` finds it, and keeps the scroll controller and list handle across rebuilds so
// that a reveal can act on the list later.
class CompactAlbumState final : public view::State<CompactAlbum> {
 public:
  void init() override {
    // The track named at opening takes the same route as a later `show`: it waits in `reveal_`
    // until `list` runs with the tracks.
    reveal_ = view().select;
    LiveAlbums::add(std::static_pointer_cast<CompactAlbumState>(shared_from_this()));
  }

  void dispose() override { LiveAlbums::remove(this); }

  const std::string& albumId() const { return view().album->id; }

  /// Whether this page is the top route of `navigator`.
  bool onTopOf(view::NavigatorState& navigator) {
    // Checked first, because the lookups below need the context of a mounted page.
    if (!mounted()) return false;
    auto& own = view::navigatorOf(context());
    // The same album may be open under another navigator; that page does not count as this one's
    // top.
    if (&own != &navigator) return false;
    const auto* route = view::routeOf(context());
    return route && route->current;
  }

  /// Scrolls to the track once the tracks are shown.
  void show(std::string trackId) {
    // The rebuild is what triggers the reveal, since `list` hands the pending id to
    // `revealPending`. A newer id replaces one not yet used.
    setState([&] { reveal_ = std::move(trackId); });
  }

  View build(view::Context& context) override {
    const auto album = view().album;
    // The builder is stored in the view tree, so it holds the state weakly; a strong pointer there
    // would keep the page's state alive through its own view.
    auto weak = std::weak_ptr(std::static_pointer_cast<CompactAlbumState>(shared_from_this()));
    return browse::FilteredFuture<kz::TrackList>{
        .load = [id = album->id](std::shared_ptr<core::CombinedBackend> library,
                                 kz::LibraryFilter) -> base::Task<kz::TrackList> {
          // Without a source the load still succeeds, with no tracks, so the page shows its empty
          // text rather than the error state.
          if (!library) return ::shell::loaded({});
          return library->tracksForAlbum(id);
        },
        .builder = [weak](view::Context& c, const kz::TrackList& tracks) -> View {
          auto held = weak.lock();
          return held ? held->list(c, tracks) : View();
        }};
  }

 private:
  View list(view::Context& c, const kz::TrackList& tracks) {
    const auto album = view().album;
    const auto title = albumTitle(album);
    revealPending(c, tracks);
    // These ids go along with every play started here, from the head or from a row, marking the
    // album, and its artist when the id is known, as chosen by the user.
    std::set<std::string> picked{album->id};
    if (album->artistId) picked.insert(*album->artistId);
    auto appState = c.service<app::AppState>();
    auto library = appState ? appState->library() : nullptr;
    const auto& fx = theme::fxOf(c);
    view::Context* here = &c;
    fx::CompactHead head{.title = title,
                         .uri = library && album->thumb ? library->imageUri(*album->thumb, kHeadArt) : std::nullopt,
                         .icon = fx::discIcon(),
                         .load = [tracks] { return ::shell::loaded(tracks); },
                         .thumb = album->thumb,
                         .picked = picked};
    const std::string year = album->year ? std::to_string(*album->year) : "";
    // With a list of credited artists the credits line is used and the year becomes its suffix.
    // Otherwise the plain artist name is the subtitle, and it can be tapped only when the artist's
    // id is known.
    if (!album->artists.empty()) {
      head.credits = browse::AlbumArtistCredits{
          .album = album,
          .style = fx.small,
          .onArtist = [here](const kz::Artist& artist) { base::spawn(openCompactArtist(*here, artist)); },
          .suffix = year.empty() ? "" : " · " + year,
          .tabStop = true};
    } else {
      head.subtitle = album->artistName;
      // The separator appears only between two parts: "Name" and 1999 give "Name · 1999", while an
      // empty name gives just "1999".
      if (!year.empty()) head.subtitle += (head.subtitle.empty() ? "" : " · ") + year;
      if (album->artistId) {
        head.onSubtitle = [here, album] {
          base::spawn(openCompactArtist(*here, kz::Artist(kz::ArtistData{.id = *album->artistId,
                                                                         .name = album->artistName,
                                                                         .sortName = album->artistName,
                                                                         .library = album->library})));
        };
      }
    }
    // Rows keep the services weakly and lock them on the tap, so a row does not extend their life.
    std::weak_ptr<playback::PlayerService> player = c.service<playback::PlayerService>();
    std::weak_ptr<app::AppState> weakState = appState;
    return CompactRows{
        .count = tracks.size(),
        .row = [tracks, title, picked, thumb = album->thumb, player, weakState](view::Context&, std::size_t i) -> View {
          const auto& track = tracks[i];
          return CompactTrackRow{
              .track = track,
              .onTap =
                  [tracks, title, picked, thumb, player, weakState, i] {
                    auto held = player.lock();
                    auto state = weakState.lock();
                    // The library is read at the moment of the tap, so a source changed since the
                    // build is the one that plays.
                    auto lib = state ? state->library() : nullptr;
                    if (!held || !lib) return;
                    // The whole album is queued and `i` is the starting position, so tapping the
                    // third row passes index 2 and the tracks before it are still in the queue.
                    base::spawn(held->playPicked(lib, std::vector<kz::Track>(tracks.begin(), tracks.end()), title,
                                                 static_cast<int>(i), picked, thumb));
                  },
              .number = track->index.value_or(static_cast<int>(i) + 1)};
        },
        .header = head,
        .empty = CompactEmpty{.text = "No tracks"},
        .controller = scroll_,
        .listHandle = list_};
  }

  /// Uses a pending track to reveal once: after the frame, while the page is still there.
  void revealPending(view::Context& c, const kz::TrackList& tracks) {
    if (!reveal_) return;
    const auto id = *reveal_;
    // Cleared before the search, so a later rebuild does not scroll again, and an id that is not
    // among the tracks is dropped instead of retried.
    reveal_.reset();
    const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const kz::Track& t) { return t->id == id; });
    if (it == tracks.end()) return;
    // The offset is counted in whole rows from the first track: the track at index 7 lies 7 times
    // `kRowHeight` down. This holds only while the rows share that height.
    const double offset = static_cast<double>(it - tracks.begin()) * kRowHeight;
    auto weak = std::weak_ptr(std::static_pointer_cast<CompactAlbumState>(shared_from_this()));
    // The list is still being built at this point, so the scroll waits for the frame's end, when
    // the rows have been laid out. The page may have gone by then, hence the second check.
    c.afterFrame([weak, offset] {
      auto held = weak.lock();
      if (!held || !held->mounted()) return;
      base::spawn(album::revealRow(held->scroll_, held->list_, offset, kRowHeight));
    });
  }

  std::optional<std::string> reveal_;
  std::shared_ptr<fx::SmoothWheelController> scroll_ = std::make_shared<fx::SmoothWheelController>();
  view::Handle<> list_;
};

}  // namespace

std::shared_ptr<view::StateBase> CompactAlbum::createState() const { return std::make_shared<CompactAlbumState>(); }

base::Task<std::any> goToCompactAlbum(view::Context& context, kz::Album album, std::optional<std::string> select) {
  return goToCompactAlbum(view::navigatorOf(context), std::move(album), std::move(select));
}

// Looks for a live page that shows the same album and is on top in this navigator. If found, it
// only reveals the wanted track and the task completes at once; an album further down the stack is
// passed over and a new page is pushed.
base::Task<std::any> goToCompactAlbum(view::NavigatorState& navigator, kz::Album album,
                                      std::optional<std::string> select) {
  for (const auto& weak : LiveAlbums::live()) {
    auto page = weak.lock();
    if (!page || page->albumId() != album->id || !page->onTopOf(navigator)) continue;
    if (select) page->show(*select);
    return base::completed(std::any());
  }
  // Built before `album` is moved from in the call below. Trimming only tests for a blank title; a
  // title such as " Blue " is passed on with its spaces.
  auto title = base::text::trim(album->title).empty() ? std::string("Unknown album") : album->title;
  return pushCompact(navigator, std::move(title), CompactAlbum{.album = std::move(album), .select = std::move(select)});
}

}  // namespace ui::compact
