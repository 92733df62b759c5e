/*
 * Loads the albums of the libraries in view, keeps the music among them and shows those that pass
 * the facets as a grid, a grid grouped by artist or a table. The loaded list goes from build to
 * page, which has derived filter and sort it and then hands the result to body. Sort, grouping,
 * layout and cover size are read from the settings once, in init; after that the members lead, and
 * a change sets the member first and then stores it. The filtered list is cached, so a rebuild
 * that changes none of its inputs does not sort again.
 */
#include "ui/albums/albums_screen.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

#include "app/app_state.hpp"
#include "books/book_rules.hpp"
#include "core/combined_backend.hpp"
#include "state/app_settings.hpp"
#include "state/library_listings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/albums/album_table.hpp"
#include "ui/albums/artist_album_grid.hpp"
#include "ui/browse/card_grid.hpp"
#include "ui/browse/facets.hpp"
#include "ui/browse/filtered_future.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/browse/page_header.hpp"
#include "ui/browse/view_toggle.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/slider.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/toggles.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/text.hpp"

namespace ui::albums {

using state::AlbumColumn;
using state::AlbumSort;
using view::Box;
using view::View;

namespace {

constexpr double kSliderWidth = 110;
constexpr double kSortMenuWidth = 200;
/// The sort direction button: the kit's small icon button (the header's back and forward are its size too).
constexpr double kDirectionBox = 28;
constexpr double kDirectionIcon = 15;
// Also the order of the columns in the sort menu.
constexpr std::array kColumns = {AlbumColumn::title, AlbumColumn::artist, AlbumColumn::year, AlbumColumn::added,
                                 AlbumColumn::library};

// Decides both the default direction and the wording of the directions. clickedSort in the album
// table applies the same rule to header clicks, so a new date column has to be added in both
// places.
bool newestFirstColumn(AlbumColumn column) { return column == AlbumColumn::year || column == AlbumColumn::added; }

/// An outlined square beside the size slider.
View sizeSquare(double side, double radius, view::Color color) {
  return Box{.width = side, .height = side, .radius = radius, .border = {.width = 1.5, .color = color}};
}

View tick() { return fx::FxIcon{.icon = fx::namedIcon("check"), .size = 14}; }

/// The sort chip: its label, the direction button, and its menu of columns and directions.
struct AlbumSortChip {
  AlbumSort sort;
  // While set, the menu ticks "Group by artist" and no column.
  bool grouped = false;
  bool libraryOffered = false;
  /// The new sort and whether the grid groups by artist.
  std::function<void(AlbumSort, bool)> onSort;

  // The entries capture copies of the sort, the grouping and the callback, not this, as the chip
  // is a short-lived value and a tap comes later.
  std::vector<fx::FxMenuEntry> entries() const {
    std::vector<fx::FxMenuEntry> out;
    const auto set = onSort;
    const auto current = sort;
    const bool grouped = this->grouped;
    for (const auto column : kColumns) {
      // If the sort in force is by library while that column is not offered, no column is ticked,
      // though the sort still holds.
      if (column == AlbumColumn::library && !libraryOffered) continue;
      const bool chosen = column == sort.column && !grouped;
      out.push_back(fx::FxMenuEntry{
          .label = sortLabel(column), .trailing = chosen ? tick() : View(), .onTap = [set, current, column] {
            set(column == current.column ? current : defaultSort(column), false);
          }});
    }
    out.push_back(fx::FxMenuEntry{.divider = true});
    out.push_back(fx::FxMenuEntry{
        .label = "Group by artist", .trailing = grouped ? tick() : View(), .onTap = [set, current, grouped] {
          set(current.column == AlbumColumn::artist ? current : AlbumSort{AlbumColumn::artist, true}, !grouped);
        }});
    out.push_back(fx::FxMenuEntry{.divider = true});
    const bool newest = newestFirstColumn(sort.column);
    // Lists the column's default direction first: "Newest first" before "Oldest first" for Year,
    // "A to Z" before "Z to A" for Title.
    for (const bool ascending : newest ? std::array{false, true} : std::array{true, false}) {
      out.push_back(
          fx::FxMenuEntry{.label = directionLabel(sort.column, ascending),
                          .trailing = ascending == sort.ascending ? tick() : View(),
                          .onTap = [set, current, ascending, grouped] { set({current.column, ascending}, grouped); }});
    }
    return out;
  }

  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    // Tied to the chip by withHandle at the end of build. Until the chip has an element there is
    // nothing to place the menu under, so open does nothing.
    view::Handle<> anchor;
    const auto self = *this;
    view::Action open = [anchor, self] {
      if (anchor.element())
        base::spawn(fx::showFxMenuBelow(*anchor.element(), self.entries(), fx::MenuAlign::bottomLeft,
                                        {.minWidth = kSortMenuWidth}));
    };
    const auto set = onSort;
    const auto current = sort;
    const bool grouped = this->grouped;
    // Turns the direction only; column and grouping stay, so a grouped grid remains grouped.
    view::Action flip = [set, current, grouped] { set({current.column, !current.ascending}, grouped); };
    // Names the direction in force, not the one a tap would bring.
    const auto direction = directionLabel(sort.column, sort.ascending);
    // A small icon button of the kit, so that it is as easy to hit as the others and its ring keeps clear of the glyph.
    View button =
        fx::FxIconButton{.icon = fx::namedIcon(sort.ascending ? "arrow-down-narrow-wide" : "arrow-down-wide-narrow"),
                         .onTap = flip,
                         .tooltip = direction,
                         .box = kDirectionBox,
                         .iconSize = kDirectionIcon,
                         .color = fx.colors.muted};
    const std::string shown = grouped ? "Artist, grouped" : sortLabel(sort.column);
    return View(fx::FxChip{
                    .label = shown,
                    .selected = true,
                    .onTap = open,
                    .leading = view::Text{"Sort", theme::makeStyle("Geist", 400, 12.5, 16, {.color = fx.colors.muted})},
                    .trailing = view::Row{.children = {Box{.width = 1, .height = 14, .fill = fx.colors.border},
                                                       view::Gap{2}, button},
                                          .shrink = true},
                    .menuName = "Sort: " + shown})
        .withHandle(anchor);
  }
};

// Holds the page's choices and the list made from them. Callbacks given to child views hold it
// weakly, so a late one does nothing.
class AllAlbumsState final : public view::State<AllAlbumsScreen> {
 protected:
  void init() override {
    auto settings = context().service<state::AppSettings>();
    // Without the settings service the defaults of the members stay in force.
    if (settings) {
      sort_ = settings->albumSortFor();
      // A stored grouping counts only together with an artist sort, which keeps the rule that
      // byArtist_ implies that column.
      byArtist_ = settings->albumsByArtistFor() && sort_.column == AlbumColumn::artist;
      // A stored size outside the slider's range is brought to its nearest end.
      size_ = std::clamp(settings->cardSizeFor(), kMinCardSize, kMaxCardSize);
      grid_ = settings->gridFor("albums", true);
    }
    // The callback must be weak: facets_ is a member of this state, and a strong pointer held
    // inside it would keep the state alive for good.
    facets_ = browse::Facets([weak = weakSelf()] {
      if (auto self = weak.lock(); self && self->mounted()) self->setState();
    });
  }

  View build(view::Context& context) override {
    // The audiobook libraries decide what counts as music; a change rebuilds without loading again.
    auto settings = context.watchService<state::AppSettings>();
    books::LibraryIds bookLibraries;
    if (settings)
      for (const auto& id : settings->bookLibraries()) bookLibraries.insert(id);
    auto self = weakSelf();
    return fx::ScrollShadow{
        .child = browse::FilteredFuture<kz::AlbumList>{
            .load = [appState = context.service<app::AppState>()](std::shared_ptr<core::CombinedBackend>,
                                                                  kz::LibraryFilter selection)
                -> base::Task<kz::AlbumList> { return browse::listedAlbums(appState, std::move(selection)); },
            .builder = [self, bookLibraries](view::Context& inner, const kz::AlbumList& all) -> View {
              // The builder reads the members when it runs, so a new facet, sort or size needs
              // only a rebuild of the loaded list. If the state is gone it draws an empty view.
              auto state = self.lock();
              if (!state) return View();
              return state->page(inner, all, bookLibraries);
            }}};
  }

 private:
  std::weak_ptr<AllAlbumsState> weakSelf() { return std::static_pointer_cast<AllAlbumsState>(shared_from_this()); }

  View page(view::Context& context, const kz::AlbumList& all, const books::LibraryIds& bookLibraries) {
    // A reference into derived_, good until derived runs again, so page must not call it a second
    // time while using these.
    const auto& made = derived(all, bookLibraries);
    const auto& music = made.music;
    const auto& shown = made.shown;
    auto appState = context.service<app::AppState>();
    // With a single library neither the sort by library nor the library column is offered.
    const bool manyLibraries = appState && appState->library() && appState->library()->libraries().size() >= 2;

    std::vector<View> controls;
    // The table sorts by its header and has no covers to resize, so these two controls belong to
    // the grid.
    if (grid_) {
      controls.push_back(sizeSlider(context));
      controls.push_back(
          AlbumSortChip{.sort = sort_, .grouped = byArtist_, .libraryOffered = manyLibraries, .onSort = sortSetter()});
    }
    // The options come from all the music albums, not from those shown, so choosing one genre does
    // not remove the others from the chip.
    for (auto& chip : facets_.facetChips(made.genres, made.years)) controls.push_back(std::move(chip));
    auto self = weakSelf();
    View header = browse::PageHeader{.title = "Albums",
                                     .subtitle = std::to_string(shown.size()),
                                     .controls = std::move(controls),
                                     .actions = {browse::ViewToggle::of(self, grid_, &AllAlbumsState::setGrid)},
                                     .rule = true};
    return view::Column{.children = {header, view::Expanded{.child = body(context, all, music, shown, manyLibraries)}},
                        .cross = view::CrossAxis::stretch};
  }

  View body(view::Context& context, const kz::AlbumList& all, const std::vector<kz::Album>& music,
            const kz::AlbumList& shown, bool manyLibraries) {
    // The order of the tests tells the causes apart: nothing loaded although a library is in view,
    // nothing loaded with none in view, music that the facets hold back, and last a list in which
    // musicAlbums found no music.
    if (shown.empty()) {
      if (all.empty() && browse::anyLibraryInView(browse::watchScope(context, false)))
        return fx::FxEmptyCollection{.onAddMusic = browse::sourcesOpener(context)};
      if (all.empty())
        return fx::FxEmpty{.title = "Every library is switched off",
                           .message = "Turn one back on above to see its albums. Nothing has been removed."};
      if (!music.empty()) return fx::FxEmpty{.title = "No albums match"};
      return fx::FxEmpty{.title = "Only audiobooks here", .message = "They are on the Books page."};
    }
    std::function<void(const kz::Album&)> open;
    // Stays empty when albums cannot be opened here, and the table then gives its rows no open
    // action.
    if (browse::canOpenAlbum(context)) {
      auto self = weakSelf();
      open = [self](const kz::Album& album) {
        if (auto state = self.lock(); state && state->mounted())
          base::spawn(browse::openAlbum(state->context(), album));
      };
    }
    if (!grid_) {
      auto set = sortSetter();
      const bool grouped = byArtist_;
      // The list is sorted already, and passing onSort stops the table from sorting it again. The
      // table does not show the grouping but carries it: turning the artist sort round keeps it
      // for the grid, and a click on Year drops it.
      return AlbumList{
          .albums = shown,
          .libraryColumn = manyLibraries,
          .sort = sort_,
          .onSort = [set, grouped](AlbumSort sort) { set(sort, grouped && sort.column == AlbumColumn::artist); },
          .onOpen = open};
    }
    if (byArtist_) return ArtistAlbumGrid{.albums = shown, .onOpen = open, .cellWidth = size_};
    return browse::AlbumGrid{.albums = shown, .onOpen = open, .withArtist = true, .cellWidth = size_};
  }

  /// What the page makes of a loaded list: its music albums with their distinct genres and years (for the facets'
  /// options), and those that pass the facets in the sort in force.
  struct Derived {
    kz::AlbumList all;
    books::LibraryIds bookLibraries;
    std::vector<kz::Album> music;
    std::vector<std::string> genres;
    // An album without a year adds an empty value, once: 1999, none, none gives two entries.
    std::vector<std::optional<int>> years;
    // The choices and the sort that shown was made with, compared with the present ones to tell
    // whether it still holds.
    std::set<std::string> chosenGenres;
    std::set<int> chosenDecades;
    AlbumSort sort;
    kz::AlbumList shown;
  };

  /// Made again only for another list or other audiobook libraries, facets or sort: the page is built again at every
  /// step of the size slider and at every change of a setting, which would otherwise sort all the albums each time.
  const Derived& derived(const kz::AlbumList& all, const books::LibraryIds& bookLibraries) {
    // The kept list holds its items, so an equal address is the same list.
    const bool sameMusic =
        derived_ && &derived_->all.vector() == &all.vector() && derived_->bookLibraries == bookLibraries;
    // Two levels: if only a facet or the sort changed, music, genres and years are kept and just
    // shown is made again.
    if (sameMusic && derived_->chosenGenres == facets_.genres() && derived_->chosenDecades == facets_.decades() &&
        derived_->sort == sort_)
      return *derived_;
    if (!sameMusic) {
      Derived made{
          .all = all, .bookLibraries = bookLibraries, .music = books::musicAlbums(all.vector(), bookLibraries)};
      // Only the distinct values: the options are the same, without a copy of every album's genres.
      std::set<std::string_view> genres;
      std::set<std::optional<int>> years;
      for (const auto& album : made.music) {
        // The set holds views into the genre strings of albums that made.music keeps, so they stay
        // valid while the set is in use. Genres and years are listed in the order they are first
        // met.
        for (const auto& genre : album->genres)
          if (genres.insert(genre).second) made.genres.push_back(genre);
        if (years.insert(album->year).second) made.years.push_back(album->year);
      }
      // At this point shown and the recorded choices are still empty; the lines below fill them in
      // both cases.
      derived_ = std::move(made);
    }
    // Whatever apply reads has to be recorded here and compared above, or a change to it would go
    // on returning the old list.
    derived_->chosenGenres = facets_.genres();
    derived_->chosenDecades = facets_.decades();
    derived_->sort = sort_;
    derived_->shown = apply(derived_->music);
    return *derived_;
  }

  /// The facets, then the sort in force.
  kz::AlbumList apply(const std::vector<kz::Album>& albums) const {
    std::vector<kz::Album> passing;
    for (const auto& album : albums)
      if (facets_.passes(album->genres, {album->year})) passing.push_back(album);
    return state::sortAlbums(kz::AlbumList(std::move(passing)), sort_);
  }

  // Dragging only changes size_ and redraws; the setting is written once, when the drag ends.
  View sizeSlider(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    auto self = weakSelf();
    return view::Row{
        .children = {sizeSquare(9, 2, fx.colors.muted), view::Gap{8},
                     Box{.width = kSliderWidth,
                         .child = fx::FxSlider{.value = size_,
                                               .min = kMinCardSize,
                                               .max = kMaxCardSize,
                                               .onChanged =
                                                   [self](double value) {
                                                     if (auto state = self.lock(); state && state->mounted())
                                                       state->setState([&] { state->size_ = value; });
                                                   },
                                               .onChangeEnd =
                                                   [self](double value) {
                                                     if (auto state = self.lock(); state && state->mounted())
                                                       state->storeSize(value);
                                                   },
                                               .color = fx.colors.accent,
                                               .label = "Cover size"}},
                     view::Gap{8}, sizeSquare(14, 3, fx.colors.muted)},
        .shrink = true};
  }

  // Serves both the sort chip and the table's header, so either way a new sort is applied and
  // stored alike.
  std::function<void(AlbumSort, bool)> sortSetter() {
    return [self = weakSelf()](AlbumSort sort, bool grouped) {
      if (auto state = self.lock(); state && state->mounted()) state->setSort(sort, grouped);
    };
  }

  void setSort(AlbumSort sort, bool grouped) {
    // Both change in one setState, so no build sees the grouping together with another column.
    setState([&] {
      sort_ = sort;
      byArtist_ = grouped;
    });
    if (auto settings = context().service<state::AppSettings>()) {
      base::spawn(settings->setAlbumSort(sort));
      base::spawn(settings->setAlbumsByArtist(grouped));
    }
  }

  void setGrid(bool grid) {
    // Stored under the same "albums" key that init reads.
    setState([&] { grid_ = grid; });
    if (auto settings = context().service<state::AppSettings>()) base::spawn(settings->setGrid("albums", grid));
  }

  void storeSize(double size) {
    // Sets the size again, so the covers match the stored value even if the last onChanged carried
    // another.
    setState([&] { size_ = size; });
    if (auto settings = context().service<state::AppSettings>()) base::spawn(settings->setCardSize(size));
  }

  AlbumSort sort_;
  // Empty until the first loaded list reaches page.
  std::optional<Derived> derived_;
  // True only while sort_ is by artist; init, the sort menu and the table's onSort each see to it.
  bool byArtist_ = false;
  double size_ = browse::kCardWidth;
  bool grid_ = true;
  browse::Facets facets_;
};

}  // namespace

// The table's header says "Added" where the chip and its menu say "Date added"; the other names
// are shared.
std::string sortLabel(AlbumColumn column) { return column == AlbumColumn::added ? "Date added" : columnLabel(column); }

std::string directionLabel(AlbumColumn column, bool ascending) {
  if (newestFirstColumn(column)) return ascending ? "Oldest first" : "Newest first";
  return ascending ? "A to Z" : "Z to A";
}

// Year gives {year, false}, newest first; Title gives {title, true}, A to Z.
AlbumSort defaultSort(AlbumColumn column) { return {column, !newestFirstColumn(column)}; }

std::shared_ptr<view::StateBase> AllAlbumsScreen::createState() const { return base::make<AllAlbumsState>(); }

}  // namespace ui::albums
