// Scrolling: one viewport of lazy segments (fixed and variable-height lists, grids, pinned and resizing headers,
// fillers, plain boxes), a controller that jumps, animates and reveals, scroll bars, and wheel and touchpad input.
// Only the items inside the viewport (and a margin around it) are built.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/signal.hpp"
#include "view/color.hpp"
#include "view/core.hpp"

namespace view {

class ScrollElement;

/// The scroll position of one viewport, shared by the views that read or move it. Listeners hear every move.
class ScrollController : public base::ChangeNotifier {
 public:
  virtual ~ScrollController() = default;
  double offset() const { return offset_; }
  double maxOffset() const { return maxOffset_; }
  /// The viewport's length along the scrolling axis.
  double extent() const { return extent_; }
  bool attached() const { return element_ != nullptr; }

  void jumpTo(double offset);
  /// Moves smoothly to `offset` (at once when the desktop asks for less motion).
  void animateTo(double offset, base::Duration duration = base::Duration(250));
  /// Scrolls as little as needed so that [start, end) of the content is in view (plus `margin`).
  void reveal(double start, double end, bool animate = false, double margin = 0);
  /// Reveals item `index` of segment `segment` (built or not).
  void revealItem(std::size_t segment, std::size_t index, bool animate = false);
  /// Reveals the view of `context`, which lies inside this controller's viewport.
  void revealView(Context& context, bool animate = false);

 protected:
  /// Moves the viewport by one wheel or touchpad step of `delta` pixels: a touchpad's (`precise`) moves at once,
  /// a wheel's glides, adding up with a glide still running. Returns false when the viewport cannot move that way,
  /// so that an outer one takes the step. A controller of another feel overrides it.
  virtual bool wheel(double delta, bool precise);
  /// True while a glide (a wheel's or `animateTo`'s) runs; `glideTarget` is where it ends.
  bool gliding() const;
  double glideTarget() const;

 private:
  friend class ScrollElement;
  void update(double offset, double maxOffset, double extent);
  ScrollElement* element_ = nullptr;
  double offset_ = 0;
  double maxOffset_ = 0;
  double extent_ = 0;
};

/// A list of `count` items of one `extent` (height, or width when horizontal).
struct Items {
  std::size_t count = 0;
  double extent = 0;
  std::function<View(Context&, std::size_t)> builder;
  std::unique_ptr<Element> createElement() const;
};

/// A list of items that measure themselves; `estimate` stands for those not built yet.
struct VariableItems {
  std::size_t count = 0;
  double estimate = 40;
  std::function<View(Context&, std::size_t)> builder;
  std::unique_ptr<Element> createElement() const;
};

/// How a grid lays its cells out across a given width.
struct GridMetrics {
  std::size_t columns = 1;
  double cellWidth = 0;
  double cellHeight = 0;
  double columnGap = 0;
  double rowGap = 0;
  /// Where the first column starts across (a grid's side margin).
  double crossStart = 0;
};

/// Items in rows of equal cells; `metrics` decides the cells for the width across.
struct Grid {
  std::size_t count = 0;
  std::function<GridMetrics(double crossExtent)> metrics;
  std::function<View(Context&, std::size_t)> builder;
  std::unique_ptr<Element> createElement() const;
};

/// One cell of a grid whose rows a list lays out itself (runs of cards, each run under a heading of its own): the
/// arrow keys move the focus among such cells, and among a Grid's items, as they do within a Grid.
struct GridCell {
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// A header between `minExtent` and `maxExtent`: it shrinks as the content scrolls under it (its builder gets the
/// share it has shrunk, 0 to 1) and, when pinned, stays at the top once scrolled to.
struct Header {
  double minExtent = 0;
  double maxExtent = 0;
  bool pinned = false;
  /// When given, a pinned header stays only over that many segments after it (the list it heads): once the last of
  /// them scrolls up to it, it leaves with them, under the headers stuck above it, uncovering what follows.
  std::optional<std::size_t> pinnedOver;
  std::function<View(Context&, double shrink)> builder;
  std::unique_ptr<Element> createElement() const;
};

/// One plain view in the scrolling content, at its own length.
struct Piece {
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// Fills what is left of the viewport after the segments before it (at least the child's own length), or as much
/// as `length` asks given the viewport's length and the length of the segments before it.
struct Filler {
  View child;
  std::function<double(double viewport, double preceding)> length;
  std::unique_ptr<Element> createElement() const;
};

/// The look of scroll bars (inherited with Provide<ScrollbarStyle>).
struct ScrollbarStyle {
  double thickness = 6;
  double radius = 3;
  Color thumb = 0xFF35333C;
  double margin = 2;
  friend bool operator==(const ScrollbarStyle&, const ScrollbarStyle&) = default;
};

/// Told to the views above a viewport whenever it scrolls or its content's length changes
/// (OnNotification<ScrollNotification>), after the frame was laid out.
struct ScrollNotification {
  double offset = 0;
  double maxOffset = 0;
  double extent = 0;
  bool horizontal = false;
  /// The viewport that scrolled; valid only while the notification is handled.
  const Element* viewport = nullptr;
};

/// A viewport over segments, scrolled by wheel, touchpad, scroll bar or controller.
struct Scroll {
  std::vector<View> segments;
  std::shared_ptr<ScrollController> controller;
  bool horizontal = false;
  bool scrollbar = true;
  /// Content beyond the viewport that is built ahead, in pixels.
  double buildAhead = 250;
  /// As long as its content when that is shorter than the space given (a dialog's body), else the whole space.
  bool shrink = false;
  std::unique_ptr<Element> createElement() const;
};

/// A vertical scrolling list of `count` rows of one height: the usual case.
View listOf(std::size_t count, double rowExtent, std::function<View(Context&, std::size_t)> builder,
            std::shared_ptr<ScrollController> controller = nullptr);

}  // namespace view
