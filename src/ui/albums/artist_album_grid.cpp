#include "ui/albums/artist_album_grid.hpp"

#include <algorithm>
#include <memory>

#include "state/track_sorting.hpp"
#include "ui/browse/card_grid.hpp"
#include "ui/browse/credit_links.hpp"
#include "ui/fx/card_grid.hpp"
#include "ui/fx/item_jumps.hpp"
#include "ui/fx/scrolling.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/scroll.hpp"

namespace ui::albums {

using view::Box;
using view::View;

namespace {

constexpr double kBottomRoom = 40;

/// The runs and the grid's metrics, shared by the row builders of one layout.
struct Layout {
  std::vector<kz::AlbumList> runs;
  fx::CardCells cells;
  std::function<void(const kz::Album&)> onOpen;
  /// Where each run's first card lies among all the cards, and how many there are.
  std::vector<std::size_t> starts;
  std::size_t count = 0;
  /// The card rows of every run, for Home, End and the page keys, which pass over the headings (as the arrow keys
  /// do, each card being a cell of one grid).
  std::shared_ptr<const fx::ItemRows> rows;
};

/// Numbers the cards across the runs and lays out their rows, each run's below its heading.
void numberCards(Layout& layout) {
  auto rows = std::make_shared<fx::ItemRows>();
  const std::size_t columns = std::max<std::size_t>(1, layout.cells.columns);
  const double rowExtent = layout.cells.rowHeight + kCardRowRoom;
  double top = 0;
  for (const auto& run : layout.runs) {
    layout.starts.push_back(layout.count);
    if (!rows->tops.empty()) top += kHeadingExtent;
    for (std::size_t first = 0; first < run.size(); first += columns) {
      rows->firsts.push_back(layout.count + first);
      rows->tops.push_back(top);
      top += rowExtent;
    }
    layout.count += run.size();
  }
  layout.rows = std::move(rows);
}

View cardRow(const Layout& layout, std::size_t r, std::size_t first) {
  const auto& run = layout.runs[r];
  std::vector<View> cells;
  for (std::size_t column = 0; column < layout.cells.columns; ++column) {
    if (column > 0) cells.push_back(view::Gap{fx::kCardColumnGap});
    const std::size_t at = first + column;
    View card;
    if (at < run.size())
      card = View(fx::JumpItem{.index = layout.starts[r] + at,
                               .count = layout.count,
                               .rows = layout.rows,
                               .child = view::GridCell{.child = browse::AlbumCardFor{.album = run[at],
                                                                                     .onOpen = layout.onOpen,
                                                                                     .withArtist = false}}})
                 .keyed(run[at]->id);
    cells.push_back(Box{.width = layout.cells.cellWidth, .height = layout.cells.rowHeight, .child = card});
  }
  return Box{.padding = view::Insets::horizontal(kGroupSide),
             .align = view::Alignment::topLeft(),
             .child = view::Row{.children = std::move(cells), .cross = view::CrossAxis::start, .shrink = true}};
}

/// One segment for each heading and one for each run's card rows: every extent follows from the layout.
std::vector<View> segmentsOf(const std::shared_ptr<const Layout>& layout) {
  std::vector<View> segments;
  const double rowExtent = layout->cells.rowHeight + kCardRowRoom;
  for (std::size_t r = 0; r < layout->runs.size(); ++r) {
    const auto& run = layout->runs[r];
    segments.push_back(
        view::Items{.count = 1, .extent = kHeadingExtent, .builder = [layout, r](view::Context&, std::size_t) -> View {
                      return Box{.padding = view::Insets::horizontal(kGroupSide),
                                 .child = browse::ArtistHeading{.albums = layout->runs[r]}};
                    }});
    const std::size_t columns = layout->cells.columns;
    segments.push_back(view::Items{.count = (run.size() + columns - 1) / columns,
                                   .extent = rowExtent,
                                   .builder = [layout, r, columns](view::Context&, std::size_t row) -> View {
                                     return cardRow(*layout, r, row * columns);
                                   }});
  }
  segments.push_back(view::Piece{.child = Box{.height = kBottomRoom}});
  return segments;
}

}  // namespace

View ArtistAlbumGrid::build(view::Context&) const {
  auto runs = state::albumsByArtist(albums);
  const auto open = onOpen;
  const double wanted = cellWidth;
  return fx::SmoothWheel{
      .builder = [runs = std::move(runs), open, wanted](
                     view::Context&, const std::shared_ptr<fx::SmoothWheelController>& wheel) -> View {
        return view::LayoutBuilder{
            .builder = [runs, open, wanted, wheel](view::Context&, const view::Constraints& constraints) -> View {
              auto layout = std::make_shared<Layout>(
                  Layout{.runs = runs,
                         .cells = fx::cellsOf(std::max(0.0, constraints.maxWidth - 2 * kGroupSide), wanted),
                         .onOpen = open});
              numberCards(*layout);
              return view::Scroll{.segments = segmentsOf(layout), .controller = wheel};
            }};
      }};
}

}  // namespace ui::albums
