/*
 * Draws the wall from the picks kept in Home's memory: the space given by the layout decides the
 * cells, missing picks are filled in, and one tile per cell is placed on a turned grid. A timer
 * and failed images both go through replace, which gives a single cell another album. Tiles and
 * the composed wall are cached, so whatever changes a pick has to drop the cell's tile and the
 * composed wall too, or the old cover stays.
 */
#include "ui/home/cover_wall_view.hpp"

#include "base/clock.hpp"
#include "core/combined_backend.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/icons.hpp"
#include "ui/home/cover_wall.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"

namespace ui::home {

using view::View;

namespace {

constexpr double kTileRadius = 6;

class CoverWallState final : public view::State<CoverWall> {
 protected:
  void init() override {
    random_.seed(std::random_device{}());
    sync();
    // The timer's callback holds a bare this, which is why dispose replaces the timer with an
    // empty one.
    swap_ = base::every(kWallSwap, [this] { swapOne(); });
  }
  void updated(const CoverWall&) override { sync(); }
  void dispose() override { swap_ = {}; }

  View build(view::Context&) override {
    return view::LayoutBuilder{.builder = [this](view::Context&, const view::Constraints& constraints) -> View {
      return wall(constraints.maxWidth, constraints.maxHeight);
    }};
  }

 private:
  WallPicks& picks() { return view().memory->hero.wall; }

  // When syncWall reports a change, every cached tile may show an outdated pick, so all go. The
  // cells in shown_ stay, as they depend on the size alone.
  void sync() {
    if (syncWall(picks(), view().pool, view().scope, shown_, random_)) {
      tiles_.clear();
      built_ = View();
    }
  }

  View wall(double width, double height) {
    auto cells = wallCells(width, height);
    if (built_ && cells == shown_) return built_;
    shown_ = std::move(cells);
    if (shown_.empty()) return View();
    fillWall(picks(), view().pool, shown_, random_);
    // Columns need a full search, but the rows are read from the first and last cell, so wallCells
    // must list its cells by rising row.
    int c0 = shown_.front().first, c1 = shown_.front().first;
    for (const auto& [column, row] : shown_) c0 = std::min(c0, column), c1 = std::max(c1, column);
    const int r0 = shown_.front().second, r1 = shown_.back().second;
    std::vector<View> tiles;
    for (const auto& cell : shown_) {
      // An empty view is cached as well: a cell without a pick is skipped until its tile is
      // erased.
      auto found = tiles_.find(cell);
      if (found == tiles_.end()) found = tiles_.emplace(cell, tile(cell)).first;
      if (!found->second) continue;
      tiles.push_back(view::Positioned{.left = (cell.first - c0) * kWallPitch,
                                       .top = (cell.second - r0) * kWallPitch,
                                       .width = kWallTile,
                                       .height = kWallTile,
                                       .child = found->second});
    }
    const view::Size stack{(c1 - c0 + 1) * kWallPitch, (r1 - r0 + 1) * kWallPitch};
    // The translation gives back the c0 and r0 taken off each tile's position, so the grid turns
    // about the corner of cell (0, 0) whichever cells are shown.
    const auto turn = view::Matrix::rotation(kWallTurn) * view::Matrix::translation(c0 * kWallPitch, r0 * kWallPitch);
    built_ = view::Semantics{
        .hidden = true,
        .child = view::Place{
            .childConstraints = [stack](const view::Constraints&) { return view::Constraints::tight(stack); },
            .position = [](view::Size, view::Size) { return view::Point{0, 0}; },
            .child = view::Transform{.matrix = turn,
                                     .origin = view::Alignment::topLeft(),
                                     .child = view::Stack{.children = std::move(tiles)}}}};
    return built_;
  }

  View tile(Cell cell) {
    const auto found = picks().cells.find(cell);
    if (found == picks().cells.end()) return View();
    const auto& album = found->second;
    const auto uri = view().library->imageUri(album->thumb.value_or(""), 200);
    // The callbacks end up in tiles_, which this state owns; a shared pointer here would be a
    // cycle that keeps the state alive.
    std::weak_ptr<CoverWallState> self = std::static_pointer_cast<CoverWallState>(shared_from_this());
    const std::string id = album->id;
    // Decoded at the tile's own size on the screen (102 px a side at scale 1), as every picture is.
    View art = fx::FxArt{.uri = uri, .radius = kTileRadius, .icon = fx::discIcon(), .onFailed = [self, cell, id] {
                           if (auto state = self.lock()) state->failed(cell, id);
                         }};
    if (browse::canOpenAlbum(context())) {
      art = view::Gestures{.onTap =
                               [self, album] {
                                 if (auto state = self.lock(); state && state->mounted())
                                   base::spawn(browse::openAlbum(state->context(), album));
                               },
                           .cursor = view::Cursor::click,
                           .child = art};
    }
    // Keyed by album, so a cell that takes another album gives the cross-fade a different child.
    return view::CrossFade{.child = art.keyed(id), .duration = kWallFade};
  }

  /// A cover that cannot be had is not picked again until the pool changes; its cell takes another album while
  /// one is left, else keeps the placeholder.
  void failed(Cell cell, const std::string& id) {
    if (!mounted()) return;
    picks().failed.insert(id);
    replace(cell);
  }

  void replace(Cell cell) {
    if (!mounted() || shown_.empty()) return;
    if (!replaceCell(picks(), view().pool, shown_, cell, random_)) return;
    tiles_.erase(cell);
    setState([this] { built_ = View(); });
  }

  void swapOne() {
    // With no cells, size() - 1 would wrap around to a huge bound; with one album there is nothing
    // to swap in.
    if (!mounted() || shown_.empty() || view().pool.size() < 2) return;
    std::uniform_int_distribution<std::size_t> any(0, shown_.size() - 1);
    replace(shown_[any(random_)]);
  }

  std::mt19937 random_;
  std::vector<Cell> shown_;
  std::map<Cell, View> tiles_;
  // Empty means that wall has to compose the tiles again.
  View built_;
  base::Timer swap_;
};

}  // namespace

std::shared_ptr<view::StateBase> CoverWall::createState() const { return std::make_shared<CoverWallState>(); }

}  // namespace ui::home
