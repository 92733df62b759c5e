/*
 * Builds the page of all genres, as cards, rows or a map, and the page of a single genre with its
 * albums. Both load through `FilteredFuture`, which hands the loader the library and the current
 * selection and the builder the result. Rows and cards share a base class for opening a genre and
 * for keeping their pills visible, and play through a `PlaySet` whose tracks are asked for when
 * its loader runs. Callbacks that outlive a build hold their state weakly and check that it still
 * exists before using it. The chosen form lives in the page's state and is written to the settings
 * on each change.
 */
#include "ui/genres/genres_screen.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "kz_core/radio_seed.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "state/library_listings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/album/action_rows.hpp"
#include "ui/album/play_menu.hpp"
#include "ui/browse/card_grid.hpp"
#include "ui/browse/filtered_future.hpp"
#include "ui/browse/measured.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/browse/page_header.hpp"
#include "ui/browse/view_toggle.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/galaxy.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/item_jumps.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/play_entries.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/genre_map/genre_map.hpp"
#include "ui/genre_map/genre_map_data.hpp"
#include "ui/shell/screens.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::genres {

using view::Box;
using view::View;

namespace {

constexpr double kRow = 48;
constexpr double kCardMaxWidth = 240;
constexpr double kCardHeight = 110;
constexpr double kCardGap = 16;
constexpr double kSide = 32;
constexpr double kRowPill = 26;
constexpr double kCardPill = 28;

/// The tracks of the first `limit` albums, asked at once, joined in album order.
base::Task<kz::TrackList> tracksOfAlbums(std::shared_ptr<core::CombinedBackend> library, const kz::AlbumList& albums,
                                         std::size_t limit) {
  // The smaller of limit and list size is taken, so a short list is copied whole and the end is
  // never passed.
  std::vector<kz::Album> first(albums.begin(),
                               albums.begin() + static_cast<std::ptrdiff_t>(std::min(limit, albums.size())));
  return genre_map::tracksOfAlbums(std::move(library), std::move(first));
}

/// What playing a genre needs, taken when the row or card is built.
struct GenrePlay {
  // May be null, when there is no app state or it has no library; `set` then answers with an empty
  // track list.
  std::shared_ptr<core::CombinedBackend> library;
  kz::LibraryFilter selection;

  static GenrePlay of(view::Context& context) {
    GenrePlay play;
    if (auto appState = context.service<app::AppState>()) play.library = appState->library();
    if (auto filter = context.service<state::LibraryFilter>()) play.selection = filter->selection();
    return play;
  }

  // Building the set asks the library for nothing. The query runs when `load` is called, so a long
  // list of rows costs no requests until one is played.
  album::PlaySet set(const kz::Genre& genre) const {
    album::PlaySet out{.label = genre.name};
    if (!library) {
      out.load = [] { return base::completed(kz::TrackList()); };
      return out;
    }
    // The loader gets its own copies, because it may run long after this object and the genre
    // passed in are gone.
    out.load = [library = library, selection = selection, name = genre.name] {
      return genreTracks(library, selection, name);
    };
    return out;
  }
};

// The genre is copied into the page builder, as the caller's reference need not last until the
// page is built. No variants are passed, so the page falls back to the genre's own name.
void openGenre(view::Context& context, const kz::Genre& genre) {
  base::spawn(shell::openPage(context, [genre](view::Context&) { return View(GenreScreen{.genre = genre}); }, "genre"));
}

/// The genre's library dots and names, when the library shows more than one library.
View librariesLine(view::Context& context, const kz::Genre& genre) {
  const auto& fx = theme::fxOf(context);
  std::vector<View> parts;
  std::vector<std::string> names;
  for (const auto& library : genre.libraries) {
    parts.push_back(fx::LibraryDot{.color = fx::libraryColor(context, library), .size = 6});
    parts.push_back(view::Gap{4});
    names.push_back(library.name);
  }
  // The callers test for this empty view and leave out the line together with the gap before it.
  if (names.empty()) return View();
  // Adds to the 4 px that follow the last dot, so the names start 6 px after it while the dots
  // stay 4 px apart.
  parts.push_back(view::Gap{2});
  parts.push_back(view::Flexible{.child = view::Text{base::text::join(names, ", "), fx.rowSub, view::kSingleLineLeft}});
  return view::Row{.children = std::move(parts)};
}

/// The Play and Shuffle pills of a row or card, shown while the pointer is over it or the keyboard is on it or on
/// them (they are Tab stops of their own); `onFocus` hears pill 0 (Play) or 1 (Shuffle) take or lose the focus.
View hoverPills(const theme::FxTheme& fx, bool shown, view::Action play, view::Action shuffle, double height,
                const std::function<void(int, bool)>& onFocus) {
  // Hiding changes the opacity and leaves the pills in the row. They have to stay there to be
  // reached by Tab, and the name beside them does not shift when they appear.
  return view::AnimatedOpacity{
      .opacity = shown ? 1.0 : 0.0,
      .duration = fx.motion.hover,
      .child = view::Row{.children = {fx::FxPill{.label = "Play",
                                                 .onTap = std::move(play),
                                                 .icon = fx::namedIcon("play"),
                                                 .primary = true,
                                                 .height = height,
                                                 .compact = true,
                                                 .onFocusChange = [onFocus](bool f) { onFocus(0, f); }},
                                      view::Gap{8},
                                      fx::FxPill{.label = "Shuffle",
                                                 .onTap = std::move(shuffle),
                                                 .icon = fx::namedIcon("shuffle"),
                                                 .height = height,
                                                 .compact = true,
                                                 .onFocusChange = [onFocus](bool f) { onFocus(1, f); }}},
                         .shrink = true}};
}

/// Rows and cards hold their context for their actions, which run after the build.
template <class V>
class GenreItemState : public view::State<V> {
 protected:
  // Weak, so that an action kept by a menu or a running task does not keep the row or card alive.
  std::weak_ptr<view::StateBase> weakSelf() {
    return std::weak_ptr<view::StateBase>(base::sharedFrom(static_cast<view::StateBase*>(this)));
  }
  view::Action opener(const kz::Genre& genre) {
    return [weak = weakSelf(), genre] {
      // The item may have left the page by the time the action runs; its context is used only
      // while it is mounted.
      if (auto state = weak.lock(); state && state->mounted()) openGenre(state->context(), genre);
    };
  }
  /// Keeps the pills shown while one of them has the focus (the one leaving it may hear so after the next took it).
  std::function<void(int, bool)> pillFocus() {
    return [weak = weakSelf()](int pill, bool focused) {
      auto state = std::static_pointer_cast<GenreItemState>(weak.lock());
      if (!state || !state->mounted()) return;
      // Pill 0 has bit value 1 and pill 1 has 2. Going from Play to Shuffle, if the gain is heard
      // first, the value runs 1, 3, 2 and never touches 0, so the pills do not flicker. With a
      // single flag the late loss would hide them under the new focus.
      const unsigned bit = 1u << pill;
      const unsigned now = focused ? state->pillsFocused_ | bit : state->pillsFocused_ & ~bit;
      // Reports that change nothing cause no rebuild.
      if (now != state->pillsFocused_) state->setState([&] { state->pillsFocused_ = now; });
    };
  }
  // Bit 0 stands for Play and bit 1 for Shuffle; zero means that neither has the focus.
  unsigned pillsFocused_ = 0;
};

// One genre as a line of the list. `libraryLine` is set by the page, which knows how many
// libraries there are.
struct GenreRow {
  kz::Genre genre;
  bool libraryLine = false;
  std::shared_ptr<view::StateBase> createState() const;
};

// One genre as a card of the grid, with the same fields as the row so that both forms are filled
// alike.
struct GenreCard {
  kz::Genre genre;
  bool libraryLine = false;
  std::shared_ptr<view::StateBase> createState() const;
};

// Draws a genre as a list row. The build gathers the actions once, and the plate callback puts the
// look together from copies of them, given the hover and focus state.
class GenreRowState final : public GenreItemState<GenreRow> {
 protected:
  View build(view::Context& context) override {
    const auto genre = view().genre;
    const album::Player player{.owner = weakSelf()};
    // The library and the selection are fixed here, at build time; a click later plays with these
    // and does not look the services up again.
    const auto set = GenrePlay::of(context).set(genre);
    const auto open = opener(genre);
    std::function<void(view::Point)> menu = [owner = player.owner, set](view::Point at) {
      auto state = owner.lock();
      if (!state || !state->mounted()) return;
      // The context is fetched afresh from the state when the menu opens, since the one given to
      // the build may no longer be valid by then.
      auto& context = state->context();
      base::spawn(fx::showFxMenu(
          context, at, fx::playEntries(context, set.label, set.load, {.radio = kz::RadioSeed::genre(set.label)})));
    };
    const view::Action play = [player, set] { player.run(fx::PlayAction::play, set); };
    const view::Action shuffle = [player, set] { player.run(fx::PlayAction::shuffle, set); };
    View libraries = view().libraryLine ? librariesLine(context, genre) : View();
    // Copied out because the plate captures by value. A change of focus goes through `setState`,
    // which builds again with the new value.
    const bool pillFocused = this->pillsFocused_ != 0;
    const auto onPill = this->pillFocus();
    return fx::FxListRow{
        .label = genre.name,
        .onOpen = open,
        .onMenu = menu,
        .side = kSide - 8,
        .plate = [=](view::Context& inner, bool hovered, bool ring) -> View {
          const auto& fx = theme::fxOf(inner);
          std::vector<View> row{
              fx::FxIcon{.icon = fx::namedIcon("tag"), .size = 16, .color = fx.colors.muted}, view::Gap{12},
              view::Expanded{.child = view::Text{genre.name,
                                                 fx.rowTitle.withColor(hovered ? fx.colors.text : fx.colors.muted),
                                                 view::kSingleLineLeft}}};
          // Flexible beside the expanded name, so a long list of libraries gives way instead of
          // pushing the pills out of the row.
          if (libraries) {
            row.push_back(view::Gap{14});
            row.push_back(view::Flexible{.child = libraries});
          }
          row.push_back(view::Gap{12});
          // Any of three things shows the pills: the pointer, the focus on the row, or the focus
          // on a pill. Without the last, tabbing from the row to Play would hide the pill just
          // reached.
          row.push_back(hoverPills(fx, hovered || ring || pillFocused, play, shuffle, kRowPill, onPill));
          return Box{.padding = view::Insets::horizontal(10),
                     .fill = hovered ? fx.colors.raised : view::Color::transparent,
                     .radius = 8,
                     .child = view::Row{.children = row}};
        }};
  }
};

// Draws a genre as a card. Unlike the row, which leaves this to `FxListRow`, it nests hover,
// semantics, keyboard focus and tap itself, and has no context menu.
class GenreCardState final : public GenreItemState<GenreCard> {
 protected:
  View build(view::Context& context) override {
    const auto genre = view().genre;
    const album::Player player{.owner = weakSelf()};
    const auto set = GenrePlay::of(context).set(genre);
    const view::Action play = [player, set] { player.run(fx::PlayAction::play, set); };
    const view::Action shuffle = [player, set] { player.run(fx::PlayAction::shuffle, set); };
    const auto open = opener(genre);
    View libraries = view().libraryLine ? librariesLine(context, genre) : View();
    const bool pillFocused = this->pillsFocused_ != 0;
    const auto onPill = this->pillFocus();
    return view::Hover{
        .builder = [=](view::Context&, bool hovered) -> View {
          // The same `open` serves three ways in: the press from accessibility tools here, the
          // keyboard in `FxCardFocus` and the pointer in `Tap`. A change to what opening does
          // belongs in `opener`, so that they stay alike.
          return view::Semantics{
              .role = view::Role::button,
              .label = genre.name,
              .onPress = open,
              .child = fx::FxCardFocus{
                  .onOpen = open, .builder = [=](view::Context& c, bool ring) -> View {
                    const auto& fx = theme::fxOf(c);
                    std::vector<View> lines{view::Text{genre.name, fx.heading, view::kSingleLineLeft}};
                    if (libraries) {
                      lines.push_back(view::Gap{4});
                      lines.push_back(libraries);
                    }
                    // Takes up the free height, which holds the pills at the bottom of the card
                    // with or without a line of libraries.
                    lines.push_back(view::Expanded{.child = view::Gap{}});
                    lines.push_back(hoverPills(fx, hovered || ring || pillFocused, play, shuffle, kCardPill, onPill));
                    return view::Tap{
                        .onTap = open,
                        .child = view::AnimatedBox{
                            .box = Box{.padding = view::Insets::all(16),
                                       .fill = hovered ? fx.colors.hover : fx.colors.raised,
                                       .radius = 12,
                                       .border = {1, hovered ? fx.colors.muted.withOpacity(0.5) : fx.colors.border},
                                       .child = view::Stack{.children = {view::Column{.children = lines,
                                                                                      .cross = view::CrossAxis::start},
                                                                         fx::focusRingLayer(c, ring, 12)},
                                                            .fit = view::StackFit::expand}},
                            .duration = fx.motion.hover}};
                  }}};
        },
        .cursor = view::Cursor::click};
  }
};

std::shared_ptr<view::StateBase> GenreRow::createState() const { return base::make<GenreRowState>(); }
std::shared_ptr<view::StateBase> GenreCard::createState() const { return base::make<GenreCardState>(); }

// Fits as few columns as keep a card within `kCardMaxWidth`. At 1000 px across, 936 remain between
// the sides; (936 + 16) / 256 is 3.72, so there are 4 columns, and each card is (936 - 48) / 4 =
// 222 px wide.
view::GridMetrics cardMetrics(double across) {
  // A page narrower than its two margins counts as width 0 and gets one column of width 0, not a
  // negative one.
  const double width = std::max(0.0, across - 2 * kSide);
  const auto columns =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil((width + kCardGap) / (kCardMaxWidth + kCardGap))));
  // There is one gap fewer than there are columns, and the cards share what is left over.
  const double cell = (width - static_cast<double>(columns - 1) * kCardGap) / static_cast<double>(columns);
  return view::GridMetrics{.columns = columns,
                           .cellWidth = cell,
                           .cellHeight = kCardHeight,
                           .columnGap = kCardGap,
                           .rowGap = kCardGap,
                           .crossStart = kSide};
}

// Holds which of the three forms is shown and what must survive a rebuild: the measured header
// height, the scroll controller and the notifier for the backdrop.
class GenresState final : public view::State<GenresScreen> {
 protected:
  // The saved form is read once, before the first build; from then on the fields here lead and the
  // settings follow. Without settings the page starts as a grid.
  void init() override {
    if (auto settings = context().service<state::AppSettings>()) {
      grid_ = settings->gridFor("genres", true);
      map_ = settings->mapFor();
    }
  }

  View build(view::Context&) override {
    auto self = std::static_pointer_cast<GenresState>(shared_from_this());
    return fx::ScrollShadow{
        .child = browse::FilteredFuture<kz::GenreList>{
            .load =
                [](std::shared_ptr<core::CombinedBackend> library, kz::LibraryFilter selection) {
                  // With no library the load completes at once with an empty list, so the page
                  // shows its empty message.
                  return library ? library->genres(std::move(selection)) : base::completed(kz::GenreList());
                },
            .builder = [weak = std::weak_ptr(self)](view::Context& inner, const kz::GenreList& genres) -> View {
              // The result may arrive after the page has closed, hence the weak pointer and the
              // empty view.
              auto state = weak.lock();
              if (!state) return View();
              return state->page(inner, genres);
            }}};
  }

 private:
  View page(view::Context& context, const kz::GenreList& genres) {
    auto appState = context.service<app::AppState>();
    // With a single library the dots and names would say the same on each genre, so they need at
    // least two.
    const bool libraryLine = appState && appState->library() && appState->library()->libraries().size() >= 2;
    auto weak = std::weak_ptr(std::static_pointer_cast<GenresState>(shared_from_this()));
    View header =
        browse::PageHeader{.title = "Genres",
                           .subtitle = std::to_string(genres.size()),
                           .actions = {browse::ViewToggle{.grid = grid_,
                                                          .onChange =
                                                              [weak](bool grid) {
                                                                // The toggle's callback can come late too, and
                                                                // `setGrid` needs a live context to reach the
                                                                // settings.
                                                                if (auto state = weak.lock(); state && state->mounted())
                                                                  state->setGrid(grid);
                                                              },
                                                          .mapActive = map_,
                                                          .onMap =
                                                              [weak] {
                                                                if (auto state = weak.lock(); state && state->mounted())
                                                                  state->setMap();
                                                              }}},
                           .rule = true};
    // Tested ahead of the empty list and of `grid_`: the map is shown even when there are no
    // genres, and it lays the header over itself instead of above.
    if (map_) return mapPage(std::move(header));
    View body;
    if (genres.empty()) {
      body = fx::FxEmpty{.title = "No genres", .message = "Genre tags on your files show up here."};
    } else if (grid_) {
      // Grid and list are never shown together, so both can use the one scroll controller.
      body = view::Scroll{
          .segments = {view::Piece{.child = Box{.height = 24}},
                       view::Grid{.count = genres.size(),
                                  .metrics = cardMetrics,
                                  .builder = [genres, libraryLine](view::Context&, std::size_t i) -> View {
                                    // The page keys move among the cards as in every other grid.
                                    return fx::JumpItem{
                                        .index = i,
                                        .count = genres.size(),
                                        .child = View(GenreCard{.genre = genres[i], .libraryLine = libraryLine})
                                                     .keyed(genres[i].name)};
                                  }},
                       view::Piece{.child = Box{.height = 40}}},
          .controller = controller_};
    } else {
      // The rows have a fixed extent of 48 px, so a row's position follows from its index: row 10
      // starts at 8 + 10 * 48 = 488 px.
      body = view::Scroll{
          .segments = {view::Piece{.child = Box{.height = 8}},
                       view::Items{.count = genres.size(),
                                   .extent = kRow,
                                   .builder =
                                       [genres, libraryLine](view::Context&, std::size_t i) {
                                         // The key is the genre's name and not its index, as a
                                         // change of filter can move a genre to another place.
                                         return View(GenreRow{.genre = genres[i], .libraryLine = libraryLine})
                                             .keyed(genres[i].name);
                                       }},
                       view::Piece{.child = Box{.height = 40}}},
          .controller = controller_};
    }
    return view::Column{.children = {header, view::Expanded{.child = body}}, .cross = view::CrossAxis::stretch};
  }

  /// The map under the page's header, over the moving backdrop; the header's height is the map's top inset.
  View mapPage(View header) {
    auto weak = std::weak_ptr(std::static_pointer_cast<GenresState>(shared_from_this()));
    View map = browse::FilteredFuture<std::shared_ptr<const genre_map::GenreMapData>>{
        .load = [appState = context().service<app::AppState>()](
                    std::shared_ptr<core::CombinedBackend>,
                    kz::LibraryFilter selection) -> base::Task<std::shared_ptr<const genre_map::GenreMapData>> {
          // The map needs albums and artists, not the list of genres, so it goes through the
          // listings and ignores the library it is passed. Without listings it gets a graph built
          // from nothing.
          auto listings = browse::listingsOf(appState);
          if (!listings)
            return base::completed(std::make_shared<const genre_map::GenreMapData>(kz::GenreGraph::build({}),
                                                                                   kz::AlbumList(), kz::ArtistList()));
          return genre_map::GenreMapData::load(listings->albums(selection), listings->artists(selection));
        },
        .builder = [weak](view::Context&, const std::shared_ptr<const genre_map::GenreMapData>& data) -> View {
          // Taken before the map is built, since the inset below is read from the state at this
          // moment.
          auto state = weak.lock();
          if (!state) return View();
          return genre_map::GenreMap{
              .data = data,
              .topInset = state->headerHeight_,
              .onShift =
                  [weak] {
                    // Needs no mounted check, because it touches neither the context nor the view
                    // tree but only tells the notifier's listeners.
                    if (auto held = weak.lock()) held->surges_->surge();
                  },
              .genrePage = [](view::Context&, kz::Genre genre, std::vector<std::string> spellings) -> View {
                // On the map one body can stand for several spellings of a genre. They are passed
                // on as variants, so that the page joins the albums of them all.
                return GenreScreen{.genre = std::move(genre), .variants = std::move(spellings)};
              }};
        }};
    // The order is the stacking order: backdrop, map, then the header on top, tied to the upper
    // edge at its own height.
    return view::Stack{
        .children = {view::Positioned::fill(fx::GalaxyBackdrop{.surges = surges_}), view::Positioned::fill(map),
                     view::Positioned{.left = 0,
                                      .top = 0,
                                      .right = 0,
                                      .child = browse::Measured{.child = std::move(header),
                                                                .onHeight =
                                                                    [weak](double height) {
                                                                      // Only a changed height rebuilds. The rebuild
                                                                      // measures the header again, and without the
                                                                      // comparison each report would cause the next.
                                                                      auto state = weak.lock();
                                                                      if (state && state->mounted() &&
                                                                          state->headerHeight_ != height)
                                                                        state->setState(
                                                                            [&] { state->headerHeight_ = height; });
                                                                    }}}},
        .fit = view::StackFit::expand};
  }

  // Leaves `grid_` as it was; the map takes precedence over it while it is shown.
  void setMap() {
    setState([&] { map_ = true; });
    // The write is started and not waited for, so the page changes at once.
    if (auto settings = context().service<state::AppSettings>()) base::spawn(settings->setMap(true));
  }

  // Choosing cards or rows also leaves the map. If `map_` stayed set, `page` would go on returning
  // the map whatever `grid_` says.
  void setGrid(bool grid) {
    setState([&] {
      grid_ = grid;
      map_ = false;
    });
    if (auto settings = context().service<state::AppSettings>()) {
      base::spawn(settings->setGrid("genres", grid));
      // Saved along with the grid choice, or the next visit would read the old value in `init` and
      // open on the map.
      base::spawn(settings->setMap(false));
    }
  }

  /// Each scene change of the map stirs the backdrop.
  class Surges final : public base::ChangeNotifier {
   public:
    // Const, because the page keeps and hands out the notifier as a pointer to const.
    void surge() const { notifyListeners(); }
  };

  bool grid_ = true;
  // While set, it overrides `grid_`.
  bool map_ = false;
  // The map's top inset until the header has been measured for the first time.
  double headerHeight_ = 86;
  std::shared_ptr<const Surges> surges_ = std::make_shared<const Surges>();
  std::shared_ptr<fx::SmoothWheelController> controller_ = std::make_shared<fx::SmoothWheelController>();
};

/// The genre page's header and albums, once they loaded.
class GenrePageState final : public view::State<GenreScreen> {
 protected:
  View build(view::Context&) override {
    // Variants replace the genre's name and are not added to it, so whoever passes them has to
    // include the name itself if its albums are wanted.
    auto names = view().variants.empty() ? std::vector<std::string>{view().genre.name} : view().variants;
    auto weak = std::weak_ptr(std::static_pointer_cast<GenrePageState>(shared_from_this()));
    return fx::ScrollShadow{
        .child = browse::FilteredFuture<kz::AlbumList>{
            .load =
                [names](std::shared_ptr<core::CombinedBackend> library, kz::LibraryFilter selection) {
                  // The names are copied into the loader, which can then run again for a new
                  // selection without this build's locals.
                  return library ? albumsFor(std::move(library), names, std::move(selection))
                                 : base::completed(kz::AlbumList());
                },
            .builder = [weak](view::Context& inner, const kz::AlbumList& albums) -> View {
              auto state = weak.lock();
              if (!state) return View();
              return state->page(inner, albums);
            }}};
  }

 private:
  // Puts the page together from the loaded albums. Playing uses this same list and does not ask
  // for the genre again, so it follows the joined spellings and the selection on show.
  View page(view::Context& context, const kz::AlbumList& albums) {
    const auto& genre = view().genre;
    auto library = browse::combinedLibrary(context);
    album::PlaySet set{.label = genre.name};
    // Tracks come from at most `kPageAlbums` albums, while the subtitle counts them all. Without a
    // library the set still has a loader, which gives no tracks.
    if (library)
      set.load = [library, albums] { return tracksOfAlbums(library, albums, kPageAlbums); };
    else
      set.load = [] { return base::completed(kz::TrackList()); };
    View header = browse::PageHeader{
        .title = genre.name,
        .subtitle = std::to_string(albums.size()),
        .actions = {album::ActionButtons{
            .player = {.owner = std::weak_ptr<view::StateBase>(base::sharedFrom(static_cast<view::StateBase*>(this)))},
            .set = set,
            .enabled = !albums.empty(),
            .shuffle = true,
            .addToPlaylist = true,
            .radio = kz::RadioSeed::genre(genre.name),
            .size = 36,
            .menuActions = {fx::PlayAction::playNext, fx::PlayAction::addToQueue}}},
        .rule = true};
    View body;
    if (albums.empty()) {
      body = fx::FxEmpty{.title = "No albums in this genre"};
    } else {
      // Stays empty where albums cannot be opened, and the grid is then given no action for a
      // click.
      std::function<void(const kz::Album&)> open;
      if (browse::canOpenAlbum(context))
        open = [weak = std::weak_ptr(std::static_pointer_cast<GenrePageState>(shared_from_this()))](
                   const kz::Album& album) {
          if (auto state = weak.lock(); state && state->mounted())
            base::spawn(browse::openAlbum(state->context(), album));
        };
      body = browse::AlbumGrid{.albums = albums, .onOpen = open, .withArtist = true};
    }
    return view::Column{.children = {header, view::Expanded{.child = body}}, .cross = view::CrossAxis::stretch};
  }
};

}  // namespace

// The library must not be null: it is used right away, and `GenrePlay::set` checks it beforehand.
// The arguments are taken by value because a coroutine that suspends would outlive references to
// the caller's.
base::Task<kz::TrackList> genreTracks(std::shared_ptr<core::CombinedBackend> library, kz::LibraryFilter selection,
                                      std::string genre, std::size_t limit) {
  auto albums = co_await library->albumsForGenre(std::move(genre), std::move(selection));
  co_return co_await tracksOfAlbums(library, albums, limit);
}

// Finds the albums under any of several spellings of a genre, an album with two of them coming
// once.
base::Task<kz::AlbumList> albumsFor(std::shared_ptr<core::CombinedBackend> library, std::vector<std::string> names,
                                    kz::LibraryFilter selection) {
  // One name needs no joining, so the library's answer is passed on as it is, and the selection
  // can be moved.
  if (names.size() == 1) co_return co_await library->albumsForGenre(names.front(), std::move(selection));
  std::vector<base::Task<kz::AlbumList>> requests;
  requests.reserve(names.size());
  // All requests are made before the first wait, so they need not run one after another. The
  // selection is copied here, as the next name needs it too.
  for (const auto& name : names) requests.push_back(library->albumsForGenre(name, selection));
  // Ids already taken. Lists of a, b and b, c join to a, b, c: the first place of an album counts,
  // in the order of the names.
  std::set<std::string> seen;
  std::vector<kz::Album> joined;
  for (const auto& albums : co_await base::allOf(std::move(requests)))
    for (const auto& album : albums)
      if (seen.insert(album->id).second) joined.push_back(album);
  co_return kz::AlbumList(std::move(joined));
}

std::shared_ptr<view::StateBase> GenresScreen::createState() const { return base::make<GenresState>(); }

std::shared_ptr<view::StateBase> GenreScreen::createState() const { return base::make<GenrePageState>(); }

}  // namespace ui::genres
