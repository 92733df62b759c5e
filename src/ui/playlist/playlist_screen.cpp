#include "ui/playlist/playlist_screen.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "base/completer.hpp"
#include "base/log.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "shell/play_actions.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "state/playlists_store.hpp"
#include "state/smart_playlists.hpp"
#include "state/track_sorting.hpp"
#include "theme/fx_theme.hpp"
#include "ui/album/action_rows.hpp"
#include "ui/album/album_screen.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/hero.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/playlist/item_edits.hpp"
#include "ui/playlist/playlist_cover.hpp"
#include "ui/playlist/smart_editor.hpp"
#include "ui/playlist/smart_library.hpp"
#include "ui/search/search_palette.hpp"
#include "ui/shell/screens.hpp"
#include "ui/tracks/item_menus.hpp"
#include "ui/tracks/track_list.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"
#include "view/ticker.hpp"

namespace ui::playlist {

using view::Box;
using view::View;

namespace {

constexpr double kSide = 24;
constexpr double kArtSize = 232;
constexpr int kArtRequest = 600;
constexpr int kSearchArt = 64;
constexpr double kLoadingHeight = 120;
constexpr double kEmptyHeight = 200;
constexpr double kListGap = 12;
constexpr double kBottom = 48;
constexpr double kFactGap = 6;
constexpr double kHiddenOpacity = 0.4;
/// How near the page's top or bottom edge a dragged row scrolls the page, and how fast: the depth into that band
/// (0 to 1) times this many rows a second.
constexpr double kEdge = 48;
constexpr double kEdgeRowsPerSecond = 50;
constexpr const char* kSortList = "playlist";

class PlaylistScreenState;

/// Every playlist page now in the tree, in the order they were mounted (UI thread).
std::vector<std::weak_ptr<PlaylistScreenState>>& livePages() {
  static std::vector<std::weak_ptr<PlaylistScreenState>> pages;
  return pages;
}

std::string failureText(const std::exception_ptr& failure) { return base::describe(failure); }

/// One edit of the items, named by its targets so that it finds them again in the list read just before it runs.
struct ItemEdit {
  enum class Kind { move, remove };
  Kind kind = Kind::remove;
  /// The removed items, or the moved one.
  std::vector<ItemTarget> targets;
  /// The item a moved one goes after (counted without the moved item); none for the top.
  std::optional<ItemTarget> after;
  /// The list shown before the edit, put back when the source refuses it and cannot be read.
  std::vector<kz::PlaylistItem> before;
};

class PlaylistScreenState final : public view::State<PlaylistScreen> {
 public:
  const kz::Playlist& playlist() const { return playlist_; }

  /// Whether the page is the current page of the place `caller` opens pages in.
  bool onTopFor(view::Context& caller) { return mounted() && browse::onTopFor(context(), caller); }

  SearchHere searchHere() {
    auto weak = std::weak_ptr(self());
    std::optional<std::string> art;
    if (auto lib = library(); lib && playlist_->thumb) art = lib->imageUri(*playlist_->thumb, kSearchArt);
    return SearchHere{.name = playlist_->title,
                      .art = art,
                      .tracks =
                          [weak] {
                            std::vector<kz::Track> tracks;
                            auto state = weak.lock();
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

  /// Picks up the store's record of the playlist and reads the items again (after tracks were added).
  void added() {
    if (!mounted()) return;
    if (auto listed = listedRecord()) setState([&] { playlist_ = *listed; });
    base::spawn(reload());
  }

  /// Selects the row at `index` of the page's order and scrolls it into view.
  void show(std::size_t index) {
    if (!mounted() || !items_) return;
    const auto list = ordered();
    if (index >= list.size()) return;
    setState([&] { selection_->only(list[index].track->id); });
    base::spawn(reveal(index));
  }

  void playFrom(std::size_t index) {
    if (!mounted() || !items_) return;
    const auto list = ordered();
    if (index >= list.size()) return;
    if (!shownLibrary(list[index].track)) {
      show(index);
      return;
    }
    playAt(list, index);
  }

 protected:
  void init() override {
    livePages().push_back(std::static_pointer_cast<PlaylistScreenState>(shared_from_this()));
    playlist_ = view().playlist;
    appState_ = context().service<app::AppState>();
    store_ = context().service<state::PlaylistsStore>();
    smart_ = context().service<state::SmartPlaylists>();
    filter_ = context().service<state::LibraryFilter>();
    sort_ = fx::savedSort(context(), kSortList);
    if (appState_) {
      revision_ = appState_->revision();
      heardApp_ = appState_->listen([this] { libraryChanged(); });
    }
    if (store_) {
      listed_ = !store_->loaded() || isListed();
      heard_ = store_->listen([this] { checkGone(); });
    }
    dragTicker_.emplace(context(), [this](base::Duration elapsed) { edgeScroll(elapsed); });
    base::spawn(start());
  }

  void dispose() override {
    heard_.reset();
    heardApp_.reset();
    dragTicker_.reset();
    const auto* me = this;
    std::erase_if(livePages(), [me](const std::weak_ptr<PlaylistScreenState>& page) {
      auto held = page.lock();
      return !held || held.get() == me;
    });
  }

  View build(view::Context& context) override {
    context.watchService<state::LibraryFilter>();
    context.watchService<state::SmartPlaylists>();
    context.watchService<playback::PlayerService>();
    rules_ = rulesFor(playlist_);
    ordered_ = items_ ? ordered() : std::vector<kz::PlaylistItem>{};
    visible_.clear();
    allTracks_.clear();
    for (const auto& item : ordered_) {
      allTracks_.push_back(item.track);
      if (shownLibrary(item.track)) visible_.push_back(item.track);
    }
    if (error_) return Box{.padding = view::Insets::all(kSide), .child = fx::FxError{.error = error_}};

    std::vector<View> body;
    if (!items_) {
      body.push_back(view::Piece{.child = Box{.height = kLoadingHeight, .child = fx::FxLoading{}}});
    } else if (ordered_.empty()) {
      body.push_back(view::Piece{.child = Box{.height = kEmptyHeight, .child = emptyState()}});
    } else {
      body.push_back(view::Piece{.child = Box{.height = kListGap}});
      body.push_back(columnHeader());
      body.push_back(view::Piece{.child = Box{.height = 4}});
      body.push_back(trackList());
      body.push_back(view::Piece{.child = Box{.height = kBottom}});
    }
    View page = fx::HeroScroll{.hero = hero(context), .body = std::move(body), .controller = controller_};
    auto weak = std::weak_ptr(self());
    // A row's drag is followed here, above the rows: the dragged row may scroll out of the list while it is held.
    page = view::PointerListener{.onEvent =
                                     [weak](const view::PointerEvent& e, view::Point) {
                                       auto state = weak.lock();
                                       if (!state || !state->mounted() || !state->dragging_) return;
                                       if (e.kind == view::PointerKind::move) state->moveDrag(e.position);
                                       if (e.kind == view::PointerKind::up || e.kind == view::PointerKind::cancel)
                                         state->endDrag();
                                     },
                                 .child = withDragged(context, std::move(page))};
    return tracks::TrackListKeys{.selection = selection_,
                                 .tracks = kz::TrackList(visible_),
                                 .indexed = kz::TrackList(allTracks_),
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

 private:
  std::shared_ptr<PlaylistScreenState> self() {
    return std::static_pointer_cast<PlaylistScreenState>(shared_from_this());
  }
  std::shared_ptr<core::CombinedBackend> library() const { return appState_ ? appState_->library() : nullptr; }
  album::Player player() { return album::Player{.owner = self()}; }

  std::optional<smart::SmartRules> rulesFor(const kz::Playlist& playlist) const {
    auto lib = library();
    if (!lib || !smart_ || playlist->smart) return std::nullopt;
    return smart_->rulesOf(*lib, playlist);
  }
  bool editable() const { return !playlist_->smart; }
  bool plain() const { return editable() && !rules_; }
  bool shownLibrary(const kz::Track& track) const { return !filter_ || filter_->isSelected(track->library); }
  bool busy() const { return heroBusy_ || editing_; }

  std::vector<kz::PlaylistItem> ordered() const {
    if (!items_) return {};
    return orderedItems(*items_, rulesFor(playlist_), sort_);
  }

  // ---- loading and following the store ----

  base::Task<> start() {
    co_await reload();
    if (!mounted()) co_return;
    if (view().highlight) selectAll(*view().highlight);
    co_await keepToRules();
  }

  /// Reads the items; a success clears an earlier failure.
  base::Task<> reload() {
    auto lib = library();
    if (!lib) co_return;
    const auto id = playlist_->id;
    const auto generation = generation_;
    try {
      auto items = co_await lib->playlistItems(id);
      if (!mounted()) co_return;
      // An edit that started meanwhile shows its own list until its re-read.
      if (generation != generation_) co_return;
      setState([&] {
        items_ = items.toVector();
        error_ = nullptr;
      });
      if (store_) store_->noteItems(id, items);
    } catch (...) {
      if (!mounted()) co_return;
      setState([&] { error_ = std::current_exception(); });
    }
  }

  base::Task<> keepToRules() {
    auto rules = rulesFor(playlist_);
    auto lib = library();
    if (!mounted() || !rules || !lib || !smart_) co_return;
    setState([&] { updating_ = true; });
    try {
      auto whole = co_await smartLibrary(appState_);
      if (!mounted()) co_return;
      const bool changed = co_await smart_->refresh(lib, playlist_, *rules, whole.albums, whole.tracks);
      if (changed && mounted()) {
        co_await reload();
        if (store_) co_await store_->load(lib, true);
      }
    } catch (const std::exception& e) {
      base::log("smart playlist not brought up to date: {}", e.what());
    }
    if (mounted()) setState([&] { updating_ = false; });
  }

  /// A new set of sources (or one that answers again) reads the items again.
  void libraryChanged() {
    if (!mounted() || !appState_ || !appState_->library() || appState_->revision() == revision_) return;
    revision_ = appState_->revision();
    base::spawn(reload());
  }

  bool isListed() const {
    for (const auto& shown : store_->shown())
      if (shown->id == playlist_->id) return true;
    return false;
  }

  std::optional<kz::Playlist> listedRecord() const {
    if (!store_) return std::nullopt;
    for (const auto& shown : store_->shown())
      if (shown->id == playlist_->id) return shown;
    return std::nullopt;
  }

  void checkGone() {
    if (!mounted() || !store_) return;
    const bool listed = isListed();
    if (listed_ && !listed && store_->loaded()) {
      context().dispatch(shell::PlaylistGone{});
      return;
    }
    listed_ = listed || !store_->loaded();
    if (auto record = listedRecord();
        record && ((*record)->title != playlist_->title || (*record)->summary != playlist_->summary))
      setState([&] { playlist_ = *record; });
  }

  void selectAll(const std::set<std::string>& ids) {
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
      for (const auto& track : visibleAll)
        if (!selection_->contains(track)) selection_->click(visibleAll, track, true, false);
    });
    base::spawn(reveal(*first));
  }

  base::Task<> reveal(std::size_t index) {
    co_await browse::frameEnd(context());
    if (!mounted()) co_return;
    co_await album::revealRow(controller_, list_, static_cast<double>(index) * kPlaylistRow, kPlaylistRow);
  }

  /// Plays the visible tracks in page order from the one at `index` of `list`.
  void playAt(const std::vector<kz::PlaylistItem>& list, std::size_t index) {
    auto lib = library();
    auto player = context().service<playback::PlayerService>();
    if (!lib || !player) return;
    std::vector<kz::Track> tracks;
    int start = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!shownLibrary(list[i].track)) continue;
      if (i < index) ++start;
      tracks.push_back(list[i].track);
    }
    base::spawn(player->playPicked(lib, tracks, playlist_->title, start, {}, playlist_->thumb));
  }

  // ---- the header ----

  std::optional<std::string> art() const {
    auto lib = library();
    if (lib && playlist_->thumb) return lib->imageUri(*playlist_->thumb, kArtRequest);
    return std::nullopt;
  }

  bool coverChangeable() const {
    auto lib = library();
    if (!lib || !editable() || busy()) return false;
    auto owner = core::ownerFor(lib, playlist_->id);
    return owner && owner->supportsPlaylistCovers();
  }

  album::PlaySet playSet() const {
    auto tracks = visible_;
    return album::PlaySet{.load = [tracks]() -> base::Task<kz::TrackList> { return justTracks(tracks); },
                          .label = playlist_->title,
                          .thumb = playlist_->thumb};
  }
  static base::Task<kz::TrackList> justTracks(std::vector<kz::Track> tracks) { co_return kz::TrackList(tracks); }

  fx::CollapsingHero hero(view::Context& context) {
    const auto cover = art();
    const bool enabled = !visible_.empty();
    const auto set = playSet();
    auto weak = std::weak_ptr(self());
    const bool changeable = coverChangeable();
    view::Action onTitle;
    if (editable() && canRename(context) && !busy())
      onTitle = [weak] {
        if (auto state = weak.lock(); state && state->mounted()) base::spawn(state->rename());
      };
    return fx::CollapsingHero{
        .image = cover,
        .art = [cover, changeable, weak](view::Context&, bool expanded) -> View {
          view::Action change;
          if (expanded && changeable)
            change = [weak] {
              if (auto state = weak.lock(); state && state->mounted()) base::spawn(state->changeCover());
            };
          return PlaylistCover{.art = cover, .onChange = change};
        },
        .kind = playlist_->smart || rules_ ? "Smart playlist" : "Playlist",
        .title = playlist_->title,
        .onTitle = onTitle,
        .details = details(context),
        .actions = album::ActionButtons{.player = player(),
                                        .set = set,
                                        .enabled = enabled,
                                        .shuffle = true,
                                        .controls = roundActions(context),
                                        .size = 42,
                                        .menuActions = {fx::PlayAction::playNext, fx::PlayAction::addToQueue}},
        .barActions = album::BarActions{.player = player(), .set = set, .enabled = enabled},
        .artSize = kArtSize,
        .pinned = true};
  }

  static bool canRename(view::Context& context) {
    return static_cast<bool>(::shell::PlaySite::of(context).prompts.promptForName);
  }

  std::vector<View> roundActions(view::Context& context) {
    auto weak = std::weak_ptr(self());
    std::vector<View> actions;
    const auto action = [&](const char* icon, const char* tip, bool on, std::function<void(PlaylistScreenState&)> fn) {
      view::Action tap;
      if (on)
        tap = [weak, fn] {
          if (auto state = weak.lock(); state && state->mounted()) fn(*state);
        };
      actions.push_back(fx::Unavailable{
          .off = !on, .child = fx::RoundAction{.icon = fx::namedIcon(icon), .onTap = tap, .tooltip = tip}});
    };
    if (rules_)
      action("sparkles", "Edit rules", !busy() && !updating_,
             [](PlaylistScreenState& state) { base::spawn(state.editRules()); });
    if (plain()) action("list-plus", "Add tracks", !busy(), [](PlaylistScreenState& state) { state.addTracks(); });
    if (editable() && canRename(context))
      action("pencil", "Rename", !busy(), [](PlaylistScreenState& state) { base::spawn(state.rename()); });
    if (editable())
      action("trash", "Delete playlist", !busy(),
             [](PlaylistScreenState& state) { tracks::deletePlaylist(state.context(), state.playlist_); });
    return actions;
  }

  View details(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    std::vector<View> column;
    std::optional<std::string> description =
        rules_ ? std::optional(rules_->describe()) : smart::SmartRules::withoutRules(playlist_->summary);
    if (description && !base::text::trim(*description).empty())
      column.push_back(Box{
          .padding = {0, 0, 0, 8},
          .child = view::Text{*description, fx.body.withColor(fx.colors.muted), {.maxLines = 3, .ellipsis = true}}});
    if (items_) column.push_back(facts(context));
    return view::Column{.children = std::move(column), .cross = view::CrossAxis::start, .shrink = true};
  }

  View facts(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    const auto style = fx.body.withWeight(500).withColor(fx.colors.muted);
    std::chrono::milliseconds length{0};
    for (const auto& track : visible_) length += track->duration;
    std::string counts = std::to_string(visible_.size());
    if (visible_.size() != ordered_.size()) counts += " of " + std::to_string(ordered_.size());
    counts += " tracks, " + fx::formatLength(length);
    std::vector<View> items = {view::Text{counts, style, {.wrap = false}}};
    if (updating_)
      items.push_back(view::Text{"Updating to its rules…", style.withColor(fx.colors.faint), {.wrap = false}});
    // How many items each library holds, in the order the libraries are first met.
    std::vector<std::pair<kz::Library, int>> libraries;
    for (const auto& item : ordered_) {
      auto found = std::find_if(libraries.begin(), libraries.end(),
                                [&](const auto& entry) { return entry.first.id == item.track->library.id; });
      if (found == libraries.end())
        libraries.emplace_back(item.track->library, 1);
      else
        ++found->second;
    }
    if (libraries.size() > 1) {
      items.push_back(view::Text{"\u00B7", style, {.wrap = false}});
      for (const auto& [lib, count] : libraries) {
        const bool on = !filter_ || filter_->isSelected(lib);
        items.push_back(view::Opacity{
            .opacity = on ? 1.0 : kHiddenOpacity,
            .child = view::Row{
                .children = {fx::LibraryDot{.color = fx::libraryColor(context, lib)}, view::Gap{6},
                             view::Flexible{.child = view::Text{lib.name, style, {.maxLines = 1, .ellipsis = true}}},
                             view::Gap{5}, view::Text{std::to_string(count), fx.mono.withColor(fx.colors.faint)}},
                .cross = view::CrossAxis::center,
                .shrink = true}});
      }
    }
    return view::Wrap{.children = std::move(items), .spacing = kFactGap * 2, .runSpacing = 4, .crossAlign = 0.5};
  }

  View emptyState() const {
    if (rules_)
      return fx::FxEmpty{.title = "Nothing matches its rules", .message = "Change them with Edit rules above."};
    return fx::FxEmpty{
        .title = "Empty playlist",
        .message = "Add tracks with the button above, or \"Add to playlist\" on any track, album or artist."};
  }

  // ---- the list ----

  View columnHeader() {
    return tracks::keptSortHeader(
        self(), sort_, kSortList, [this](state::TrackSort sort) { setState([&] { sort_ = sort; }); }, controller_);
  }

  /// Rows move only while the page shows the stored order of a plain playlist.
  bool reorderable() const { return plain() && !sort_.column; }

  View trackList() {
    auto weak = std::weak_ptr(self());
    return View(view::Items{.count = ordered_.size(),
                            .extent = kPlaylistRow,
                            .builder = [weak](view::Context&, std::size_t position) -> View {
                              auto state = weak.lock();
                              if (!state || position >= state->ordered_.size()) return View();
                              return state->row(position);
                            }})
        .withHandle(list_);
  }

  /// The row at `position`: the grip in the left margin (shown while the row is hovered) and the track's row.
  View row(std::size_t position) {
    auto weak = std::weak_ptr(self());
    const bool grip = reorderable() && shownLibrary(ordered_[position].track);
    const auto tile = this->tile(position);
    double shift = 0;
    bool hidden = false;
    if (dragging_) {
      const std::size_t from = *dragging_, to = gap_;
      hidden = position == from;
      if (from < to && position > from && position <= to) shift = -kPlaylistRow;
      if (to < from && position >= to && position < from) shift = kPlaylistRow;
    }
    View shown = view::Hover{.builder = [weak, tile, grip, position](view::Context& c, bool hovered) -> View {
      auto state = weak.lock();
      const bool dragging = state && state->dragging_;
      View handle = Box{.width = kSide};
      if (grip && (hovered || (dragging && *state->dragging_ == position)) && state)
        handle = state->gripFor(c, position);
      return view::Row{.children = {handle, view::Expanded{.child = tile}, Box{.width = kSide}},
                       .cross = view::CrossAxis::stretch};
    }};
    // Always the same wrappers, so that the held row keeps its grip (and its drag) as the drag starts.
    shown = view::Transform::translate(0, shift, view::Opacity{.opacity = hidden ? 0.0 : 1.0, .child = shown});
    return View(shown).keyed(ordered_[position].playlistItemID);
  }

  View gripFor(view::Context& context, std::size_t position) {
    const auto& fx = theme::fxOf(context);
    auto weak = std::weak_ptr(self());
    return view::Semantics{
        .label = "Move",
        .child = view::Gestures{
            .onDragStart =
                [weak, position](view::Point p) {
                  if (auto state = weak.lock(); state && state->mounted()) state->startDrag(position, p);
                },
            .cursor = view::Cursor::grab,
            .child = Box{
                .width = kSide,
                .align = view::Alignment::center(),
                .child = fx::FxIcon{.icon = fx::namedIcon("grip-vertical"), .size = 14, .color = fx.colors.faint}}}};
  }

  /// The row of the item at `position` of the page's order.
  tracks::TrackTile tile(std::size_t position) {
    const auto& item = ordered_[position];
    const auto track = item.track;
    auto weak = std::weak_ptr(self());
    const bool available = shownLibrary(track);
    std::vector<fx::FxMenuEntry> tail;
    std::function<std::vector<fx::FxMenuEntry>(const std::vector<kz::Track>&)> selectionTail;
    if (plain()) {
      tail.push_back(fx::FxMenuEntry{.label = "Remove from playlist",
                                     .icon = fx::namedIcon("circle-minus"),
                                     .onTap =
                                         [weak, target = targetOf(item)] {
                                           if (auto state = weak.lock(); state && state->mounted() && target)
                                             state->removeTarget(*target);
                                         },
                                     .danger = true});
      selectionTail = [weak](const std::vector<kz::Track>& tracks) {
        std::vector<fx::FxMenuEntry> entries;
        std::set<std::string> ids;
        for (const auto& track : tracks) ids.insert(track->id);
        entries.push_back(fx::FxMenuEntry{.label = "Remove " + std::to_string(tracks.size()) + " from playlist",
                                          .icon = fx::namedIcon("circle-minus"),
                                          .onTap =
                                              [weak, ids] {
                                                auto state = weak.lock();
                                                if (!state || !state->mounted() || !state->items_) return;
                                                std::vector<std::string> items;
                                                for (const auto& item : state->ordered())
                                                  if (ids.contains(item.track->id))
                                                    items.push_back(item.playlistItemID);
                                                state->removeItems(items);
                                              },
                                          .danger = true});
        return entries;
      };
    }
    return tracks::TrackTile{
        .track = track,
        .number = static_cast<int>(position) + 1,
        .striped = position % 2 == 0,
        .selected = selection_->contains(track),
        .available = available,
        .showArt = true,
        .height = kPlaylistRow,
        .onPlay =
            [weak, position] {
              auto state = weak.lock();
              if (state && state->mounted() && position < state->ordered_.size())
                state->playAt(state->ordered_, position);
            },
        .onSelect =
            [weak, track](bool ctrl, bool shift) {
              auto state = weak.lock();
              if (!state || !state->mounted()) return;
              state->setState([&] { state->selection_->click(state->visible_, track, ctrl, shift); });
            },
        .selectedTracks =
            [weak] {
              auto state = weak.lock();
              return state ? state->selection_->of(state->visible_) : std::vector<kz::Track>{};
            },
        .selectionTail = selectionTail,
        .tail = tail,
        .onEdited =
            [weak] {
              if (auto state = weak.lock(); state && state->mounted()) base::spawn(state->reload());
            }};
  }

  // ---- reordering by the grip ----

  void startDrag(std::size_t position, view::Point p) {
    auto* list = list_.element();
    if (!reorderable() || !list || position >= ordered_.size()) return;
    const double rowTop = list->globalRect().y + static_cast<double>(position) * kPlaylistRow;
    setState([&] {
      dragging_ = position;
      gap_ = position;
      pointerY_ = p.y;
      grabOffset_ = p.y - rowTop;
    });
    lastTick_ = base::Duration(0);
    dragTicker_->start();
  }

  void moveDrag(view::Point p) {
    pointerY_ = p.y;
    updateGap();
  }

  void updateGap() {
    auto* list = list_.element();
    if (!dragging_ || !list || ordered_.empty()) return;
    const double centre = pointerY_ - grabOffset_ + kPlaylistRow / 2 - list->globalRect().y;
    const double at = std::clamp(std::floor(centre / kPlaylistRow), 0.0, static_cast<double>(ordered_.size() - 1));
    const auto gap = static_cast<std::size_t>(at);
    if (gap != gap_)
      setState([&] { gap_ = gap; });
    else
      setState();
  }

  void edgeScroll(base::Duration elapsed) {
    const double dt = std::chrono::duration<double>(elapsed - lastTick_).count();
    lastTick_ = elapsed;
    if (!dragging_ || dt <= 0 || !controller_->attached()) return;
    const auto box = context().globalRect();
    double depth = 0;
    if (pointerY_ < box.y + fx::CollapsingHero::kBar + kEdge)
      depth = -(box.y + fx::CollapsingHero::kBar + kEdge - pointerY_) / kEdge;
    if (pointerY_ > box.bottom() - kEdge) depth = (pointerY_ - (box.bottom() - kEdge)) / kEdge;
    if (depth == 0) return;
    const double speed = std::clamp(depth, -1.0, 1.0) * kEdgeRowsPerSecond * kPlaylistRow;
    controller_->jumpTo(std::clamp(controller_->offset() + speed * dt, 0.0, controller_->maxOffset()));
    updateGap();
  }

  void endDrag() {
    dragTicker_->stop();
    if (!dragging_) return;
    const std::size_t from = *dragging_, to = gap_;
    setState([&] { dragging_.reset(); });
    if (from != to) move(from, to);
  }

  /// The page, and while a row is dragged that row floating under the pointer.
  View withDragged(view::Context& context, View page) {
    if (!dragging_) return view::Stack{.children = {page}, .fit = view::StackFit::expand};
    const auto box = context.globalRect();
    const double top = pointerY_ - grabOffset_ - box.y;
    const auto tile = this->tile(*dragging_);
    const auto& fx = theme::fxOf(context);
    View floating = Box{.fill = fx.colors.raised,
                        .radius = 6,
                        .shadows = {view::Shadow{.color = fx.colors.shadow, .offset = {0, 6}, .blur = 18}},
                        .child = tile};
    return view::Stack{
        .children = {page, view::Positioned{.left = kSide,
                                            .top = top,
                                            .right = kSide,
                                            .height = kPlaylistRow,
                                            .child = view::Barrier{.ignore = true,
                                                                   .child = view::Opacity{.opacity = 0.94,
                                                                                          .child = floating}}}},
        .fit = view::StackFit::expand};
  }

  // ---- edits ----

  /// Moves the item from `from` to `to` of the stored order (the same as the page's order while rows can move).
  void move(std::size_t from, std::size_t to) {
    if (!items_ || !reorderable() || from >= items_->size() || to >= items_->size() || from == to) return;
    const auto after = moved(*items_, from, to);
    ItemEdit edit{.kind = ItemEdit::Kind::move, .targets = {targetAt(*items_, from)}, .before = *items_};
    if (to > 0) edit.after = targetAt(after, to - 1, to);
    setState([&] { items_ = after; });
    queueEdit(std::move(edit));
  }

  /// The item named by its track and occurrence in the stored list, as ids given by position may name another item
  /// once the list has been read again (a menu opened before an earlier removal was answered is pressed after it).
  std::optional<ItemTarget> targetOf(const kz::PlaylistItem& item) const {
    if (!items_) return std::nullopt;
    for (std::size_t i = 0; i < items_->size(); ++i)
      if ((*items_)[i].playlistItemID == item.playlistItemID) return targetAt(*items_, i);
    return std::nullopt;
  }

  /// Removes the item the target names in the list shown now; nothing when it is no longer there.
  void removeTarget(const ItemTarget& target) {
    if (!items_) return;
    if (const auto at = resolve(*items_, target)) removeItems({(*items_)[*at].playlistItemID});
  }

  /// Removes the items with these ids from the list shown.
  void removeItems(const std::vector<std::string>& ids) {
    if (!items_ || !plain() || ids.empty()) return;
    const std::set<std::string> gone(ids.begin(), ids.end());
    ItemEdit edit{.kind = ItemEdit::Kind::remove, .before = *items_};
    std::vector<kz::PlaylistItem> left;
    for (std::size_t i = 0; i < items_->size(); ++i) {
      if (gone.contains((*items_)[i].playlistItemID))
        edit.targets.push_back(targetAt(*items_, i));
      else
        left.push_back((*items_)[i]);
    }
    if (edit.targets.empty()) return;
    setState([&] {
      items_ = std::move(left);
      if (edit.targets.size() > 1) selection_->clear();
    });
    queueEdit(std::move(edit));
  }

  void queueEdit(ItemEdit edit) {
    ++generation_;
    edits_.push_back(std::move(edit));
    if (editing_) return;
    setState([&] { editing_ = true; });
    base::spawn(runEdits(fx::toastHostOf(context())));
  }

  /// Sends the waiting edits one at a time, each against the list read after the one before, and reads the items
  /// again after each. The list shown becomes the source's once no edit waits.
  base::Task<> runEdits(std::weak_ptr<view::ToastsState> toasts) {
    auto lib = library();
    const auto id = playlist_->id;
    while (!edits_.empty() && lib) {
      const auto edit = edits_.front();
      edits_.pop_front();
      std::exception_ptr failure;
      try {
        if (!fresh_) fresh_ = (co_await lib->playlistItems(id)).toVector();
        co_await send(lib, id, edit, *fresh_);
      } catch (...) {
        failure = std::current_exception();
      }
      fresh_.reset();
      try {
        fresh_ = (co_await lib->playlistItems(id)).toVector();
      } catch (const std::exception& e) {
        base::log("playlist: could not read {} again: {}", id, e.what());
      }
      if (!mounted()) co_return;
      if (failure) fx::showToast(toasts, "Failed: " + failureText(failure));
      if (!edits_.empty()) continue;
      // The last edit's outcome: what the source holds, else the list before a refused edit, else the list shown.
      std::vector<kz::PlaylistItem> shown = fresh_ ? *fresh_ : failure ? edit.before : items_.value_or(edit.before);
      setState([&] { items_ = shown; });
      if (store_) store_->noteItems(id, kz::PlaylistItemList(shown));
    }
    if (mounted()) setState([&] { editing_ = false; });
  }

  /// Sends one edit, its items found again in `current`, the source's list as read just before.
  static base::Task<> send(std::shared_ptr<core::CombinedBackend> lib, std::string id, ItemEdit edit,
                           std::vector<kz::PlaylistItem> current) {
    if (edit.kind == ItemEdit::Kind::move) {
      const auto from = resolve(current, edit.targets.front());
      if (!from) co_return;
      std::optional<std::string> after;
      if (edit.after) {
        const auto at = resolve(current, *edit.after, from);
        if (!at) co_return;
        after = current[*at].playlistItemID;
      }
      co_await lib->movePlaylistItem(id, current[*from].playlistItemID, after);
      co_return;
    }
    std::vector<std::size_t> places;
    for (const auto& target : edit.targets)
      if (auto at = resolve(current, target)) places.push_back(*at);
    // The last first, so that ids given by position still name the same items.
    std::sort(places.rbegin(), places.rend());
    for (const auto at : places) co_await lib->removeFromPlaylist(id, current[at].playlistItemID);
  }

  /// Runs a header edit under the busy flag; a failure is said.
  base::Task<> guard(std::function<base::Task<>()> operation) {
    auto toasts = fx::toastHostOf(context());
    setState([&] { heroBusy_ = true; });
    try {
      co_await operation();
    } catch (...) {
      fx::showToast(toasts, "Failed: " + failureText(std::current_exception()));
    }
    if (mounted()) setState([&] { heroBusy_ = false; });
  }

  base::Task<> rename() {
    auto site = ::shell::PlaySite::of(context());
    auto lib = library();
    if (busy() || !editable() || !lib || !store_ || !site.prompts.promptForName) co_return;
    const auto current = playlist_->title;
    const auto typed = co_await site.prompts.promptForName("Rename playlist", current, "Name");
    if (!typed || !mounted()) co_return;
    const std::string name(base::text::trim(*typed));
    if (name.empty() || name == current) co_return;
    auto store = store_;
    const auto id = playlist_->id;
    auto weak = std::weak_ptr(self());
    co_await guard(
        [store, lib, id, name, weak]() -> base::Task<> { return renameAndKeep(store, lib, id, name, weak); });
  }

  static base::Task<> renameAndKeep(std::shared_ptr<state::PlaylistsStore> store,
                                    std::shared_ptr<core::CombinedBackend> lib, std::string id, std::string name,
                                    std::weak_ptr<PlaylistScreenState> weak) {
    co_await store->rename(lib, id, name);
    auto state = weak.lock();
    if (!state || !state->mounted()) co_return;
    auto data = *state->playlist_;
    data.title = name;
    state->setState([&] { state->playlist_ = kz::Playlist(data); });
  }

  base::Task<> changeCover() {
    auto lib = library();
    if (!coverChangeable() || !store_) co_return;
    auto chosen = co_await chooseCoverFile(context());
    if (!chosen || !mounted()) co_return;
    auto store = store_;
    const auto id = playlist_->id;
    auto weak = std::weak_ptr(self());
    auto toasts = fx::toastHostOf(context());
    const auto file = *chosen;
    co_await guard([=]() -> base::Task<> { return setCover(store, lib, id, file, weak, toasts); });
  }

  static base::Task<> setCover(std::shared_ptr<state::PlaylistsStore> store, std::shared_ptr<core::CombinedBackend> lib,
                               std::string id, std::string file, std::weak_ptr<PlaylistScreenState> weak,
                               std::weak_ptr<view::ToastsState> toasts) {
    auto bytes = co_await readCoverFile(file);
    co_await store->setCover(lib, id, std::move(bytes));
    if (auto state = weak.lock(); state && state->mounted())
      if (auto record = state->listedRecord()) state->setState([&] { state->playlist_ = *record; });
    fx::showToast(toasts, "Cover updated");
  }

  /// Opens the search palette as a picker for this playlist; the page reads its items again after each add.
  void addTracks() {
    auto weak = std::weak_ptr(self());
    base::spawn(search::showSearchPalette(context(), {.addTo = playlist_, .onAdded = [weak] {
                                                        if (auto state = weak.lock()) state->added();
                                                      }}));
  }

  base::Task<> editRules() {
    auto rules = rulesFor(playlist_);
    if (!rules || busy() || updating_) co_return;
    auto answer = co_await showSmartPlaylistEditor(context(), playlist_, *rules);
    if (!answer || !mounted()) co_return;
    setState([&] { playlist_ = *answer; });
    co_await reload();
  }

  kz::Playlist playlist_;
  std::shared_ptr<app::AppState> appState_;
  std::shared_ptr<state::PlaylistsStore> store_;
  std::shared_ptr<state::SmartPlaylists> smart_;
  std::shared_ptr<state::LibraryFilter> filter_;
  base::Subscription heard_;
  base::Subscription heardApp_;
  int revision_ = 0;
  bool listed_ = true;
  std::optional<std::vector<kz::PlaylistItem>> items_;
  std::exception_ptr error_;
  bool heroBusy_ = false;
  bool updating_ = false;
  state::TrackSort sort_;
  std::shared_ptr<state::TrackSelection> selection_ = std::make_shared<state::TrackSelection>();
  std::shared_ptr<fx::SmoothWheelController> controller_ = std::make_shared<fx::SmoothWheelController>();
  view::Handle<> list_;
  /// Bumped by every item edit: a load started before the latest edit is not applied.
  std::uint64_t generation_ = 0;
  std::deque<ItemEdit> edits_;
  bool editing_ = false;
  /// The source's list as read after the last edit; none when that read failed, so the next edit reads first.
  std::optional<std::vector<kz::PlaylistItem>> fresh_;

  // Derived on each build.
  std::optional<smart::SmartRules> rules_;
  std::vector<kz::PlaylistItem> ordered_;
  std::vector<kz::Track> visible_;
  std::vector<kz::Track> allTracks_;

  // A row dragged by its grip.
  std::optional<view::Ticker> dragTicker_;
  base::Duration lastTick_{0};
  std::optional<std::size_t> dragging_;
  std::size_t gap_ = 0;
  double pointerY_ = 0;
  double grabOffset_ = 0;
};

}  // namespace

std::shared_ptr<view::StateBase> PlaylistScreen::createState() const { return base::make<PlaylistScreenState>(); }

base::Task<> openPlaylist(view::Context& context, kz::Playlist playlist) {
  co_await shell::openPage(
      context, [playlist](view::Context&) { return View(PlaylistScreen{.playlist = playlist}); }, "playlist");
}

std::optional<SearchHere> playlistSearchHere(view::Context& caller) {
  const auto live = livePages();
  for (const auto& weak : live) {
    auto page = weak.lock();
    if (page && page->onTopFor(caller)) return page->searchHere();
  }
  return std::nullopt;
}

}  // namespace ui::playlist
