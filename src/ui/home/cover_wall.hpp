// The geometry and the picks of the hero's cover wall: a grid of covers turned by nine degrees, which cells cover
// a card, and which album each cell shows.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "ui/home/home_memory.hpp"
#include "view/geometry.hpp"

namespace ui::home {

/// The grid's pitch, a tile's edge and the turn of the grid (counter-clockwise on screen).
inline constexpr double kWallPitch = 114;
inline constexpr double kWallTile = 102;
inline constexpr double kWallTurn = -3.14159265358979323846 / 20;
/// Half a tile's diagonal: cells are found in the card's box grown by this on every side.
inline constexpr double kWallReach = 72.12489168102785;

/// The cells whose centres lie in the card's box grown by `kWallReach`, row by row, left to right.
std::vector<Cell> wallCells(double width, double height);

/// The albums of a list that have artwork.
kz::AlbumList poolFor(const kz::AlbumList& albums);

/// Picks an album for a cell: one not on the wall (`taken`) while the pool has such albums (up to eight tries at
/// random), else any. Albums whose cover failed are never picked; none when every album failed.
std::optional<kz::Album> pickAlbum(const kz::AlbumList& pool, const std::set<std::string>& taken,
                                   const std::set<std::string>& failed, std::mt19937& random);

/// Brings the picks up to date with a new pool: a pool of other albums for another selection clears the wall;
/// otherwise cells keep their albums (in their fresh form) and cells whose album left get a new pick among
/// `shown`'s neighbours. Answers false when the pool is the one the picks already follow.
bool syncWall(WallPicks& picks, const kz::AlbumList& pool, const std::string& scope, const std::vector<Cell>& shown,
              std::mt19937& random);

/// Gives every cell without an album a pick; the albums on the shown cells count as taken.
void fillWall(WallPicks& picks, const kz::AlbumList& pool, const std::vector<Cell>& cells, std::mt19937& random);

/// Gives the cell another album after its cover failed; false when no other album is left to show.
bool replaceCell(WallPicks& picks, const kz::AlbumList& pool, const std::vector<Cell>& shown, Cell cell,
                 std::mt19937& random);

}  // namespace ui::home
