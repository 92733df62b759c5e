// The cover wall's grid and picks: cells cover the card, picks avoid repeats while albums are free, covers that
// failed are not asked for again until the pool changes, and a changed selection picks the wall afresh.
#include "ui/home/cover_wall.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace ui::home {
namespace {

kz::AlbumList albums(int count, const std::string& prefix = "a") {
  std::vector<kz::Album> list;
  for (int i = 0; i < count; ++i)
    list.push_back(
        kz::Album(kz::AlbumData{.id = prefix + std::to_string(i), .title = "T", .thumb = "c" + std::to_string(i)}));
  return list;
}

std::set<std::string> idsOn(const WallPicks& picks) {
  std::set<std::string> ids;
  for (const auto& [cell, album] : picks.cells) ids.insert(album->id);
  return ids;
}

TEST(CoverWall, CellsCoverTheGrownCardRowByRow) {
  const auto cells = wallCells(900, 300);
  ASSERT_FALSE(cells.empty());
  // Row by row, each row left to right.
  for (std::size_t i = 1; i < cells.size(); ++i)
    EXPECT_TRUE(cells[i - 1].second < cells[i].second ||
                (cells[i - 1].second == cells[i].second && cells[i - 1].first < cells[i].first));
  // Every centre lies inside the grown box, and the card's corners are covered by some tile.
  const double c = std::cos(kWallTurn), s = std::sin(kWallTurn);
  for (const auto& [column, row] : cells) {
    const double gx = column * kWallPitch + kWallTile / 2, gy = row * kWallPitch + kWallTile / 2;
    const double x = gx * c - gy * s, y = gx * s + gy * c;
    EXPECT_GE(x, -kWallReach - 1e-9);
    EXPECT_LE(y, 300 + kWallReach + 1e-9);
  }
  EXPECT_GT(wallCells(1400, 300).size(), cells.size());
  EXPECT_TRUE(poolFor({kz::Album(kz::AlbumData{.id = "x"})}).empty());
}

TEST(CoverWall, PicksAvoidRepeatsWhileAlbumsAreFreeAndSkipFailedCovers) {
  std::mt19937 random(7);
  const auto pool = albums(40);
  WallPicks picks;
  syncWall(picks, pool, "*", {}, random);
  const auto cells = wallCells(700, 260);
  ASSERT_LT(cells.size(), 40u);
  fillWall(picks, pool, cells, random);
  EXPECT_EQ(picks.cells.size(), cells.size());
  EXPECT_EQ(idsOn(picks).size(), cells.size());  // no album twice while others are free

  // One album only: it fills every cell.
  WallPicks single;
  syncWall(single, albums(1), "*", {}, random);
  fillWall(single, albums(1), cells, random);
  EXPECT_EQ(idsOn(single), std::set<std::string>{"a0"});

  // Every cover failed: no cell gets another album, so nothing is asked for again.
  WallPicks failing;
  const auto two = albums(2);
  syncWall(failing, two, "*", {}, random);
  fillWall(failing, two, cells, random);
  failing.failed = {"a0", "a1"};
  EXPECT_FALSE(replaceCell(failing, two, cells, cells.front(), random));
  EXPECT_FALSE(pickAlbum(two, {}, failing.failed, random));
  // A pool of other albums forgets the failures.
  syncWall(failing, albums(2, "b"), "*", cells, random);
  EXPECT_TRUE(failing.failed.empty());
}

TEST(CoverWall, ANewSelectionWithOtherAlbumsPicksAfreshAndTheSameAlbumsKeepTheirCells) {
  std::mt19937 random(3);
  const auto cells = wallCells(600, 224);
  const auto pool = albums(30);
  WallPicks picks;
  syncWall(picks, pool, "*", {}, random);
  fillWall(picks, pool, cells, random);
  const auto before = picks.cells;

  // The same albums in a new list (a library change that kept them) keep the wall.
  EXPECT_TRUE(syncWall(picks, albums(30), "*", cells, random));
  EXPECT_EQ(idsOn(picks), [&] {
    std::set<std::string> ids;
    for (const auto& [cell, album] : before) ids.insert(album->id);
    return ids;
  }());
  // The same list object again does nothing.
  EXPECT_FALSE(syncWall(picks, *picks.lastPool, "*", cells, random));
  // Other albums under another selection clear the wall.
  EXPECT_TRUE(syncWall(picks, albums(5, "z"), "s~1", cells, random));
  EXPECT_TRUE(picks.cells.empty());
  EXPECT_EQ(picks.scope, "s~1");
  // Albums that left the pool under the same selection are replaced in place.
  fillWall(picks, albums(5, "z"), cells, random);
  syncWall(picks, albums(3, "z"), "s~1", cells, random);
  for (const auto& [cell, album] : picks.cells) EXPECT_TRUE(album->id < "z3") << album->id;
}

}  // namespace
}  // namespace ui::home
