/*
 * Shows one album as a page and lets other code open that page or return to one already showing.
 * The page starts with the album record it was given, then separate tasks fetch the full record,
 * the tracks, the artist's other albums and albums of the same title, each storing its answer
 * through setState. Every build derives the sorted and grouped list from the loaded tracks, and
 * row callbacks later look tracks up in it by position. A new library revision starts the fetches
 * for the record, the tracks and the artist's albums again. Tasks check after waiting that the
 * page is still mounted, and generation counters drop answers that a newer request has overtaken.
 */
#include "ui/album/album_screen.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "base/completer.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "books/book.hpp"
#include "books/book_rules.hpp"
#include "books/bookshelf.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "state/app_settings.hpp"
#include "state/track_sorting.hpp"
#include "state/turned_off.hpp"
#include "theme/fx_theme.hpp"
#include "ui/album/action_rows.hpp"
#include "ui/album/album_parts.hpp"
#include "ui/album/album_tracks.hpp"
#include "ui/album/work_heading.hpp"
#include "ui/books/book_actions.hpp"
#include "ui/browse/filtered_future.hpp"
#include "ui/browse/library_tag.hpp"
#include "ui/browse/live_pages.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/editors/album_merge.hpp"
#include "ui/editors/editor_dialog.hpp"
#include "ui/editors/fix_match.hpp"
#include "ui/editors/found_in.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/hero.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/item_entries.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/shell/screens.hpp"
#include "ui/tracks/track_list.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/navigator.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::album {

using view::Box;
using view::View;

namespace {

constexpr double kSide = 24;
/// Where the content of a track row starts inside it.
constexpr double kRowInset = 8;
constexpr double kArtSize = 232;
constexpr int kArtRequest = 600;
constexpr double kLoadingHeight = 120;
constexpr double kListGap = 12;
constexpr double kSectionGap = 40;
constexpr double kBottom = 48;
// The name under which the sort is read in init and which the column header is given, so both must
// use the same one.
constexpr const char* kSortList = "album";
/// How many frames a reveal waits at most for the page's layout to settle.
constexpr int kSettleFrames = 8;

// Declared ahead because the LiveAlbums alias needs the name, and the class in turn calls
// LiveAlbums.
class AlbumScreenState;

/// Where the list lies in the content of the viewport `controller` moves; none before both are laid out.
std::optional<double> startOf(const view::ScrollController& controller, const view::Handle<>& list) {
  // The handle has no element until the list is built, and no size until it is laid out. Either
  // case gives no answer instead of a wrong position.
  auto* element = list.element();
  if (!controller.attached() || !element || !element->hasSize()) return std::nullopt;
  // The viewport is the nearest scroll view above the list.
  const view::Element* viewport = element->parent();
  while (viewport && !viewport->view().as<view::Scroll>()) viewport = viewport->parent();
  if (!viewport) return std::nullopt;
  // Adding the scroll offset makes the result independent of how far the page is scrolled. With
  // the list at y 500, the viewport at y 100 and an offset of 50, the start is 450; scrolled 30
  // further, the list is at 470 and the offset 80, which is 450 again.
  return element->globalRect().y - viewport->globalRect().y + controller.offset();
}

using LiveAlbums = browse::LivePages<AlbumScreenState>;

// Async work and stored callbacks can outlast the page. Most callbacks therefore hold a weak
// pointer and check it when they run, and coroutines check mounted() before they touch state after
// a wait.
class AlbumScreenState final : public view::State<AlbumScreen> {
 public:
  // Returns the current record, not the one the page was opened with: a merge or a refetch may
  // have replaced it, and goToAlbum compares against its id.
  const kz::Album& album() const { return album_; }

  /// Whether the page is the current page of the place `caller` opens pages in.
  bool onTopFor(view::Context& caller) { return mounted() && browse::onTopFor(context(), caller); }

  /// Makes the track the only one selected and scrolls to it.
  void select(const std::string& id) {
    // The selection changes at once, even while the tracks are still loading; only the scrolling
    // has to wait, which reveal does by itself.
    setState([&] { selection_->only(id); });
    base::spawn(reveal(id));
  }

 protected:
  // The order matters. album_ must be set before any load, since the loads take their ids from it,
  // and select comes last because reveal waits on the task loadTracks has stored. Before that call
  // tracksTask_ is a finished empty list, so reveal would not wait for the real tracks.
  void init() override {
    LiveAlbums::add(std::static_pointer_cast<AlbumScreenState>(shared_from_this()));
    album_ = view().album;
    appState_ = context().service<app::AppState>();
    if (appState_) {
      // The revision is noted before listening, so a notice that brings no newer revision is
      // ignored by libraryChanged.
      version_ = appState_->revision();
      heard_ = appState_->listen([this] { libraryChanged(); });
    }
    sort_ = fx::savedSort(context(), kSortList);
    base::spawn(refetch());
    loadTracks(false);
    base::spawn(loadMore(false));
    base::spawn(findSameTitled());
    if (view().select) select(*view().select);
  }

  // The library listener captures a bare `this`, so its subscription must end here; the page also
  // leaves the live list, so goToAlbum no longer finds it.
  void dispose() override {
    heard_.reset();
    LiveAlbums::remove(this);
  }

  // Besides making the view, this refreshes shelf_, book_ and shown_, which the header, rows and
  // click handlers read. They are assigned before any child is made, and a change to sort_ or
  // tracks_ takes effect in the list only through a new build.
  View build(view::Context& context) override {
    auto settings = context.watchService<state::AppSettings>();
    auto turnedOff = context.watchService<state::TurnedOff>();
    // A book's page follows it going on and off the shelf.
    shelf_ = context.watchService<books::Bookshelf>();
    // Without settings the set stays empty, and the book checks below go by the album and its
    // tracks with no book library named.
    books::LibraryIds bookLibraries;
    if (settings)
      for (const auto& id : settings->bookLibraries()) bookLibraries.insert(id);
    book_ = books::isBookAlbum(album_, bookLibraries);
    // Cleared first so that, while no tracks are loaded, the position checks in the row callbacks
    // reject every index.
    shown_ = {};
    if (tracks_) {
      // A single book track is enough to pass false to shownTracks below, even where the album
      // itself does not count as a book.
      const bool bookTracks = std::any_of(tracks_->begin(), tracks_->end(), [&](const kz::Track& track) {
        return books::isBookTrack(track, bookLibraries);
      });
      shown_ = shownTracks(*tracks_, sort_, !book_ && !bookTracks);
    }
    const bool off = turnedOff && turnedOff->albumOff(album_);

    std::vector<View> body;
    // Null means the search has not answered and empty means there is nothing to offer, as after a
    // merge; both leave the offer out.
    if (sameTitled_ && !sameTitled_->empty())
      body.push_back(view::Piece{
          .child = editors::SameTitledAlbums{
              .album = album_, .others = *sameTitled_, .onMerged = [weak = std::weak_ptr(self())](std::string id) {
                if (auto state = weak.lock(); state && state->mounted()) state->onMerged(std::move(id));
              }}});
    // Null tracks mean not loaded: the error with a retry if the load failed, the ring otherwise.
    // A loaded but empty list is a separate case. The release line and the artist's other albums
    // appear only under a list that has tracks.
    if (!tracks_) {
      if (tracksError_)
        body.push_back(view::Piece{
            .child = Box{.padding = {kSide, kListGap, kSide, 0},
                         .child = fx::FxError{.error = tracksError_, .onRetry = [self = std::weak_ptr(self())] {
                                                if (auto held = self.lock(); held && held->mounted())
                                                  held->retryTracks();
                                              }}}});
      else
        body.push_back(view::Piece{.child = Box{.height = kLoadingHeight, .child = fx::FxLoading{}}});
    } else if (tracks_->empty()) {
      body.push_back(view::Piece{.child = Box{.height = kLoadingHeight, .child = fx::FxEmpty{.title = "No tracks"}}});
    } else {
      body.push_back(view::Piece{.child = Box{.height = kListGap}});
      body.push_back(columnHeader());
      body.push_back(view::Piece{.child = Box{.height = 4}});
      body.push_back(trackList());
      body.push_back(view::Piece{.child = released(context)});
      if (more_ && !more_->empty())
        body.push_back(view::Piece{.child = Box{.padding = {kSide + kRowInset, kSectionGap, kSide, kBottom},
                                                .child = MoreByArtist{.album = album_, .albums = *more_}}});
      else
        body.push_back(view::Piece{.child = Box{.height = kBottom}});
    }
    View page = fx::HeroScroll{.hero = hero(context, off), .body = std::move(body), .controller = controller_};
    auto weak = std::weak_ptr(self());
    // The keys work on the same selection object and the same sorted list as the rows do, so a
    // selection made by keyboard and one made by mouse stay one selection.
    return tracks::TrackListKeys{.selection = selection_,
                                 .tracks = {shown_.tracks},
                                 .tileAt = [weak](std::size_t position) -> tracks::TrackTile {
                                   // The position may come from an earlier build with a longer
                                   // list, so it is checked against the current one and gives an
                                   // empty tile when it is past the end.
                                   auto state = weak.lock();
                                   if (!state || position >= state->shown_.tracks.size()) return {};
                                   return state->tile(position);
                                 },
                                 .onChanged =
                                     [weak] {
                                       // selection_ is a shared object that has already been
                                       // changed by now, so the empty setState only asks for a
                                       // rebuild that redraws the rows.
                                       if (auto state = weak.lock(); state && state->mounted()) state->setState();
                                     },
                                 .child = page};
  }

 private:
  std::shared_ptr<AlbumScreenState> self() { return std::static_pointer_cast<AlbumScreenState>(shared_from_this()); }
  std::shared_ptr<core::CombinedBackend> library() const { return appState_ ? appState_->library() : nullptr; }
  Player player() { return Player{.owner = self()}; }

  /// The loaded tracks in album order, whatever the list's sort.
  PlaySet playSet() {
    fx::TrackLoader load;
    // Loaded tracks are copied into the loader, so a later reload does not change what this set
    // plays. Before that the loader hands out the pending task, so playing shares the request
    // already under way instead of sending another.
    if (tracks_)
      load = [tracks = *tracks_] { return ::shell::loaded(tracks); };
    else
      load = [task = tracksTask_] { return task; };
    return PlaySet{
        .load = load, .label = shownTitle(album_), .thumb = album_->thumb, .picked = state::albumPick(album_)};
  }

  // ---- loading ----

  /// Asks once whether the library holds other albums of this title to merge with.
  base::Task<> findSameTitled() {
    // The answer may come after the page has closed, hence the check before setState.
    auto found = co_await editors::sameTitledAlbums(library(), album_);
    if (!mounted()) co_return;
    setState([&] { sameTitled_ = std::move(found); });
  }

  /// The album that remains after a merge: the page shows it, and the offer to merge goes.
  void onMerged(std::string id) {
    setState([&] {
      // Only the id is replaced and nothing is fetched here. Later loads, such as those
      // libraryChanged starts, then ask for the remaining album.
      album_ = album_.copyWith([&](kz::AlbumData& d) { d.id = std::move(id); });
      sameTitled_ = std::vector<kz::Album>{};
    });
  }

  /// Asks again for tracks that could not be read, with the loading ring meanwhile.
  void retryTracks() {
    // The retry is offered only while tracks_ is null, so clearing the error is what brings the
    // ring back in build.
    setState([&] { tracksError_ = nullptr; });
    loadTracks(false);
  }

  /// Reads the album's tracks; a reload that fails keeps the list shown.
  void loadTracks(bool reload) {
    auto lib = library();
    // The task is kept as well as awaited: reveal and playSet wait on this same request. Without a
    // library it is a finished empty list, so the page says "No tracks" instead of showing the
    // ring for good.
    tracksTask_ = lib ? lib->tracksForAlbum(album_->id) : base::completed(kz::TrackList());
    // Raising the generation makes every earlier request stale.
    base::spawn(awaitTracks(tracksTask_, ++tracksGeneration_, reload));
  }

  // The failure is stored and handled after the try block, so a failed load goes through the same
  // mounted and generation checks as a successful one.
  base::Task<> awaitTracks(base::Task<kz::TrackList> task, std::uint64_t generation, bool reload) {
    std::optional<kz::TrackList> answer;
    std::exception_ptr failure;
    try {
      answer = co_await std::move(task);
    } catch (...) {
      failure = std::current_exception();
    }
    // Example: request 1 is slow and an edit starts request 2, so tracksGeneration_ is 2. When 1
    // answers at last, 1 differs from 2 and its older list is dropped.
    if (!mounted() || generation != tracksGeneration_) co_return;
    // A reload that fails before any list was shown does not stop here: it goes on to show the
    // error, as a first load does.
    if (!answer && reload && tracks_) {
      // The page keeps its last good list.
      tracksTask_ = ::shell::loaded(*tracks_);
      co_return;
    }
    // Both fields are set together: success leaves a list and no error, failure an error and no
    // list, and build relies on that to choose what to show.
    setState([&] {
      tracks_ = std::move(answer);
      tracksError_ = failure;
    });
  }

  /// Fetches the whole record: the page may have opened with a partial one.
  base::Task<> refetch() {
    auto lib = library();
    if (!lib) co_return;
    std::optional<kz::Album> record;
    try {
      record = co_await lib->album(album_->id);
    } catch (const std::exception& e) {
      // A failed read is only logged; the page goes on with the record it has.
      base::log("album: could not read album {}: {}", album_->id, e.what());
    }
    if (!record || !mounted()) co_return;
    // Compared before album_ is overwritten. The first loadMore may have run with a partial record
    // that named no artist, so a changed artist needs a new search. It passes false because the
    // old list belongs to another artist and should not be kept if the search fails.
    const bool newArtist = (*record)->artistId != album_->artistId;
    setState([&] { album_ = *record; });
    if (newArtist) base::spawn(loadMore(false));
  }

  base::Task<> loadMore(bool keepOnFailure) {
    // Counted apart from the track loads, so a new request of one kind does not make the other
    // stale.
    const std::uint64_t generation = ++moreGeneration_;
    auto lib = library();
    // The ids are copied before the wait because album_ may be replaced while the request runs.
    const auto artistId = album_->artistId;
    const auto albumId = album_->id;
    kz::AlbumList found;
    bool failed = false;
    // With no library or no artist, nothing is asked and the empty list is stored, which leaves
    // the section out of the page.
    if (lib && artistId) {
      try {
        found = moreByArtist(co_await lib->albumsForArtist(*artistId), albumId);
      } catch (const std::exception& e) {
        base::log("album: could not read more albums of {}: {}", *artistId, e.what());
        failed = true;
      }
    }
    if (!mounted() || generation != moreGeneration_) co_return;
    // After a library change the albums already shown stay if the new request fails. With
    // keepOnFailure false, or nothing loaded yet, a failure stores an empty list.
    if (failed && keepOnFailure && more_) co_return;
    setState([&] { more_ = found; });
  }

  // A notice counts only if the revision has moved since the last one handled. The new number is
  // stored before the loads start, so a repeated notice for the same revision starts nothing more.
  // It also reaches the cover as its `attempt`, and so changes there with each new revision.
  void libraryChanged() {
    if (!mounted() || !appState_ || !appState_->library()) return;
    if (appState_->revision() == version_) return;
    version_ = appState_->revision();
    base::spawn(refetch());
    // True keeps the current list on screen if this read fails.
    loadTracks(true);
    base::spawn(loadMore(true));
  }

  /// Selects nothing new: waits for the tracks and the frame that lays them out, then scrolls to the row.
  base::Task<> reveal(std::string id) {
    try {
      // Awaits a copy, so tracksTask_ stays usable for others. If the load fails there is no row
      // to scroll to, and the selection simply stays.
      co_await base::Task<kz::TrackList>(tracksTask_);
    } catch (...) {
      co_return;
    }
    // The header measures itself after its first frame, which moves the list: wait until it stays put.
    std::optional<double> previous;
    // Stops at two equal readings in a row: starts of 300, 460 and 460 end the loop in the third
    // frame. A list not yet laid out gives no reading, and two of those do not count as equal. If
    // the layout is still moving after the last frame, the scroll goes ahead with what is known.
    for (int frame = 0; frame < kSettleFrames; ++frame) {
      // Checked before each wait because context() needs a mounted page, and again after it
      // because the page may close during the frame.
      if (!mounted()) co_return;
      co_await browse::frameEnd(context());
      if (!mounted()) co_return;
      const auto start = startOf(*controller_, list_);
      if (start && start == previous) break;
      previous = start;
    }
    // Looked up only now, so it uses the sort and headings of the latest build. The offset is
    // measured from the list's top; revealRow adds where the list starts. An id that is not in the
    // list scrolls nowhere.
    const auto offset = offsetOfTrack(shown_, id);
    if (!offset) co_return;
    co_await revealRow(controller_, list_, *offset, kTrackRowHeight);
  }

  // ---- the header ----

  fx::CollapsingHero hero(view::Context& context, bool off) {
    const auto& fx = theme::fxOf(context);
    auto lib = library();
    std::optional<std::string> art;
    if (lib && album_->thumb) art = lib->imageUri(*album_->thumb, kArtRequest);
    std::vector<View> details = {
        AlbumFacts{.album = album_, .tracks = tracks_ ? std::optional(tracks_->toVector()) : std::nullopt, .off = off}};
    // The narrator and series are worked out from the tracks, so the line is missing until they
    // have loaded, and stays missing if the book gives neither.
    if (book_ && tracks_) {
      const auto book = books::Book::ofAlbum(album_, tracks_->toVector());
      std::vector<std::string> parts;
      if (auto narrated = book.narratedBy()) parts.push_back(*narrated);
      if (auto series = book.seriesLine()) parts.push_back(*series);
      std::string line;
      for (const auto& part : parts) line += (line.empty() ? "" : " \u00B7 ") + part;
      // Read without the dot between narrator and series.
      if (!line.empty())
        details.push_back(view::Semantics{
            .role = view::Role::text,
            .label = base::text::join(parts, ", "),
            .child = Box{.padding = {0, 8, 0, 0},
                         .child = view::ExcludeSemantics{.child = view::Text{line,
                                                                             fx.body.withColor(fx.colors.muted),
                                                                             {.maxLines = 1, .ellipsis = true}}}}});
    }
    if (const auto summary = fx::displaySummary(album_->summary))
      details.push_back(
          Box{.padding = {0, 10, 0, 0}, .child = view::Text{*summary, fx.small, {.maxLines = 3, .ellipsis = true}}});
    View library;
    // The tag only tells albums apart when there is more than one library, so with one or none it
    // is left empty.
    if (lib && lib->libraries().size() >= 2) library = browse::LibraryTag{.library = album_->library};
    const auto set = playSet();
    // The play controls stay off while loading, after a failed load and for an album without
    // tracks.
    const bool enabled = tracks_ && !tracks_->empty();
    // The album's own entries after the play actions: turning it, or the artist it is filed under, off and on.
    std::optional<state::OffItem> artist;
    // Without an artist id there is nothing to file the entry under, so the menu entry gets no
    // artist.
    if (album_->artistId)
      artist = state::OffItem{.kind = kz::ItemKind::artist,
                              .id = *album_->artistId,
                              .name = album_->artistName,
                              .library = album_->library.id};
    std::vector<fx::FxMenuEntry> extra;
    if (!book_) extra.push_back(audiobooks::BookActions::playAsBookEntry(context, album_));
    extra.push_back(fx::turnOffEntry(context, state::OffItem::album(album_), std::nullopt, artist));
    if (auto fix = editors::fixMatchEntry(context, album_)) extra.push_back(std::move(*fix));
    if (!book_)
      extra.push_back(editors::foundInEntry(context, editors::albumTitleOrUnknown(album_->title), album_->id));
    // An empty action means the program has no edit dialog; the menu entry is then left out, and
    // the cover below is not clickable.
    if (auto edit = editCover(context))
      extra.push_back(
          fx::FxMenuEntry{.label = "Edit metadata\u2026", .icon = fx::pencilIcon(), .shortcut = "E", .onTap = edit});
    // A book plays as one whole from its place, never shuffled.
    view::Action bookPlay;
    std::vector<View> controls;
    if (book_) {
      auto weak = std::weak_ptr(self());
      // Left empty for ordinary albums and while the controls are off. The same action goes to the
      // header's buttons and to the bar, so a book starts alike from both.
      if (enabled)
        bookPlay = [weak] {
          // No track given means the book plays from its place.
          if (auto state = weak.lock(); state && state->mounted()) state->playBook(std::nullopt);
        };
      controls.push_back(shelfButton(context, enabled));
    }
    // A book gets only the playlist entry, as the queue entries would treat it as single tracks.
    std::vector<fx::PlayAction> menuActions = {fx::PlayAction::addToPlaylist};
    if (!book_) menuActions = {fx::PlayAction::playNext, fx::PlayAction::addToQueue, fx::PlayAction::addToPlaylist};
    return fx::CollapsingHero{
        .image = art,
        .art = [art, attempt = static_cast<std::uint64_t>(version_), edit = editCover(context)](view::Context&,
                                                                                                bool) -> View {
          View cover = fx::FxArt{.uri = art, .radius = 8, .icon = fx::discIcon(), .fade = true, .attempt = attempt};
          if (!edit) return cover;
          // A click on the cover opens the album's info, as "Edit metadata…" does.
          return view::Semantics{.role = view::Role::button,
                                 .label = "Edit album info",
                                 .onPress = edit,
                                 .child = view::Tap{.onTap = edit, .child = cover}};
        },
        .kind = kindLabel(album_, book_),
        .title = shownTitle(album_),
        .details = view::Column{.children = std::move(details), .cross = view::CrossAxis::start, .shrink = true},
        .actions = ActionButtons{.player = player(),
                                 .set = set,
                                 .enabled = enabled,
                                 .play = bookPlay,
                                 .shuffle = !book_,
                                 .radio = book_ ? std::nullopt : std::optional(kz::RadioSeed::album(album_)),
                                 .controls = std::move(controls),
                                 .size = 42,
                                 .menuActions = menuActions,
                                 .extra = std::move(extra)},
        .barActions =
            BarActions{.player = player(), .set = set, .enabled = enabled, .play = bookPlay, .shuffle = !book_},
        .artSize = kArtSize,
        .pinned = true,
        .library = library};
  }

  /// Opens the album's edit dialog, when the program has one.
  view::Action editCover(view::Context& context) {
    // Only a reference to the stored function; the lambda below captures it by value, so the
    // action does not depend on it staying alive.
    const auto& edit = ui::shell::screensOf(context).editAlbum;
    if (!edit) return {};
    // The action carries the album as it was at this build. The anchor is held through a
    // ContextRef and looked up on the click, so a click after the view has gone does nothing. A
    // failure of the dialog is swallowed.
    return [own = view::ContextRef(context), edit, album = album_] {
      if (auto* at = own.get()) base::spawn(base::ignoringFailure(edit(*at, album)));
    };
  }

  /// "Add to bookshelf" or "Remove from bookshelf", once the book's tracks are known.
  View shelfButton(view::Context& context, bool enabled) {
    // Without an entry a gap of zero takes the button's place, so the row keeps its layout.
    auto entry = audiobooks::BookActions::shelfEntry(context, album_);
    if (!entry) return view::Gap{0};
    // shelf_ is watched in build, so adding or removing the book rebuilds the page and the tooltip
    // follows.
    const bool shelved = shelf_ && shelf_->find(album_->id).has_value();
    return fx::Unavailable{.off = !enabled,
                           .child = fx::RoundAction{.icon = fx::namedIcon("book-headphones"),
                                                    .onTap = enabled ? entry->onTap : view::Action(),
                                                    .tooltip = shelved ? "Remove from bookshelf" : "Add to bookshelf"}};
  }

  /// Plays the album as a book, from its place or from one of its tracks.
  void playBook(std::optional<std::string> fromTrack) {
    audiobooks::BookActions::playFrom(context(), album_, tracks_, std::move(fromTrack));
  }

  // ---- the list ----

  View columnHeader() {
    // Storing the sort is enough to reorder the list, because the rebuild derives shown_ from
    // tracks_ again.
    return tracks::keptSortHeader(
        self(), sort_, kSortList, [this](state::TrackSort sort) { setState([&] { sort_ = sort; }); }, controller_);
  }

  View trackList() {
    auto weak = std::weak_ptr(self());
    const auto row = [weak](view::Context& c, std::size_t position) -> View {
      auto state = weak.lock();
      // Rows are built on demand, possibly after the page has gone or the list has shrunk, so both
      // cases give an empty view.
      if (!state) return View();
      if (position >= state->shown_.tracks.size()) return View();
      return Box{.padding = view::Insets::horizontal(kSide), .child = state->tile(position)};
    };
    // Without headings all rows have one height, so a fixed extent places them without measuring.
    // With headings the heights differ and the row height is only an estimate. Both lists take the
    // same handle, which reveal needs to find where the list starts.
    if (!shown_.grouped()) {
      return View(view::Items{.count = shown_.tracks.size(), .extent = kTrackRowHeight, .builder = row})
          .withHandle(list_);
    }
    // The flat order of headings and tracks is copied into the builder. Its indexes point into
    // shown_, where they are checked on use.
    const auto items = listItems(shown_);
    return View(view::VariableItems{.count = items.size(),
                                    .estimate = kTrackRowHeight,
                                    .builder = [weak, items, row](view::Context& c, std::size_t at) -> View {
                                      auto state = weak.lock();
                                      if (!state) return View();
                                      const auto item = items[at];
                                      if (item.kind == ListItem::Kind::track) return row(c, item.index);
                                      return Box{.height = kHeadingHeight,
                                                 .padding = view::Insets::horizontal(kSide),
                                                 .child = state->heading(item)};
                                    }})
        .withHandle(list_);
  }

  View heading(const ListItem& item) {
    const auto slice = [&](std::size_t first, std::size_t end) {
      // Both ends are clamped to the list: with 12 tracks, a range of 8 to 15 gives 8 to 12, and a
      // range of 14 to 15 gives an empty slice.
      end = std::min(end, shown_.tracks.size());
      return std::vector<kz::Track>(shown_.tracks.begin() + static_cast<std::ptrdiff_t>(std::min(first, end)),
                                    shown_.tracks.begin() + static_cast<std::ptrdiff_t>(end));
    };
    // Items always come from the list of the latest build; a stale index shows nothing.
    if (item.kind == ListItem::Kind::disc) {
      if (item.index >= shown_.discs.size()) return View();
      const auto& disc = shown_.discs[item.index];
      return DiscHeading{.disc = disc, .tracks = slice(disc.first, disc.end), .album = album_, .player = player()};
    }
    if (item.index >= shown_.works.size()) return View();
    const auto& work = shown_.works[item.index];
    return WorkHeading{.work = work.work, .tracks = slice(work.first, work.end), .album = album_, .player = player()};
  }

  /// The row of the track at `position` of the shown list.
  tracks::TrackTile tile(std::size_t position) {
    // There is no check here: callers must make sure that `position` lies inside shown_.tracks, as
    // the row builder and tileAt do.
    const auto& track = shown_.tracks[position];
    std::optional<std::string> title;
    // A track inside a work shows its title as shortened for the heading above it; other tracks
    // leave this empty.
    if (const auto* work = workAt(shown_, position)) title = kz::titleInWork(track, work->work);
    auto weak = std::weak_ptr(self());
    // A copy, so selectedTracks answers from the list this row was built with, even after a
    // re-sort.
    const auto shown = shown_.tracks;
    return tracks::TrackTile{
        .track = track,
        .number = rowNumber(track, position, !sort_.column),
        .striped = position % 2 == 0,
        .selected = selection_->contains(track),
        .showArt = false,
        .title = title,
        .height = kTrackRowHeight,
        .onPlay =
            [weak, position] {
              // Passes the position, which playFrom looks up in the list as it is at the moment of
              // the click.
              if (auto state = weak.lock(); state && state->mounted()) state->playFrom(position);
            },
        .onSelect =
            [weak, track](bool ctrl, bool shift) {
              auto state = weak.lock();
              if (!state || !state->mounted()) return;
              // selection_ is changed inside setState so that all rows are redrawn, not only the
              // clicked one.
              state->setState([&] { state->selection_->click(state->shown_.tracks, track, ctrl, shift); });
            },
        .selectedTracks =
            [weak, shown] {
              auto state = weak.lock();
              return state ? state->selection_->of(shown) : std::vector<kz::Track>{};
            },
        .onEdited =
            [weak] {
              // Reads the tracks again but keeps the list visible meanwhile, and also if the read
              // fails.
              if (auto state = weak.lock(); state && state->mounted()) state->loadTracks(true);
            }};
  }

  void playFrom(std::size_t position) {
    // A book track starts the whole book at that track, found by id, since a position in a sorted
    // list says nothing about its place in the book.
    if (book_ && position < shown_.tracks.size()) return playBook(shown_.tracks[position]->id);
    auto lib = library();
    auto player = context().service<playback::PlayerService>();
    if (!lib || !player || position >= shown_.tracks.size()) return;
    // The queue is the whole list as sorted on screen, started at the clicked row: clicking the
    // third row passes position 2. The header's play set differs, as it uses album order.
    base::spawn(player->playPicked(lib, shown_.tracks, shownTitle(album_), static_cast<int>(position),
                                   state::albumPick(album_), album_->thumb));
  }

  /// "Released" and the year, under the list.
  View released(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    return Box{.padding = {kSide + kRowInset, 20, kSide, 0},
               .child = view::Text{releasedLine(album_), fx.small, {.maxLines = 1}}};
  }

  // Starts as the record the page was opened with; refetch replaces it and a merge changes its id.
  kz::Album album_;
  std::optional<std::vector<kz::Album>> sameTitled_;
  std::shared_ptr<app::AppState> appState_;
  int version_ = 0;
  base::Subscription heard_;
  // Starts finished and empty so that it can be awaited at any time, even before the first load.
  base::Task<kz::TrackList> tracksTask_ = base::completed(kz::TrackList());
  std::uint64_t tracksGeneration_ = 0;
  // In the order the library gave; sorting happens in shown_ and leaves this untouched.
  std::optional<kz::TrackList> tracks_;
  std::exception_ptr tracksError_;
  // Null until the first answer, then possibly empty; build shows the section for neither.
  std::optional<kz::AlbumList> more_;
  std::uint64_t moreGeneration_ = 0;
  state::TrackSort sort_;
  std::shared_ptr<state::TrackSelection> selection_ = std::make_shared<state::TrackSelection>();
  std::shared_ptr<fx::SmoothWheelController> controller_ = std::make_shared<fx::SmoothWheelController>();
  view::Handle<> list_;
  // Derived in build from tracks_ and sort_, so it should not be changed elsewhere.
  ShownTracks shown_;
  bool book_ = false;
  std::shared_ptr<books::Bookshelf> shelf_;
};

}  // namespace

std::shared_ptr<view::StateBase> AlbumScreen::createState() const { return base::make<AlbumScreenState>(); }

void goToAlbum(view::Context& context, kz::Album album, std::optional<std::string> select) {
  // The live list holds weak pointers, so a page may be gone by the time it is looked at. A page
  // counts only if it shows this album and is the current page where `context` opens pages; one
  // covered by another page is passed over and a new page opens.
  for (const auto& weak : LiveAlbums::live()) {
    auto page = weak.lock();
    if (!page || page->album()->id != album->id || !page->onTopFor(context)) continue;
    // Without a track to select, finding the page already in front is enough and nothing moves.
    if (select) page->select(*select);
    return;
  }
  // The builder captures copies, as it may run after this call has returned. Here the selection
  // travels with the screen and is carried out in the new page's init.
  base::spawn(shell::openPage(
      context, [album, select](view::Context&) { return View(AlbumScreen{.album = album, .select = select}); },
      "album"));
}

base::Task<> revealRow(std::shared_ptr<view::ScrollController> controller, view::Handle<> list, double offset,
                       double extent) {
  if (!controller) co_return;
  // Nothing can be worked out before the list is laid out, so the call ends without scrolling.
  const auto start = startOf(*controller, list);
  if (!start) co_return;
  // Puts the middle of the row in the middle of the viewport. A list starting at 400, a row at
  // offset 500 that is 50 high and a viewport of 600 give 400 + 500 + 25 - 300 = 625. Rows near
  // either end are held to the scroll range, so they end up off centre: a result of -80 becomes 0.
  const double target =
      std::clamp(*start + offset + extent / 2 - controller->extent() / 2, 0.0, controller->maxOffset());
  // Less than a pixel away counts as already there, which spares the animation and the wait.
  if (std::abs(target - controller->offset()) < 1) co_return;
  controller->animateTo(target, kRevealGlide);
  // Waits for as long as the glide lasts, so a caller that awaits this goes on once the movement
  // is due to be over.
  co_await base::sleepFor(kRevealGlide);
}

}  // namespace ui::album
