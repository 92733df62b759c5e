/*
 * Builds the track page from the list and index reader that a filtered future delivers, and redoes
 * sorting, filtering and facet gathering only when their inputs change. Each build runs follow,
 * then apply, then see: follow drops the index of an earlier list, and the other two read index_.
 * Lists up to state::kSortInSlicesAbove are handled inside the build; longer ones go to coroutines
 * that hold the state weakly. Before such a job writes its result through setState, it compares
 * its own inputs with the key kept in the state, so a replaced job ends without effect.
 */
#include "ui/tracks/tracks_screen.hpp"

#include <set>

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "base/worker.hpp"
#include "core/combined_backend.hpp"
#include "kz_core/genre.hpp"
#include "kz_core/slicer.hpp"
#include "playback/player_service.hpp"
#include "state/app_settings.hpp"
#include "state/library_listings.hpp"
#include "state/track_sorting.hpp"
#include "ui/browse/album_index.hpp"
#include "ui/browse/facets.hpp"
#include "ui/browse/filtered_future.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/browse/page_header.hpp"
#include "ui/browse/view_toggle.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/tracks/track_list.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/scroll.hpp"

namespace ui::tracks {

using state::TrackColumn;
using state::TrackSort;
using view::View;

namespace {

// The saved sort and view are both looked up by this key, so another value would not find choices
// that were saved before.
constexpr const char* kKey = "tracks";
constexpr const char* kLabel = "Tracks";
constexpr double kListTop = 4;

using Loaded = browse::ItemsWithIndex<kz::TrackList>;

// Works before the index has arrived: with a null index, or an album the index lacks,
// genresWithAlbum gets an empty album list beside the track's own genres.
std::vector<std::string> genresOf(const kz::Track& track, const browse::AlbumIndex* index) {
  std::optional<kz::Album> album;
  if (index) album = index->album(track->albumId);
  return kz::genresWithAlbum(track->genres, album ? (*album)->genres : std::vector<std::string>{});
}

// The track's own year wins over its album's: a track of 1999 on an album of 2005 gives 1999. The
// result is empty when neither has a year, or when the track has none and the index is not there
// yet.
std::optional<int> yearOf(const kz::Track& track, const browse::AlbumIndex* index) {
  if (track->year) return track->year;
  if (!index) return std::nullopt;
  const auto album = index->album(track->albumId);
  return album ? (*album)->year : std::nullopt;
}

// Keeps each cached result beside the inputs it was made from: shown_ with sortedFrom_ and
// sortedBy_, the facet choices with facetKey_, and the filtered list with its Filter. pending_ and
// filtering_ name the long jobs under way. A build compares these keys to decide whether to reuse
// a result, start a job or leave a running one alone.
class TracksState final : public view::State<TracksScreen> {
  /// What a facet filter was applied to: the sorted list, the album index and the chosen values.
  struct Filter {
    kz::TrackList from;
    std::shared_ptr<const browse::AlbumIndex> index;
    std::set<std::string> genres;
    std::set<int> decades;
    // The index is compared by pointer, so an index that was read again makes a different key even
    // if it holds the same albums.
    friend bool operator==(const Filter& a, const Filter& b) {
      return a.from.sameAs(b.from) && a.index == b.index && a.genres == b.genres && a.decades == b.decades;
    }
  };

 protected:
  void init() override {
    auto settings = context().service<state::AppSettings>();
    sort_ = fx::savedSort(context(), kKey, TrackSort{.column = TrackColumn::title, .ascending = true});
    grid_ = settings && settings->gridFor(kKey, false);
    // The callback holds the state weakly because facets_ is a member of that state: a strong
    // pointer kept here would make the state own itself. It is set in init since shared_from_this
    // cannot be used in a constructor.
    facets_ = browse::Facets([weak = weakSelf()] { redraw(weak); });
  }

  View build(view::Context&) override {
    auto self = weakSelf();
    return fx::ScrollShadow{
        .child = browse::FilteredFuture<Loaded>{
            .load = [appState = context().service<app::AppState>()](std::shared_ptr<core::CombinedBackend>,
                                                                    kz::LibraryFilter selection) -> base::Task<Loaded> {
              return load(browse::listingsOf(appState), std::move(selection));
            },
            .builder = [self](view::Context& inner, const Loaded& loaded) -> View {
              auto state = self.lock();
              return state ? state->page(inner, loaded) : View();
            }}};
  }

 private:
  std::weak_ptr<TracksState> weakSelf() { return std::static_pointer_cast<TracksState>(shared_from_this()); }

  static void redraw(const std::weak_ptr<TracksState>& weak) {
    if (auto state = weak.lock(); state && state->mounted()) state->setState();
  }

  static base::Task<Loaded> load(std::shared_ptr<state::LibraryListings> listings, kz::LibraryFilter selection) {
    // Without listings the page still gets a complete result: an empty list and a reader that
    // yields an index of no albums. The index can then become ready, and the facets do not wait
    // for one that never comes.
    if (!listings) co_return Loaded{kz::TrackList(), [] { return browse::indexOf(base::completed(kz::AlbumList())); }};
    co_return co_await browse::withAlbums<kz::TrackList>(
        listings, std::move(selection),
        [](std::shared_ptr<state::LibraryListings> from, kz::LibraryFilter chosen) { return from->tracks(chosen); });
  }

  View page(view::Context& context, const Loaded& loaded) {
    const auto& tracks = loaded.first;
    follow(loaded);
    const auto list = apply(tracks);
    see(tracks);
    // True only when there is nothing to draw yet although tracks were loaded and a job is under
    // way. While an earlier result is still there, list is not empty and stays on screen until the
    // new one replaces it.
    const bool waiting = list.empty() && !tracks.empty() && (pending_.has_value() || filtering_.has_value());
    const bool indexReady = index_ != nullptr;

    // The sets have already removed duplicates and put the values in order. An empty optional
    // sorts before any number, so an unknown year comes first.
    std::vector<std::string> genres(genreChoices_.begin(), genreChoices_.end());
    std::vector<std::optional<int>> years(yearChoices_.begin(), yearChoices_.end());
    auto self = weakSelf();
    // While waiting, the subtitle counts the loaded tracks, so the header does not show 0 for a
    // list that is merely unsorted so far.
    View header =
        browse::PageHeader{.title = kLabel,
                           .subtitle = std::to_string(waiting ? tracks.size() : list.size()),
                           .controls = facets_.albumFacetChips(indexReady, indexError_, genres, years, reading_),
                           .actions = {browse::ViewToggle::of(self, grid_, &TracksState::setGrid)},
                           .rule = grid_};
    std::vector<View> children{header};
    if (!grid_) {
      children.push_back(TrackListHeader{.sort = sort_,
                                         .onSort =
                                             [self](TrackSort sort) {
                                               if (auto state = self.lock(); state && state->mounted())
                                                 state->setSort(sort);
                                             },
                                         .top = kListTop});
    }
    children.push_back(view::Expanded{.child = body(context, list, waiting)});
    return view::Column{.children = std::move(children), .cross = view::CrossAxis::stretch};
  }

  // The order of the checks matters: each later one takes for granted that the earlier reasons for
  // having no list are ruled out.
  View body(view::Context& context, const kz::TrackList& list, bool waiting) {
    auto self = weakSelf();
    auto retry = [self] {
      if (auto state = self.lock(); state && state->mounted()) state->readIndex();
    };
    // This comes first because apply returns the unfiltered list while index_ is null. A view from
    // facetWait takes its place, so that list is not passed off as the filter's result.
    if (auto wait = facets_.facetWait(index_ != nullptr, indexError_, retry)) return wait;
    if (waiting) return fx::FxLoading{};
    // The invitation to add music needs an empty list with no facet chosen. With a facet chosen,
    // an empty list only means that nothing matches.
    if (list.empty() && !facets_.faceted() && browse::anyLibraryInView(browse::watchScope(context, false)))
      return fx::FxEmptyCollection{.onAddMusic = browse::sourcesOpener(context)};
    if (list.empty()) return fx::FxEmpty{.title = "No tracks match"};
    if (grid_) return TrackGrid{.tracks = list, .label = kLabel};
    return FlatTrackList{
        .tracks = list, .label = kLabel, .selection = selection_, .controller = wheel_, .onChanged = [self] {
          redraw(self);
        }};
  }

  /// Waits for the album index of a newly loaded list.
  void follow(const Loaded& loaded) {
    // Every build calls this, so a list already followed must return here. Otherwise each build
    // would start a read whose setState asks for the next build, without end.
    if (indexFor_ && indexFor_->sameAs(loaded.first)) return;
    indexFor_ = loaded.first;
    indexRead_ = loaded.second;
    // The old index goes before the new read starts, so the new list is not filtered with albums
    // of the old one. Plain assignment is enough, as a build is already running.
    index_.reset();
    indexError_ = nullptr;
    base::spawn(awaitIndex(weakSelf(), loaded.first, indexRead_()));
  }

  /// Reads the index of the shown list again, as after it failed.
  void readIndex() {
    if (!indexFor_ || !indexRead_) return;
    // Clearing the error through setState takes the page from the failure back to waiting while
    // the new read runs.
    setState([&] { indexError_ = nullptr; });
    base::spawn(awaitIndex(weakSelf(), *indexFor_, indexRead_()));
  }

  // Static, with its arguments held by value in the coroutine, since the state may be gone when
  // the read ends. Success and failure take the same path: one of value and error is set, the
  // other stays null.
  static base::Task<> awaitIndex(std::weak_ptr<TracksState> weak, kz::TrackList forList,
                                 base::Task<browse::AlbumIndex> index) {
    std::shared_ptr<const browse::AlbumIndex> value;
    std::exception_ptr error;
    try {
      value = std::make_shared<const browse::AlbumIndex>(co_await index);
    } catch (...) {
      error = std::current_exception();
    }
    auto state = weak.lock();
    // An index for a list the page no longer follows is dropped here, as when the library filter
    // changed during the read.
    if (!state || !state->mounted() || !state->indexFor_ || !state->indexFor_->sameAs(forList)) co_return;
    state->setState([&] {
      state->index_ = value;
      state->indexError_ = error;
    });
  }

  /// The sorted list, narrowed by the chosen facets.
  kz::TrackList apply(const kz::TrackList& tracks) {
    // Sorts only when the list or the order differs from what shown_ was made from. A long list
    // only starts a job here, and shown_ keeps its earlier content until that job ends.
    if (!sortedFrom_ || !sortedFrom_->sameAs(tracks) || !sortedBy_ || *sortedBy_ != sort_) {
      if (tracks.size() > state::kSortInSlicesAbove) {
        sortInSlices(tracks);
      } else {
        sortedFrom_ = tracks;
        sortedBy_ = sort_;
        shown_ = state::sortTracks(tracks, sort_);
        // Also cancels a long sort still running: finishSort finds pending_ empty and discards its
        // result.
        pending_.reset();
      }
    }
    // Filtering needs the index because a track without a year or genre of its own may take its
    // album's.
    if (!index_ || !facets_.faceted()) return shown_;
    Filter key{shown_, index_, facets_.genres(), facets_.decades()};
    if (filtered_ && filtered_->first == key) return filtered_->second;
    if (shown_.size() <= state::kSortInSlicesAbove) {
      filtered_ = {key, passing(key)};
      return filtered_->second;
    }
    // Builds that come while the job runs find the same key and start nothing. A different key
    // replaces filtering_, which makes the older job stop at its next check.
    if (!filtering_ || !(*filtering_ == key)) {
      filtering_ = key;
      base::spawn(filterInSlices(weakSelf(), key));
    }
    // Until the job ends, the last filtered list stays up. Without one, the empty list makes page
    // show the loading view.
    return filtered_ ? filtered_->second : kz::TrackList();
  }

  /// The tracks of the filter's list that pass its facets.
  kz::TrackList passing(const Filter& filter) const {
    std::vector<kz::Track> out;
    for (const auto& track : filter.from)
      if (facets_.passes(genresOf(track, filter.index.get()), {yearOf(track, filter.index.get())}))
        out.push_back(track);
    return kz::TrackList(std::move(out));
  }

  // The long jobs below are started from a build, so each waits for the loop first: a first slice run there would
  // lengthen the frame that asked for it, which has a whole page to build and paint already.
  static base::Task<> filterInSlices(std::weak_ptr<TracksState> weak, Filter filter) {
    co_await base::yieldToLoop();
    kz::Slicer slicer;
    std::vector<kz::Track> out;
    for (const auto& track : filter.from) {
      // The strong pointer is taken afresh for each track and released before the pause, so a
      // suspended job does not keep a closed page alive.
      auto state = weak.lock();
      if (!state || !state->mounted() || !state->filtering_ || !(*state->filtering_ == filter)) co_return;
      if (state->facets_.passes(genresOf(track, filter.index.get()), {yearOf(track, filter.index.get())}))
        out.push_back(track);
      state.reset();
      if (slicer.usedUp()) co_await slicer.pause();
    }
    // Checked once more after the loop, because the last pause can fall after the last track and
    // the page may have changed during it.
    auto state = weak.lock();
    if (!state || !state->mounted() || !state->filtering_ || !(*state->filtering_ == filter)) co_return;
    state->setState([&] {
      state->filtered_ = {filter, kz::TrackList(std::move(out))};
      state->filtering_.reset();
    });
  }

  void sortInSlices(const kz::TrackList& tracks) {
    // Each build during a long sort passes here again; the same list and order must not start a
    // second job.
    if (pending_ && pending_->first.sameAs(tracks) && pending_->second == sort_) return;
    pending_ = {tracks, sort_};
    // On first load in title order, the list is shown as it was loaded until the sort is done. For
    // any other order shown_ stays empty, and page counts as waiting.
    if (shown_.empty() && sort_ == TrackSort{.column = TrackColumn::title, .ascending = true}) shown_ = tracks;
    base::spawn(finishSort(weakSelf(), tracks, sort_));
  }

  static base::Task<> finishSort(std::weak_ptr<TracksState> weak, kz::TrackList tracks, TrackSort sort) {
    co_await base::yieldToLoop();
    auto sorted = co_await state::sortTracksInSlices(tracks, sort);
    auto state = weak.lock();
    if (!state || !state->mounted() || !state->pending_) co_return;
    if (!state->pending_->first.sameAs(tracks) || !(state->pending_->second == sort)) co_return;
    // The three sorted fields change together, since apply trusts sortedFrom_ and sortedBy_ to
    // describe shown_.
    state->setState([&] {
      state->sortedFrom_ = tracks;
      state->sortedBy_ = sort;
      state->shown_ = std::move(sorted);
      state->pending_.reset();
    });
  }

  /// Gathers the genres and years the facets offer, once per list and index.
  void see(const kz::TrackList& tracks) {
    // The index is part of the key, so a list is gathered once without album data and again when
    // its index arrives, which can add genres and years.
    if (facetKey_ && facetKey_->first.sameAs(tracks) && facetKey_->second == index_) return;
    facetKey_ = {tracks, index_};
    if (tracks.size() > state::kSortInSlicesAbove) {
      // Set without setState because page calls this before it builds the header, which then sees
      // the flag in the same build. The old choices stay until the worker is done.
      reading_ = true;
      base::spawn(seeInWorker(weakSelf(), tracks, index_));
      return;
    }
    genreChoices_.clear();
    yearChoices_.clear();
    for (const auto& track : tracks) {
      for (auto& genre : genresOf(track, index_.get())) genreChoices_.insert(std::move(genre));
      // A missing year is kept as an entry of its own: years 1999, 1999 and none give two choices,
      // unknown and 1999.
      yearChoices_.insert(yearOf(track, index_.get()));
    }
    // Needed even for a short list: a worker job for a replaced long list drops its result, and
    // would leave the flag set.
    reading_ = false;
  }

  /// Gathers the genres and years of a long list on a worker: the tracks and the index are never changed.
  static base::Task<> seeInWorker(std::weak_ptr<TracksState> weak, kz::TrackList tracks,
                                  std::shared_ptr<const browse::AlbumIndex> index) {
    // The worker captures its own list and index and touches no member of the state, so it can
    // finish after the page has closed.
    auto seen = co_await base::runInWorker([tracks, index] {
      std::pair<std::set<std::string>, std::set<std::optional<int>>> seen;
      for (const auto& track : tracks) {
        for (auto& genre : genresOf(track, index.get())) seen.first.insert(std::move(genre));
        seen.second.insert(yearOf(track, index.get()));
      }
      return seen;
    });
    auto state = weak.lock();
    if (!state || !state->mounted() || !state->facetKey_) co_return;
    if (!state->facetKey_->first.sameAs(tracks) || state->facetKey_->second != index) co_return;
    state->setState([&] {
      state->genreChoices_ = std::move(seen.first);
      state->yearChoices_ = std::move(seen.second);
      state->reading_ = false;
    });
  }

  void setSort(TrackSort sort) {
    // The page changes at once; saving runs separately and is not waited for.
    setState([&] { sort_ = sort; });
    if (auto settings = context().service<state::AppSettings>()) base::spawn(settings->setTrackSort(kKey, sort));
  }

  void setGrid(bool grid) {
    setState([&] {
      grid_ = grid;
      // Only the flat list is given the selection, so none is carried unseen into the grid.
      if (grid) selection_->clear();
    });
    if (auto settings = context().service<state::AppSettings>()) base::spawn(settings->setGrid(kKey, grid));
  }

  TrackSort sort_;
  bool grid_ = false;
  // The selection and the scroll controller live in the state, so they outlast the list views that
  // each build makes anew.
  std::shared_ptr<state::TrackSelection> selection_ = std::make_shared<state::TrackSelection>();
  std::shared_ptr<fx::SmoothWheelController> wheel_ = std::make_shared<fx::SmoothWheelController>();
  browse::Facets facets_;
  std::optional<kz::TrackList> sortedFrom_;
  std::optional<TrackSort> sortedBy_;
  kz::TrackList shown_;
  // The list and order of the long sort under way, empty when none is wanted.
  std::optional<std::pair<kz::TrackList, TrackSort>> pending_;
  // Set when gathering starts, not when it ends, so a build in between does not start it again.
  std::optional<std::pair<kz::TrackList, std::shared_ptr<const browse::AlbumIndex>>> facetKey_;
  std::set<std::string> genreChoices_;
  std::set<std::optional<int>> yearChoices_;
  bool reading_ = false;
  std::optional<kz::TrackList> indexFor_;
  // Null together with indexError_ while the index is being read; the two are never both set.
  std::shared_ptr<const browse::AlbumIndex> index_;
  std::exception_ptr indexError_;
  // Kept so that a failed read can be repeated for the same list.
  browse::IndexRead indexRead_;
  std::optional<std::pair<Filter, kz::TrackList>> filtered_;
  /// The facet filter being applied in slices.
  std::optional<Filter> filtering_;
};

}  // namespace

std::shared_ptr<view::StateBase> TracksScreen::createState() const { return base::make<TracksState>(); }

}  // namespace ui::tracks
