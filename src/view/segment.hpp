// The pieces a viewport's content is made of (items, grids, headers …): each lays itself out from what the viewport
// tells it of its scroll position, building only the items in sight (and those beside the focus).
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "view/focus.hpp"
#include "view/scroll.hpp"
#include "view/stage.hpp"

namespace view {

/// What a viewport tells each segment before laying it out.
struct SegmentInput {
  double scrolled = 0;  // how far the viewport's start lies past the segment's start (negative: not reached)
  double viewport = 0;
  double cross = 0;
  double preceding = 0;
  double ahead = 0;
  bool horizontal = false;
  /// How far from its start a pinned segment may reach before the content after it pushes it away.
  double pinEnd = kInfinity;
  friend bool operator==(const SegmentInput&, const SegmentInput&) = default;
};

/// A piece of a viewport's content, laid out by the viewport with its scroll position.
class SegmentElement : public MultiChildElement {
 public:
  void setInput(const SegmentInput& in) {
    if (in == input_) return;
    input_ = in;
    markNeedsLayout();
  }
  const SegmentInput& input() const { return input_; }
  /// Stuck at the viewport's start (painted and hit over the content), not pushed away.
  virtual bool pinned() const { return false; }
  /// The number of segments after it that a pinned segment stays over, when it does not stay over all.
  virtual std::optional<std::size_t> pinnedOver() const { return std::nullopt; }
  /// How much of the viewport's start a pinned segment covers while it is stuck there.
  virtual double stuckExtent() const { return 0; }
  /// Where item `index` lies within the segment, when the segment has items.
  virtual std::optional<std::pair<double, double>> itemSpan(std::size_t index) { return std::nullopt; }
  /// True for a grid: the arrow keys move the focus within it in both directions.
  virtual bool grid() const { return false; }

 protected:
  void forEachChild(const std::function<void(Element&)>& fn) override {
    for (auto& [i, c] : items_) fn(*c);
  }
  void unmount() override {
    for (auto& [i, c] : items_) c->unmount();
    MultiChildElement::unmount();
  }
  void paint(Canvas& canvas) override {
    for (auto& [i, c] : items_) paintChild(*c, canvas);
  }
  bool swapChild(Element& child, std::unique_ptr<Element>& with) override {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->second.get() != &child) continue;
      it->second.swap(with);
      if (!it->second) items_.erase(it);
      return true;
    }
    return MultiChildElement::swapChild(child, with);
  }
  bool hitTest(HitTest& result, Point local) override {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
      Element& c = *it->second;
      if (!c.hasSize()) continue;
      const Matrix t = childTransform(c);
      if (c.hitTest(result, t.inverted().apply(local))) {
        result.add(this, local);
        return true;
      }
    }
    return false;
  }
  void rebuild() override {
    stale_ = true;
    markNeedsLayout();
  }
  bool paintsItself() const override { return false; }

  Size sizeOf(double main) const { return input_.horizontal ? Size{main, input_.cross} : Size{input_.cross, main}; }
  Point at(double main) const { return input_.horizontal ? Point{main, 0} : Point{0, main}; }
  Constraints tightItem(double main) const { return Constraints::tight(sizeOf(main)); }
  Constraints looseItem() const {
    return input_.horizontal ? Constraints{0, kInfinity, input_.cross, input_.cross}
                             : Constraints{input_.cross, input_.cross, 0, kInfinity};
  }
  double mainOf(Size s) const { return input_.horizontal ? s.width : s.height; }

  /// Builds (or updates) item `index` with `view`, keeping what is already built when nothing changed.
  Element& item(std::size_t index, const std::function<View(Context&, std::size_t)>& builder) {
    auto& slot = items_[index];
    if (!slot || stale_ || rebuildAll_) updateChild(slot, builder ? builder(*this, index) : View());
    return *slot;
  }
  /// True when the focus lies in `item`: such an item is kept while it scrolls out, so the keys still reach it.
  bool holdsFocus(Element& item) const {
    FocusNode* f = ownStage().focused();
    for (Element* e = f ? f->element() : nullptr; e; e = e->parent()) {
      if (e == &item) return true;
    }
    return false;
  }
  /// The index of the built item that holds the focus.
  std::optional<std::size_t> focusedItem() const {
    FocusNode* f = ownStage().focused();
    const Element* child = nullptr;
    for (const Element* e = f ? f->element() : nullptr; e && !child; e = e->parent()) {
      if (e->parent() == this) child = e;
    }
    for (const auto& [i, c] : items_) {
      if (child && c.get() == child) return i;
    }
    return std::nullopt;
  }
  /// The items `steps` away from the focused one (within `count`) that lie outside [first, last): they are built
  /// too, so that Tab and the arrow keys find the next item even while it is not in view yet.
  std::vector<std::size_t> besideFocus(std::size_t count, std::size_t first, std::size_t last,
                                       std::initializer_list<std::size_t> steps) const {
    std::vector<std::size_t> beside;
    const auto focused = focusedItem();
    if (!focused) return beside;
    auto add = [&](std::size_t i) {
      if (i < count && (i < first || i >= last) && std::find(beside.begin(), beside.end(), i) == beside.end())
        beside.push_back(i);
    };
    for (std::size_t step : steps) {
      if (*focused >= step) add(*focused - step);
      add(*focused + step);
    }
    return beside;
  }
  /// Drops the built items outside [first, last) and `beside`, except one that holds the focus.
  void keepOnly(std::size_t first, std::size_t last, const std::vector<std::size_t>& beside = {}) {
    for (auto it = items_.begin(); it != items_.end();) {
      const bool outside = (it->first < first || it->first >= last) &&
                           std::find(beside.begin(), beside.end(), it->first) == beside.end();
      if (!it->second || (outside && !holdsFocus(*it->second))) {
        if (it->second) discard(std::move(it->second));
        it = items_.erase(it);
      } else {
        ++it;
      }
    }
  }
  /// The visible range (with the build-ahead margin) in the segment's own coordinates.
  double windowStart() const { return std::max(0.0, input_.scrolled - input_.ahead); }
  double windowEnd() const { return input_.scrolled + input_.viewport + input_.ahead; }

  std::map<std::size_t, std::unique_ptr<Element>> items_;
  SegmentInput input_;
  bool stale_ = true;
  bool rebuildAll_ = false;
};

}  // namespace view
