/*
 * Runs the playlist page from opening to closing. init connects the services and starts a
 * coroutine that reads the items, selects the highlighted tracks and then brings a rules playlist
 * up to date. New items go through setItems, which raises a version; each build then calls
 * deriveRows, which turns items, sort and library filter into the row lists that the header, rows
 * and playback share. Coroutines check after a wait that the page is still mounted, and reload
 * also drops its result when an edit began meanwhile.
 */
#include "ui/playlist/playlist_screen.hpp"

#include <map>

#include "ui/browse/live_pages.hpp"
#include "ui/playlist/playlist_screen_state.hpp"
#include "ui/suggestions/playlist_suggestions.hpp"

namespace ui::playlist {

using view::Box;
using view::View;

namespace {

constexpr int kSearchArt = 64;
constexpr double kLoadingHeight = 120;
constexpr double kEmptyHeight = 200;
constexpr double kListGap = 12;
constexpr double kBottom = 48;

using LivePlaylists = browse::LivePages<PlaylistScreenState>;

}  // namespace

// Describes this page to the search. The tracks are listed in the order of ordered(), hidden
// libraries included, so an index the search hands back fits show and playFrom directly.
SearchHere PlaylistScreenState::searchHere() {
  auto weak = std::weak_ptr(self());
  std::optional<std::string> art;
  if (auto lib = library(); lib && playlist_->thumb) art = lib->imageUri(*playlist_->thumb, kSearchArt);
  return SearchHere{.name = playlist_->title,
                    .art = art,
                    .tracks =
                        [weak] {
                          std::vector<kz::Track> tracks;
                          auto state = weak.lock();
                          // A list that is not read yet is offered as an empty one.
                          if (!state || !state->mounted() || !state->items_) return kz::TrackList();
                          for (const auto& item : state->ordered()) tracks.push_back(item.track);
                          return kz::TrackList(std::move(tracks));
                        },
                    .show =
                        [weak](std::size_t index) {
                          if (auto state = weak.lock()) state->show(index);
                        },
                    .playFrom =
                        [weak](std::size_t index) {
                          if (auto state = weak.lock()) state->playFrom(index);
                        }};
}

void PlaylistScreenState::added() {
  if (!mounted()) return;
  // The store's record is taken over first, if it has one, and the items are then read again from
  // the library.
  if (auto listed = listedRecord()) setState([&] { playlist_ = *listed; });
  base::spawn(reload());
}

void PlaylistScreenState::show(std::size_t index) {
  if (!mounted() || !items_) return;
  const auto list = ordered();
  if (index >= list.size()) return;
  // The selection goes by track id, so the row is selected before it is scrolled to. reveal waits
  // for the frame this rebuild causes.
  setState([&] { selection_->only(list[index].track->id); });
  base::spawn(reveal(index));
}

void PlaylistScreenState::playFrom(std::size_t index) {
  if (!mounted() || !items_) return;
  const auto list = ordered();
  if (index >= list.size()) return;
  // A track whose library is hidden can't be started, since playAt skips it. It is selected and
  // scrolled to instead.
  if (!shownLibrary(list[index].track)) {
    show(index);
    return;
  }
  playAt(list, index);
}

void PlaylistScreenState::init() {
  LivePlaylists::add(std::static_pointer_cast<PlaylistScreenState>(shared_from_this()));
  auto weak = std::weak_ptr(self());
  // The queue can finish an edit after the page has closed, so it reaches the page through weak
  // pointers and asks here whether the page is still there.
  edits_ = base::make<ItemEditQueue>(ItemEditQueue::Page{
      .here =
          [weak] {
            auto state = weak.lock();
            return state && state->mounted();
          },
      .busyChanged =
          [weak] {
            if (auto state = weak.lock(); state && state->mounted()) state->setState();
          },
      .settled =
          [weak](std::optional<std::vector<kz::PlaylistItem>> outcome, std::vector<kz::PlaylistItem> before) {
            if (auto state = weak.lock(); state && state->mounted())
              state->settle(std::move(outcome), std::move(before));
          }});
  // Set before the lines below, since isListed and start both read its id. The edit queue is made
  // earlier still, as reload asks it for its generation.
  playlist_ = view().playlist;
  appState_ = context().service<app::AppState>();
  store_ = context().service<state::PlaylistsStore>();
  smart_ = context().service<state::SmartPlaylists>();
  filter_ = context().service<state::LibraryFilter>();
  sort_ = fx::savedSort(context(), kSortList);
  if (appState_) {
    // Remembered so that libraryChanged can ignore notices that bring no new revision.
    revision_ = appState_->revision();
    heardApp_ = appState_->listen([this] { libraryChanged(); });
  }
  if (store_) {
    // While the store has not loaded, the playlist counts as listed. One missing from a loaded
    // store starts as not listed, so checkGone never reports it as gone unless it turns up first.
    listed_ = !store_->loaded() || isListed();
    heard_ = store_->listen([this] { checkGone(); });
  }
  base::spawn(start());
}

void PlaylistScreenState::dispose() {
  // Both listeners capture this directly, so they are dropped here, before the page goes away.
  heard_.reset();
  heardApp_.reset();
  LivePlaylists::remove(this);
}

View PlaylistScreenState::build(view::Context& context) {
  context.watchService<state::LibraryFilter>();
  context.watchService<state::SmartPlaylists>();
  // Set first, because the header, its actions, the details and the empty state all read rules_.
  // deriveRows follows, since the header also needs the visible tracks.
  rules_ = rulesFor(playlist_);
  deriveRows();
  if (error_) {
    auto retry = [self = std::weak_ptr(self())] {
      if (auto held = self.lock(); held && held->mounted()) {
        // The error is cleared before the re-read, so the page returns at once with whatever items
        // it holds, or with the loading view.
        held->setState([&] { held->error_ = nullptr; });
        base::spawn(held->reload());
      }
    };
    return Box{.padding = view::Insets::all(kSide), .child = fx::FxError{.error = error_, .onRetry = retry}};
  }

  std::vector<View> above, below;
  // Three states follow: items not read yet, read but empty, and filled. Suggestions are built for
  // the last one alone.
  const bool rows = items_ && !ordered_.empty();
  if (!items_) {
    above.push_back(view::Piece{.child = Box{.height = kLoadingHeight, .child = fx::FxLoading{}}});
  } else if (ordered_.empty()) {
    above.push_back(view::Piece{.child = Box{.height = kEmptyHeight, .child = emptyState()}});
  } else {
    above.push_back(view::Piece{.child = Box{.height = kListGap}});
    above.push_back(columnHeader());
    // The header stays over these two (kHeaderOver): the gap and the rows.
    above.push_back(view::Piece{.child = Box{.height = 4}});
    // Artists like the playlist's, from the items in their stored order.
    below.push_back(view::Piece{.child = suggestions::PlaylistSuggestions{.items = *items_}});
    below.push_back(view::Piece{.child = Box{.height = kBottom}});
  }
  View page = trackList(hero(context), std::move(above), rows, std::move(below));
  auto weak = std::weak_ptr(self());
  // Two lists are passed: visibleList_ leaves out hidden libraries, while allList_ matches
  // ordered_ position for position, which is what tileAt relies on.
  return tracks::TrackListKeys{.selection = selection_,
                               .tracks = visibleList_,
                               .indexed = allList_,
                               .tileAt = [weak](std::size_t position) -> tracks::TrackTile {
                                 auto state = weak.lock();
                                 if (!state || position >= state->ordered_.size()) return {};
                                 return state->tile(position);
                               },
                               .onChanged =
                                   [weak] {
                                     if (auto state = weak.lock(); state && state->mounted()) state->setState();
                                   },
                               .child = page};
}

// Refills the row lists when the order or the library selection has changed, and otherwise keeps
// them. ordered_, allTracks_ and rowKeys_ run in step, one entry for each row; visible_ may be
// shorter.
void PlaylistScreenState::deriveRows() {
  // Called before order_.made() is read, as this call is what brings order_ up to date.
  const auto& order = ordered();
  RowsMade wanted{.order = items_ ? order_.made() : 0,
                  .libraries = filter_ ? filter_->selection() : std::optional<std::set<std::string>>{}};
  if (rowsMade_ == wanted) return;
  rowsMade_ = std::move(wanted);
  ordered_ = order;
  visible_.clear();
  allTracks_.clear();
  rowKeys_.clear();
  std::map<std::string, int> seen;
  for (const auto& item : ordered_) {
    // The count keeps the keys of a repeated track apart: the first "a" ends in 0 and the second
    // in 1.
    rowKeys_.push_back(item.track->id + "\n" + std::to_string(seen[item.track->id]++));
    allTracks_.push_back(item.track);
    if (shownLibrary(item.track)) visible_.push_back(item.track);
  }
  visibleList_ = kz::TrackList(visible_);
  allList_ = kz::TrackList(allTracks_);
  countRowList();
}

// Gives the rules kept by the SmartPlaylists service. A playlist whose own record is marked smart
// gets none here, though the header still calls it a smart playlist.
std::optional<smart::SmartRules> PlaylistScreenState::rulesFor(const kz::Playlist& playlist) const {
  auto lib = library();
  if (!lib || !smart_ || playlist->smart) return std::nullopt;
  return smart_->rulesOf(*lib, playlist);
}

const std::vector<kz::PlaylistItem>& PlaylistScreenState::ordered() {
  // A reference is returned, so the case without items needs a list that outlives the call.
  static const std::vector<kz::PlaylistItem> none;
  if (!items_) return none;
  return order_.of(*items_, itemsVersion_, rulesFor(playlist_), sort_);
}

// Items should be replaced through this function: order_ is given the version along with the list,
// and a change made without raising it could go unnoticed.
void PlaylistScreenState::setItems(std::vector<kz::PlaylistItem> items) {
  items_ = std::move(items);
  ++itemsVersion_;
}

// The order matters: selectAll does nothing until the items are read, and the rules are applied
// last so that the stored list shows while they run.
base::Task<> PlaylistScreenState::start() {
  co_await reload();
  if (!mounted()) co_return;
  if (view().highlight) selectAll(*view().highlight);
  co_await keepToRules();
}

base::Task<> PlaylistScreenState::reload() {
  auto lib = library();
  if (!lib) co_return;
  // The id is copied before the wait, since playlist_ can be replaced while the items are being
  // read.
  const auto id = playlist_->id;
  // Compared again after the read. If the queue's generation has moved on, the result may predate
  // an edit and is dropped.
  const auto generation = edits_->generation();
  try {
    auto items = co_await lib->playlistItems(id);
    if (!mounted()) co_return;
    // An edit that started meanwhile shows its own list until its re-read.
    if (generation != edits_->generation()) co_return;
    setState([&] {
      setItems(items.toVector());
      error_ = nullptr;
    });
    if (store_) store_->noteItems(id, items);
  } catch (...) {
    if (!mounted()) co_return;
    // The items read earlier are kept, but build shows the error in place of the page until it is
    // cleared.
    setState([&] { error_ = std::current_exception(); });
  }
}

// Updates a playlist from its rules, with updating_ set meanwhile so that the facts line says so
// and Edit rules is off. Without rules it returns before anything shows.
base::Task<> PlaylistScreenState::keepToRules() {
  auto rules = rulesFor(playlist_);
  auto lib = library();
  if (!mounted() || !rules || !lib || !smart_) co_return;
  setState([&] { updating_ = true; });
  try {
    auto whole = co_await smartLibrary(appState_);
    if (!mounted()) co_return;
    const bool changed = co_await smart_->refresh(lib, playlist_, *rules, whole.albums, whole.tracks);
    // The items and the store's list are read again only if the refresh changed something.
    if (changed && mounted()) {
      co_await reload();
      if (store_) co_await store_->load(lib, true);
    }
  } catch (const std::exception& e) {
    // A failed update is just logged. The page goes on showing the items it has.
    base::log("smart playlist not brought up to date: {}", e.what());
  }
  if (mounted()) setState([&] { updating_ = false; });
}

void PlaylistScreenState::libraryChanged() {
  if (!mounted() || !appState_ || !appState_->library() || appState_->revision() == revision_) return;
  // Stored before the read starts, so a second notice with the same revision does not start
  // another one.
  revision_ = appState_->revision();
  base::spawn(reload());
}

// Expects store_ to be set, which both callers check. listedRecord checks it itself.
bool PlaylistScreenState::isListed() const {
  for (const auto& shown : store_->shown())
    if (shown->id == playlist_->id) return true;
  return false;
}

std::optional<kz::Playlist> PlaylistScreenState::listedRecord() const {
  if (!store_) return std::nullopt;
  for (const auto& shown : store_->shown())
    if (shown->id == playlist_->id) return shown;
  return std::nullopt;
}

void PlaylistScreenState::checkGone() {
  if (!mounted() || !store_) return;
  const bool listed = isListed();
  // The page is left only when the playlist goes from listed to missing in a loaded store. A store
  // that is loading again does not count as a removal.
  if (listed_ && !listed && store_->loaded()) {
    context().dispatch(shell::PlaylistGone{});
    return;
  }
  listed_ = listed || !store_->loaded();
  // Title and summary alone are compared, so a new thumb by itself is not picked up here. setCover
  // takes the record over on its own.
  if (auto record = listedRecord();
      record && ((*record)->title != playlist_->title || (*record)->summary != playlist_->summary))
    setState([&] { playlist_ = *record; });
}

// Selects each visible track whose id is given and scrolls to the first match. That match is
// looked for in the whole list, hidden libraries included, as rows are laid out for those too.
void PlaylistScreenState::selectAll(const std::set<std::string>& ids) {
  if (!mounted() || !items_) return;
  const auto list = ordered();
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < list.size() && !first; ++i)
    if (ids.contains(list[i].track->id)) first = i;
  if (!first) return;
  setState([&] {
    selection_->only(list[*first].track->id);
    std::vector<kz::Track> all;
    for (const auto& item : list)
      if (ids.contains(item.track->id)) all.push_back(item.track);
    std::vector<kz::Track> visibleAll;
    for (const auto& track : all)
      if (shownLibrary(track)) visibleAll.push_back(track);
    // The first match is already selected by only() above, and a repeated track after its first
    // click, so neither is clicked again.
    for (const auto& track : visibleAll)
      if (!selection_->contains(track)) selection_->click(visibleAll, track, true, false);
  });
  base::spawn(reveal(*first));
}

base::Task<> PlaylistScreenState::reveal(std::size_t index) {
  // The rows must be laid out after the change that led here before the list can be scrolled to
  // one of them.
  co_await browse::frameEnd(context());
  if (!mounted()) co_return;
  // Rows share one fixed height, so index 3 starts three row heights down. This has to stay the
  // extent given to the list in trackList.
  co_await album::revealRow(controller_, list_, static_cast<double>(index) * kPlaylistRow, kPlaylistRow);
}

void PlaylistScreenState::playAt(const std::vector<kz::PlaylistItem>& list, std::size_t index) {
  auto lib = library();
  auto player = context().service<playback::PlayerService>();
  if (!lib || !player) return;
  std::vector<kz::Track> tracks;
  int start = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!shownLibrary(list[i].track)) continue;
    // Counts the playable tracks before the chosen one, because the index shifts when hidden ones
    // are dropped. For A, hidden B, C, D and index 3 the tracks are A, C, D and start is 2, which
    // is D.
    if (i < index) ++start;
    tracks.push_back(list[i].track);
  }
  base::spawn(player->playPicked(lib, tracks, playlist_->title, start, {}, playlist_->thumb));
}

std::shared_ptr<view::StateBase> PlaylistScreen::createState() const { return base::make<PlaylistScreenState>(); }

// The page's builder keeps its own copy of the playlist, so it does not depend on the caller's.
base::Task<> openPlaylist(view::Context& context, kz::Playlist playlist) {
  co_await shell::openPage(
      context, [playlist](view::Context&) { return View(PlaylistScreen{.playlist = playlist}); }, "playlist");
}

// Goes through the open playlist pages and answers for the first that is on top for the caller.
// Pages already destroyed are passed over, and with no match there is nothing to search.
std::optional<SearchHere> playlistSearchHere(view::Context& caller) {
  for (const auto& weak : LivePlaylists::live()) {
    auto page = weak.lock();
    if (page && page->onTopFor(caller)) return page->searchHere();
  }
  return std::nullopt;
}

}  // namespace ui::playlist
