/*
 * Draws albums as a table: a header of sortable columns above rows that are built on demand.
 * Header and rows both go through cellRow, which keeps their columns in line. A header click goes
 * to clicked, which works out the next sort and either hands it to the caller's onSort or keeps it
 * in ownSort_ and rebuilds. Callbacks that need the state hold it weakly and check that it is
 * still mounted, as they can fire after the table is gone.
 */
#include "ui/albums/album_table.hpp"

#include <ctime>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "core/combined_backend.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/card_grid.hpp"
#include "ui/browse/credit_links.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/sort_header.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/play/playlist_drag.hpp"
#include "ui/shell/screens.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::albums {

using state::AlbumColumn;
using view::Box;
using view::View;

namespace {

constexpr double kHeaderHeight = 32;
// Given to the list as the height of each row, so cells have to fit in it: the 40 px cover,
// centred, leaves 6 px above and below.
constexpr double kRowHeight = 52;
constexpr double kArtWidth = 40;
constexpr double kArtGap = 12;
constexpr double kYearWidth = 56;
constexpr double kAddedWidth = 96;
constexpr double kLibraryWidth = 90;
constexpr double kMenuWidth = 36;
constexpr double kTextRight = 12;
// Asked of imageUri for each cover: twice the 40 px at which it is drawn.
constexpr int kArtRequest = 80;
// The header pads by all of this. A row passes kSide - 8 = 16 to FxListRow and pads 8 inside its
// plate, and 16 + 8 = 24 brings its cells under the header's.
constexpr double kSide = 24;

// Cells may stay empty: the header sets no art, yet cellRow still reserves the cover's width.
struct Cells {
  View art, title, artist, year, added, library;
};

/// The same cells left to right in the header and in every row.
View cellRow(Cells cells, bool libraryColumn) {
  // The fixed parts take 40 + 12 + 56 + 96 + 36 = 240 px, or 330 with the library column, and
  // title and artist share the rest 3 to 2. At 840 px without libraries, 600 remain: 360 for the
  // title and 240 for the artist, each less 12 px of padding at its right.
  std::vector<View> row{
      Box{.width = kArtWidth, .child = std::move(cells.art)},
      view::Gap{kArtGap},
      view::Expanded{.flex = 3,
                     .child = Box{.padding = view::Insets{.right = kTextRight}, .child = std::move(cells.title)}},
      view::Expanded{.flex = 2,
                     .child = Box{.padding = view::Insets{.right = kTextRight}, .child = std::move(cells.artist)}},
      Box{.width = kYearWidth, .child = std::move(cells.year)},
      Box{.width = kAddedWidth, .child = std::move(cells.added)}};
  // Header and rows must pass the same flag, or the flexible columns would be shared out
  // differently and drift apart.
  if (libraryColumn) row.push_back(Box{.width = kLibraryWidth, .child = std::move(cells.library)});
  row.push_back(Box{.width = kMenuWidth});
  return view::Row{.children = std::move(row), .cross = view::CrossAxis::center};
}

/// A cell's text, held to the column's left edge.
View oneLine(const std::string& text, const view::TextStyle& style) {
  return view::Text{text, style, view::kSingleLineLeft};
}

// Tests onSort wherever a sort is read or changed, so the choice between the caller's sort and its
// own is made in one way throughout.
class AlbumListState final : public view::State<AlbumList> {
 protected:
  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    // This and the next line must choose by the same test, or the arrow in the header could
    // disagree with the order of the rows. Without onSort, a sort given by the caller is ignored.
    const auto sort = view().onSort ? view().sort : ownSort_;
    const auto albums = view().onSort ? view().albums : state::sortAlbums(view().albums, ownSort_);
    std::vector<fx::SortHeaderColumn> columns;
    // The layout below picks its cells by position, so this order and the indices 0 to 4 there
    // have to change together.
    for (const auto column : {AlbumColumn::title, AlbumColumn::artist, AlbumColumn::year, AlbumColumn::added})
      columns.push_back(headerColumn(context, column, sort));
    if (view().libraryColumn) columns.push_back(headerColumn(context, AlbumColumn::library, sort));
    View header =
        Box{.height = kHeaderHeight,
            .padding = view::Insets::horizontal(kSide),
            .child = fx::SortHeader{.columns = std::move(columns),
                                    .layout = [libraryColumn = view().libraryColumn](std::vector<View> cells) {
                                      // Without the library column only four columns were pushed.
                                      // The resize adds an empty fifth cell so that cells[4]
                                      // exists, and cellRow then leaves it out.
                                      cells.resize(5);
                                      return cellRow({.title = std::move(cells[0]),
                                                      .artist = std::move(cells[1]),
                                                      .year = std::move(cells[2]),
                                                      .added = std::move(cells[3]),
                                                      .library = std::move(cells[4])},
                                                     libraryColumn);
                                    }}};
    const bool libraryColumn = view().libraryColumn;
    const auto open = view().onOpen;
    const std::weak_ptr<view::StateBase> owner = base::sharedFrom(static_cast<view::StateBase*>(this));
    return view::Column{
        .children = {header, Box{.height = fx.metrics.hairline, .fill = fx.colors.hairline},
                     view::Expanded{
                         .child = fx::SmoothWheel{.builder =
                                                      [albums, libraryColumn, open, owner](
                                                          view::Context&,
                                                          const std::shared_ptr<fx::SmoothWheelController>& wheel) {
                                                        // The row builder holds its own copy of the list, so
                                                        // the count given here and the indices it is later
                                                        // called with belong to the same albums.
                                                        return view::listOf(
                                                            albums.size(), kRowHeight,
                                                            [albums, libraryColumn, open, owner](view::Context& c,
                                                                                                 std::size_t i) {
                                                              return row(c, owner, albums[i], libraryColumn, open);
                                                            },
                                                            wheel);
                                                      }}}},
        .cross = view::CrossAxis::stretch};
  }

 private:
  fx::SortHeaderColumn headerColumn(view::Context& context, AlbumColumn column,
                                    const std::optional<state::AlbumSort>& sort) {
    const auto& fx = theme::fxOf(context);
    // With no sort in force no column is active, so no arrow is drawn and each column reports
    // SortOrder::none.
    const bool active = sort && sort->column == column;
    auto style = fx.label;
    style.tracking = 0.66;
    if (active) style.color = fx.colors.accentSoft;
    std::vector<View> parts{view::Flexible{.child = oneLine(fx::upperCase(columnLabel(column)), style)}};
    if (active) {
      parts.push_back(view::Gap{4});
      parts.push_back(fx::FxIcon{.icon = fx::namedIcon(sort->ascending ? "chevron-up" : "chevron-down"),
                                 .size = 12,
                                 .color = fx.colors.accentSoft});
    }
    auto self = std::static_pointer_cast<AlbumListState>(shared_from_this());
    auto click = [weak = std::weak_ptr(self), column] {
      if (auto state = weak.lock(); state && state->mounted()) state->clicked(column);
    };
    // The name keeps the plain label; only the drawn look is in upper case.
    return {.name = columnLabel(column),
            .order = !active           ? view::SortOrder::none
                     : sort->ascending ? view::SortOrder::ascending
                                       : view::SortOrder::descending,
            .onSort = click,
            .look = view::Row{.children = std::move(parts), .shrink = true}};
  }

  // Starts from the same sort that build shows. With onSort nothing changes here: the arrow moves
  // only once the caller passes a new sort in.
  void clicked(AlbumColumn column) {
    const auto next = clickedSort(view().onSort ? view().sort : ownSort_, column);
    if (view().onSort) {
      view().onSort(next);
      return;
    }
    setState([&] { ownSort_ = next; });
  }

  // Static, as it runs from the list's builder after build has returned; it reaches the state only
  // through owner, and only when the menu is asked for.
  static View row(view::Context& context, const std::weak_ptr<view::StateBase>& owner, const kz::Album& album,
                  bool libraryColumn, const std::function<void(const kz::Album&)>& open) {
    const auto& fx = theme::fxOf(context);
    auto appState = context.service<app::AppState>();
    auto library = appState ? appState->library() : nullptr;
    std::optional<std::string> art;
    if (library && album->thumb) art = library->imageUri(*album->thumb, kArtRequest);
    const auto mono = theme::monoAt(11.5, fx.colors.muted, 500);
    View libraryCell =
        view::Row{.children = {fx::LibraryDot{.color = fx::libraryColor(context, album->library), .size = 6},
                               view::Gap{6}, view::Flexible{.child = oneLine(album->library.name, fx.rowSub)}}};
    Cells cells{.art = Box{.width = kArtWidth,
                           .height = kArtWidth,
                           .child = fx::FxArt{.uri = art, .radius = 4, .icon = fx::discIcon(), .fade = true}},
                .title = oneLine(browse::albumTitle(album), fx.rowTitle),
                .artist = browse::AlbumArtistCredits{.album = album, .style = fx.rowSub, .maxLines = 1},
                .year = oneLine(yearText(album->year), mono),
                .added = oneLine(addedText(album->addedMs), mono),
                .library = libraryCell};
    view::Action tap;
    // Left empty when there is no handler, as calling an empty std::function throws.
    if (open) tap = [open, album] { open(album); };
    std::function<void(view::Point)> menu;
    if (shell::screensOf(context).albumMenu)
      menu = [owner, album](view::Point at) {
        // The menu opens with the table's context, not the row's, because a row is built only
        // while visible and may be gone by then. The entries are looked up again for the same
        // reason and may be absent by now.
        auto state = owner.lock();
        if (!state || !state->mounted()) return;
        auto& held = state->context();
        const auto& entries = shell::screensOf(held).albumMenu;
        if (entries) base::spawn(fx::showFxMenu(held, at, entries(held, album)));
      };
    // Said as the row reads: two albums of one title differ by their artist, two copies of one by their library.
    std::string label = browse::albumTitle(album);
    if (auto line = browse::albumSubtitle(album, true); !line.empty()) label += ", " + line;
    if (libraryColumn) label += ", " + album->library.name;
    View shown = fx::FxListRow{.label = label,
                               .onOpen = tap,
                               .onMenu = menu,
                               .side = kSide - 8,
                               .plate = [cells, libraryColumn](view::Context& c, bool hovered, bool) -> View {
                                 // The plate is drawn hovered or not, so cells is copied into each
                                 // cellRow and stays whole for the next call.
                                 const auto& fx = theme::fxOf(c);
                                 return Box{.padding = view::Insets::horizontal(8),
                                            .fill = hovered ? fx.colors.raised : view::Color::transparent,
                                            .radius = 8,
                                            .child = cellRow(cells, libraryColumn)};
                               }};
    // The drop is made from the library, so without one the row is shown but cannot be dragged.
    if (!library) return shown;
    return play::PlaylistDraggable{.drop = ::shell::albumDrop(library, album), .child = shown};
  }

  // Empty until the first header click, and unused while the caller supplies onSort.
  std::optional<state::AlbumSort> ownSort_;
};

}  // namespace

std::string columnLabel(AlbumColumn column) {
  switch (column) {
    case AlbumColumn::title:
      return "Title";
    case AlbumColumn::artist:
      return "Artist";
    case AlbumColumn::year:
      return "Year";
    case AlbumColumn::added:
      return "Added";
    case AlbumColumn::library:
      return "Library";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

state::AlbumSort clickedSort(const std::optional<state::AlbumSort>& inForce, AlbumColumn column) {
  if (inForce) return inForce->next(column);
  // Only a first click gets here: Year gives ascending = false, so the newest come first, while
  // Title gives ascending = true.
  const bool newestFirst = column == AlbumColumn::year || column == AlbumColumn::added;
  return {.column = column, .ascending = !newestFirst};
}

std::string addedText(const std::optional<std::int64_t>& addedMs) {
  if (!addedMs) return {};
  // Milliseconds to whole seconds: 1709805600000 becomes 1709805600, which in UTC is 2024-03-07.
  const std::time_t seconds = static_cast<std::time_t>(*addedMs / 1000);
  std::tm local{};
  // localtime_r fills the caller's own struct and returns null when the time cannot be
  // represented; the cell is then blank.
  if (!localtime_r(&seconds, &local)) return {};
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024 and 03.
  return fmt::format("{}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string yearText(const std::optional<int>& year) {
  if (!year || *year < 1) return {};
  return std::to_string(*year);
}

std::shared_ptr<view::StateBase> AlbumList::createState() const { return base::make<AlbumListState>(); }

}  // namespace ui::albums
