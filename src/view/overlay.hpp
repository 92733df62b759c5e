// The overlay: a layer over the whole window (or over its child) where menus, tips and other floating views are
// inserted from anywhere below it, each kept by a handle; followers place themselves by another view's rectangle.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/signal.hpp"
#include "view/core.hpp"

namespace view {

class OverlayState;

/// One floating view in an overlay. Removed when `remove` is called or the last handle goes.
class OverlayEntry {
 public:
  OverlayEntry();
  ~OverlayEntry();
  void remove();
  /// Builds the entry's view again (its builder reads new state).
  void rebuild();
  bool inserted() const { return overlay_ != nullptr; }

 private:
  friend class OverlayState;
  class Relay;
  std::shared_ptr<Relay> relay_;
  std::function<View(Context&)> builder_;
  std::weak_ptr<OverlayState> overlayRef_;
  OverlayState* overlay_ = nullptr;
  std::uint64_t id_ = 0;
};

/// Holds `child` with a layer of entries over it, painted (and hit first) above it in the order inserted.
struct Overlay {
  View child;
  std::shared_ptr<StateBase> createState() const;
};

class OverlayState final : public State<Overlay> {
 public:
  /// Inserts a floating view; keep the handle for as long as it should show.
  [[nodiscard]] std::shared_ptr<OverlayEntry> insert(std::function<View(Context&)> builder);

 protected:
  View build(Context& context) override;

 private:
  friend class OverlayEntry;
  void drop(OverlayEntry& entry);
  std::vector<std::weak_ptr<OverlayEntry>> entries_;
  std::uint64_t nextId_ = 0;
};

/// The nearest overlay above `context` (the outermost when `root`); throws std::logic_error when there is none.
OverlayState& overlayOf(Context& context, bool root = false);

/// Places its child relative to a rectangle that moves (a view's, read when laid out): `place` gets the space,
/// the child's size and the rectangle (in the space's coordinates) and returns the child's position.
struct Follower {
  std::function<Rect()> target;
  std::function<Point(Size space, Size child, Rect target)> place;
  View child;
  std::unique_ptr<Element> createElement() const;
};

}  // namespace view
