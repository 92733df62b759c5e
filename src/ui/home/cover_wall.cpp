/*
 * Lays a turned grid of square tiles over a card and gives its cells random albums. The WallPicks
 * passed in carries the state between calls: each cell's album, the ids whose covers failed, and
 * the pool and scope last followed. For a new pool syncWall has to run before fillWall, since it
 * may clear the wall or drop cells that fillWall then fills. All picks go through pickAlbum, which
 * skips failed ids.
 */
#include "ui/home/cover_wall.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace ui::home {

namespace {

/// Tries a random album this often before taking any.
constexpr int kFreeTries = 8;

// Looks at the given cells alone, so an album kept in a cell outside them does not count as taken.
std::set<std::string> onWall(const WallPicks& picks, const std::vector<Cell>& shown) {
  std::set<std::string> ids;
  for (const auto& cell : shown)
    if (auto found = picks.cells.find(cell); found != picks.cells.end()) ids.insert(found->second->id);
  return ids;
}

}  // namespace

// Turns the corners of the grown box back into grid axes to bound the rows and columns, then turns
// each cell's centre forward and keeps those inside. The grid turns about the card's top left
// corner: the centre of cell (0, 0) goes from (51, 51) to about (58.4, 42.4).
std::vector<Cell> wallCells(double width, double height) {
  const double c = std::cos(kWallTurn), s = std::sin(kWallTurn);
  const double left = -kWallReach, top = -kWallReach, right = width + kWallReach, bottom = height + kWallReach;
  double minU = INFINITY, maxU = -INFINITY, minV = INFINITY, maxV = -INFINITY;
  for (const auto& [x, y] : {std::pair{left, top}, {right, top}, {left, bottom}, {right, bottom}}) {
    const double u = x * c + y * s, v = -x * s + y * c;
    minU = std::min(minU, u), maxU = std::max(maxU, u), minV = std::min(minV, v), maxV = std::max(maxV, v);
  }
  const int c0 = static_cast<int>(std::floor(minU / kWallPitch)) - 1,
            c1 = static_cast<int>(std::ceil(maxU / kWallPitch));
  const int r0 = static_cast<int>(std::floor(minV / kWallPitch)) - 1,
            r1 = static_cast<int>(std::ceil(maxV / kWallPitch));
  std::vector<Cell> cells;
  const double half = kWallTile / 2;
  for (int row = r0; row <= r1; ++row)
    for (int column = c0; column <= c1; ++column) {
      const double gx = column * kWallPitch + half, gy = row * kWallPitch + half;
      const double x = gx * c - gy * s, y = gx * s + gy * c;
      // The turned box's bounds take in more cells than the box itself, so this test makes the
      // final choice.
      if (x >= left && x <= right && y >= top && y <= bottom) cells.emplace_back(column, row);
    }
  return cells;
}

kz::AlbumList poolFor(const kz::AlbumList& albums) {
  std::vector<kz::Album> pool;
  for (const auto& album : albums)
    if (album->thumb && !album->thumb->empty()) pool.push_back(album);
  return pool;
}

std::optional<kz::Album> pickAlbum(const kz::AlbumList& pool, const std::set<std::string>& taken,
                                   const std::set<std::string>& failed, std::mt19937& random) {
  std::vector<const kz::Album*> candidates;
  std::set<std::string> distinct;
  for (const auto& album : pool)
    if (!failed.contains(album->id)) {
      candidates.push_back(&album);
      distinct.insert(album->id);
    }
  // Must come before the distribution, whose upper bound would wrap around at a size of 0.
  if (candidates.empty()) return std::nullopt;
  std::uniform_int_distribution<std::size_t> any(0, candidates.size() - 1);
  std::size_t free = 0;
  // Counts distinct ids, so a repeated album counts once here, though each of its entries can be
  // drawn.
  for (const auto& id : distinct) free += taken.contains(id) ? 0 : 1;
  // With no free album the tries are skipped, as they would all miss. With one free among ten, all
  // eight tries miss about 43% of the time (0.9 to the eighth), and a repeat is then accepted.
  if (free > 0)
    for (int i = 0; i < kFreeTries; ++i) {
      const auto* album = candidates[any(random)];
      if (!taken.contains((*album)->id)) return *album;
    }
  return *candidates[any(random)];
}

void fillWall(WallPicks& picks, const kz::AlbumList& pool, const std::vector<Cell>& cells, std::mt19937& random) {
  auto taken = onWall(picks, cells);
  for (const auto& cell : cells) {
    if (picks.cells.contains(cell)) continue;
    auto album = pickAlbum(pool, taken, picks.failed, random);
    // No pick means the pool is empty or every album in it failed, which holds for the remaining
    // cells as well.
    if (!album) return;
    taken.insert((*album)->id);
    picks.cells.emplace(cell, *album);
  }
}

bool syncWall(WallPicks& picks, const kz::AlbumList& pool, const std::string& scope, const std::vector<Cell>& shown,
              std::mt19937& random) {
  if (picks.lastPool && picks.lastPool->sameAs(pool)) return false;
  std::map<std::string, kz::Album> byId;
  for (const auto& album : pool) byId.emplace(album->id, album);
  bool unchanged = picks.lastPool && picks.lastPool->size() == byId.size();
  if (unchanged)
    for (const auto& album : *picks.lastPool) unchanged = unchanged && byId.contains(album->id);
  picks.lastPool = pool;
  // Other albums give failed covers a new chance; the same albums in a new order keep their
  // failures.
  if (!unchanged) picks.failed.clear();
  if (!unchanged && scope != picks.scope) {
    picks.scope = scope;
    picks.cells.clear();
    // The wall is left empty here for fillWall to fill.
    return true;
  }
  auto taken = onWall(picks, shown);
  for (auto& [cell, album] : picks.cells) {
    if (auto fresh = byId.find(album->id); fresh != byId.end()) {
      album = fresh->second;
      continue;
    }
    if (auto pick = pickAlbum(pool, taken, picks.failed, random)) {
      album = *pick;
      taken.insert((*pick)->id);
    }
  }
  // Removes cells whose album left and for which no pick was found, as with an empty pool.
  std::erase_if(picks.cells, [&](const auto& entry) { return !byId.contains(entry.second->id); });
  return true;
}

// The caller has to add the failed id to `picks.failed` beforehand; otherwise the same album can
// be drawn again. On false the cell keeps its album.
bool replaceCell(WallPicks& picks, const kz::AlbumList& pool, const std::vector<Cell>& shown, Cell cell,
                 std::mt19937& random) {
  auto found = picks.cells.find(cell);
  if (found == picks.cells.end()) return false;
  auto pick = pickAlbum(pool, onWall(picks, shown), picks.failed, random);
  if (!pick || (picks.failed.contains(found->second->id) && (*pick)->id == found->second->id)) return false;
  found->second = *pick;
  return true;
}

}  // namespace ui::home
