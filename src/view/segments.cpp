/*
 * Lays out six kinds of viewport content along the scroll axis, from the scroll input and not from
 * the constraints handed in. Items, VariableItems and Grid turn the window around the visible part
 * into an index range, build and place the children in it and drop others; Header, Piece and
 * Filler hold at most one child, under key 0. Layout returns the segment's whole length, built or
 * not. The stale flag makes existing children be built again, so it is cleared only after the
 * builders ran.
 */
#include <cmath>

#include "view/segment.hpp"

namespace view {

namespace {

class ItemsElement final : public SegmentElement {
 protected:
  const Items& spec() const { return description<Items>(); }
  Size performLayout(const Constraints&) override {
    const Items& s = spec();
    const double ext = std::max(0.0, s.extent);
    std::size_t first = 0, last = 0;
    if (ext > 0 && s.count > 0) {
      // With items of 40, scrolled 500, viewport 300 and 100 ahead, the window is 400 to 900:
      // first is 10 and last is 23, one past the last item touched.
      first = std::min(s.count, static_cast<std::size_t>(std::floor(windowStart() / ext)));
      const double end = windowEnd();
      // A window that ends before the segment starts gives a negative end, which must not be
      // converted to an unsigned index.
      last = end <= 0 ? 0 : std::min(s.count, static_cast<std::size_t>(std::ceil(end / ext)));
      if (last < first) last = first;
    }
    // Found before dropping, so that keepOnly spares the neighbours of the focused item that the
    // second loop places.
    const auto beside = besideFocus(s.count, first, last, {1});
    keepOnly(first, last, beside);
    auto place = [&](std::size_t i) {
      Element& e = item(i, s.builder);
      e.layout(tightItem(ext));
      e.setOffset(at(static_cast<double>(i) * ext));
    };
    for (std::size_t i = first; i < last; ++i) place(i);
    for (std::size_t i : beside) place(i);
    stale_ = false;
    return sizeOf(static_cast<double>(s.count) * ext);
  }
  std::optional<std::pair<double, double>> itemSpan(std::size_t index) override {
    const double ext = spec().extent;
    return std::pair{static_cast<double>(index) * ext, static_cast<double>(index + 1) * ext};
  }
};

// Items whose extents are known only once laid out: measured ones are remembered, the others count
// as the estimate, so positions and total length shift as more are measured.
class VariableItemsElement final : public SegmentElement {
 protected:
  const VariableItems& spec() const { return description<VariableItems>(); }
  Size performLayout(const Constraints&) override {
    const VariableItems& s = spec();
    // -1 marks an item not measured yet; resizing keeps the extents of the indexes that remain.
    if (extents_.size() != s.count) extents_.resize(s.count, -1);
    auto extentOf = [&](std::size_t i) { return extents_[i] >= 0 ? extents_[i] : s.estimate; };
    const double start = windowStart(), end = windowEnd();
    double pos = 0;
    // Skips the items that end at or before the window. With an estimate of 50 and a start of 120,
    // items 0 and 1 are passed over and item 2 begins at 100.
    std::size_t i = 0;
    while (i < s.count && pos + extentOf(i) <= start) pos += extentOf(i++);
    const std::size_t first = i;
    std::vector<std::pair<std::size_t, double>> placed;
    // Each measured extent decides whether another item fits, so the end of the range is known
    // only after this loop and dropping has to wait until then.
    while (i < s.count && pos < end) {
      Element& e = item(i, s.builder);
      const double ext = mainOf(e.layout(looseItem()));
      extents_[i] = ext;
      placed.emplace_back(i, pos);
      pos += ext;
      ++i;
    }
    const std::size_t last = i;
    keepOnly(first, last);
    for (auto [index, p] : placed) items_[index]->setOffset(at(p));
    double total = pos;
    for (; i < s.count; ++i) total += extentOf(i);
    stale_ = false;
    return sizeOf(total);
  }
  std::optional<std::pair<double, double>> itemSpan(std::size_t index) override {
    const double estimate = spec().estimate;
    double pos = 0;
    for (std::size_t i = 0; i < index && i < extents_.size(); ++i) pos += extents_[i] >= 0 ? extents_[i] : estimate;
    const double ext = index < extents_.size() && extents_[index] >= 0 ? extents_[index] : estimate;
    return std::pair{pos, pos + ext};
  }

 private:
  std::vector<double> extents_;
};

class GridElement final : public SegmentElement {
 public:
  bool grid() const override { return true; }

 protected:
  const Grid& spec() const { return description<Grid>(); }
  GridMetrics metrics() const {
    GridMetrics m = spec().metrics ? spec().metrics(input_.cross) : GridMetrics{1, input_.cross, input_.cross};
    m.columns = std::max<std::size_t>(1, m.columns);
    return m;
  }
  Size performLayout(const Constraints&) override {
    const Grid& s = spec();
    const GridMetrics m = metrics();
    const double stride = m.cellHeight + m.rowGap;
    const std::size_t rows = (s.count + m.columns - 1) / m.columns;
    std::size_t firstRow = 0, lastRow = 0;
    if (stride > 0 && rows > 0) {
      firstRow = std::min(rows, static_cast<std::size_t>(std::floor(windowStart() / stride)));
      const double end = windowEnd();
      lastRow = end <= 0 ? 0 : std::min(rows, static_cast<std::size_t>(std::ceil(end / stride)));
      lastRow = std::max(lastRow, firstRow);
    }
    const std::size_t first = firstRow * m.columns, last = std::min(s.count, lastRow * m.columns);
    // Another column count makes item() run the builder again for cells already built, even when
    // nothing is stale.
    if (m.columns != columns_) {
      columns_ = m.columns;
      rebuildAll_ = true;
    }
    // Neighbours along the row and in the rows before and after: with 4 columns and the focus on
    // 9, the candidates are 8, 10, 5 and 13.
    const auto beside = besideFocus(s.count, first, last, {1, m.columns});
    keepOnly(first, last, beside);
    auto place = [&](std::size_t i) {
      Element& e = item(i, s.builder);
      const double cross = m.crossStart + static_cast<double>(i % m.columns) * (m.cellWidth + m.columnGap);
      const std::size_t row = i / m.columns;
      const double main = static_cast<double>(row) * stride;
      e.layout(
          Constraints::tight(input_.horizontal ? Size{m.cellHeight, m.cellWidth} : Size{m.cellWidth, m.cellHeight}));
      e.setOffset(input_.horizontal ? Point{main, cross} : Point{cross, main});
    };
    for (std::size_t i = first; i < last; ++i) place(i);
    for (std::size_t i : beside) place(i);
    stale_ = false;
    rebuildAll_ = false;
    // No gap follows the last row: 4 rows of 100 with gaps of 10 are 430 long.
    const double total = rows > 0 ? static_cast<double>(rows) * stride - m.rowGap : 0;
    return sizeOf(total);
  }
  std::optional<std::pair<double, double>> itemSpan(std::size_t index) override {
    const GridMetrics m = metrics();
    const double stride = m.cellHeight + m.rowGap;
    const std::size_t row = index / m.columns;
    const double top = static_cast<double>(row) * stride;
    return std::pair{top, top + m.cellHeight};
  }

 private:
  std::size_t columns_ = 0;
};

// Shrinks its child from the larger to the smaller extent as the viewport scrolls, yet reports the
// larger one as its length, so the shrinking does not move what follows.
class HeaderElement final : public SegmentElement {
 public:
  bool pinned() const override { return spec().pinned && !pushed_; }
  std::optional<std::size_t> pinnedOver() const override { return spec().pinned ? spec().pinnedOver : std::nullopt; }
  double stuckExtent() const override {
    const auto it = items_.find(0);
    if (it == items_.end() || !it->second) return 0;
    return input_.horizontal ? it->second->size().width : it->second->size().height;
  }

 protected:
  const Header& spec() const { return description<Header>(); }
  Size performLayout(const Constraints&) override {
    const Header& h = spec();
    const double maxE = std::max(h.maxExtent, h.minExtent), range = maxE - h.minExtent;
    const double scrolled = std::max(0.0, input_.scrolled);
    const double shrunk = std::min(scrolled, range);
    const double shrink = range > 0 ? shrunk / range : 0;
    if (stale_ || shrink != shrink_ || items_.empty()) {
      shrink_ = shrink;
      detachDependencies();
      auto& slot = items_[0];
      updateChild(slot, h.builder ? h.builder(*this, shrink) : View());
      // paint and hitTest dereference every entry of items_, so an empty slot must not stay
      // behind.
      if (!slot) items_.clear();
    }
    stale_ = false;
    if (!items_.empty()) {
      Element& e = *items_[0];
      // Shrinking from 200 to 80, scrolled 60 gives an extent of 140 and an offset of 60, so the
      // far edge stays at 200.
      e.layout(tightItem(maxE - shrunk));
      // Pinned: it stays at the viewport's start until what follows its list pushes it away; else it shrinks in
      // place and then scrolls away.
      const double reach = input_.pinEnd - mainOf(e.size());
      // With an extent of 80 and pinEnd 300, reach is 220: at scrolled 250 the header stays at
      // 220, slides off with the content and no longer reports itself pinned.
      pushed_ = h.pinned && scrolled > reach;
      e.setOffset(at(h.pinned ? std::max(0.0, std::min(scrolled, reach)) : shrunk));
    }
    return sizeOf(maxE);
  }

 private:
  double shrink_ = -1;
  bool pushed_ = false;
};

class PieceElement final : public SegmentElement {
 protected:
  Size performLayout(const Constraints&) override {
    if (stale_) updateChild(items_[0], description<Piece>().child);
    stale_ = false;
    if (!items_[0]) {
      items_.clear();
      return sizeOf(0);
    }
    Element& e = *items_[0];
    const Size s = e.layout(looseItem());
    e.setOffset({});
    return sizeOf(mainOf(s));
  }
};

class FillerElement final : public SegmentElement {
 protected:
  Size performLayout(const Constraints&) override {
    const Filler& f = description<Filler>();
    if (stale_) updateChild(items_[0], f.child);
    stale_ = false;
    // What is left of the viewport unless length says otherwise: 600 with 450 preceding leaves
    // 150.
    const double want =
        std::max(0.0, f.length ? f.length(input_.viewport, input_.preceding) : input_.viewport - input_.preceding);
    if (!items_[0]) {
      items_.clear();
      return sizeOf(want);
    }
    Element& e = *items_[0];
    // The first pass finds the child's own extent, the second fixes it to the larger one: with 150
    // wanted, a child of 40 is stretched to 150 and one of 200 keeps 200.
    const double own = mainOf(e.layout(looseItem()));
    const double ext = std::max(own, want);
    e.layout(tightItem(ext));
    e.setOffset({});
    return sizeOf(ext);
  }
};

}  // namespace

std::unique_ptr<Element> Items::createElement() const { return std::make_unique<ItemsElement>(); }
std::unique_ptr<Element> VariableItems::createElement() const { return std::make_unique<VariableItemsElement>(); }
std::unique_ptr<Element> Grid::createElement() const { return std::make_unique<GridElement>(); }
std::unique_ptr<Element> Header::createElement() const { return std::make_unique<HeaderElement>(); }
std::unique_ptr<Element> Piece::createElement() const { return std::make_unique<PieceElement>(); }
std::unique_ptr<Element> Filler::createElement() const { return std::make_unique<FillerElement>(); }

}  // namespace view
