// Home, End, Page Up and Page Down in a lazily built list or grid: the focus goes to the first or the last item, or
// a page of rows away, and an item not built yet is first scrolled to where it would lie. A list with
// keys of its own (a track list) finds its items among its elements; `JumpItem` marks each item of a list or grid
// that has none (a grid of cards, the queue). UI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "view/core.hpp"
#include "view/events.hpp"

namespace fx {

/// The place in its list of the item an element shows, when the element is one (the outermost of the item's own).
using ItemOf = std::function<std::optional<std::size_t>(const view::Element&)>;

/// The rows of a grid whose rows are not all full (runs of cards, each under a heading of its own, a run's last row
/// short), counted across every segment of the viewport: where each row starts, and how far down it lies.
struct ItemRows {
  /// The first item of each row, in order, the first being 0.
  std::vector<std::size_t> firsts;
  /// Each row's top, from the first row's top (a heading between two rows counts in).
  std::vector<double> tops;
  /// The row that holds `item`.
  std::size_t rowOf(std::size_t item) const;
};

/// Home, End, Page Up or Page Down, without Control, Alt or Super.
bool isJumpKey(const view::KeyEvent& event);

/// The built items of a list of `count`, found among the elements below `scope`. Good until the next frame.
class BuiltItems {
 public:
  /// `rows`, when given, says where the rows of a grid of runs start and lie; otherwise each row but the last holds
  /// `across()` items.
  BuiltItems(view::Element& scope, std::size_t count, ItemOf itemOf, std::shared_ptr<const ItemRows> rows = nullptr);

  view::Element& scope() const { return *scope_; }
  std::size_t count() const { return count_; }
  /// The element of item `index` while it is built (a lazy list builds only those near sight).
  view::Element* at(std::size_t index) const;
  /// The item whose own Tab stop (its first) holds the focus; none while a control inside it (a row's stars) or
  /// anything outside the list has it.
  std::optional<std::size_t> focused() const;
  /// The built item nearest to `index`, with its place.
  std::optional<std::pair<std::size_t, view::Element*>> nearest(std::size_t index) const;
  /// Where Home, End, Page Up or Page Down send the focus from built item `at`: the first or the last item, or the
  /// one in the same column as many rows away as a page key scrolls a viewport (at least one; the last card of a
  /// shorter row). None for other keys (see `isJumpKey`); Shift is left to the caller.
  std::optional<std::size_t> jump(const view::KeyEvent& event, std::size_t at) const;
  /// How far apart the rows lie (the nearest other row's distance from built item `at`, else the item's height).
  double pitch(std::size_t at) const;
  /// How many items a row holds: one in a list, the columns in a grid (counted in its fullest built row).
  std::size_t across() const;
  /// How far below built item `from` item `to` lies (above when negative).
  double rowsApart(std::size_t from, std::size_t to) const;

 private:
  void visit(const std::function<void(std::size_t, view::Element&)>& fn) const;
  std::optional<std::size_t> jumpRows(const view::KeyEvent& event, std::size_t at) const;

  view::Element* scope_;
  std::size_t count_;
  ItemOf itemOf_;
  std::shared_ptr<const ItemRows> rows_;
};

/// Finds a list's built items as they are when it runs; none once the list has gone.
using FindItems = std::function<std::optional<BuiltItems>()>;

/// How many frames `focusItem` waits at most for an item it scrolled to.
inline constexpr int kSettleTries = 4;

/// Gives the keyboard focus to item `index` (its first Tab stop). One not built yet is first scrolled to where it
/// would lie, reckoned from the nearest built one, and focused after the frame that builds it; the reckoning is
/// tried again from nearer items when something between them (a disc's heading) is taller than a row.
void focusItem(const FindItems& find, std::size_t index, int tries = kSettleTries);

/// One item of a lazily built list or grid without keys of its own (a grid of cards, the queue's rows): while the
/// item's own Tab stop holds the focus, Home, End, Page Up and Page Down move it among the items of its list (the
/// segment of the viewport it lies in), as they do in a track list.
struct JumpItem {
  std::size_t index = 0;
  /// How many items the list holds.
  std::size_t count = 0;
  /// The rows of a grid of runs, shared by its items: they are then the items of every segment of the viewport,
  /// numbered across them, and what lies between the runs (their headings) never takes the focus from these keys.
  std::shared_ptr<const ItemRows> rows;
  view::View child;
  std::unique_ptr<view::Element> createElement() const;
};

}  // namespace fx
