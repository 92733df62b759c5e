// Drag and drop within a window: a source offers a typed value once the pointer moves past the slop, a picture of
// it follows the pointer, and targets that accept the type light up and take the drop.
#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "view/core.hpp"

namespace view {

/// The drag under way in a window, as targets see it.
struct DragInfo {
  std::any value;
  Point position;
};

/// A view that can be dragged, offering `value`. `feedback` follows the pointer (the child at 70% when empty).
struct DragSource {
  std::any value;
  View feedback;
  View child;
  Action onStart;
  /// Whether a target took the drop.
  std::function<void(bool dropped)> onEnd;
  std::unique_ptr<Element> createElement() const;
};

/// A place to drop on: `accepts` decides by the value; the builder shows whether an accepted drag is over it.
struct DropTarget {
  std::function<bool(const std::any&)> accepts;
  std::function<void(const std::any&, Point local)> onDrop;
  std::function<View(Context&, bool over)> builder;
  /// Told as an accepted drag moves over it (for views that show where it would land).
  std::function<void(const std::any&, Point local)> onMove;
  std::unique_ptr<Element> createElement() const;
};

/// Takes what is dropped on it from outside the window: files (as URIs) or text.
struct DesktopDrop {
  std::function<bool(const std::vector<std::string>& uris, Point local)> onFiles;
  std::function<bool(const std::string& text, Point local)> onText;
  /// Told when something dragged from outside the window comes over it, and when it leaves or is dropped.
  std::function<void(bool over)> onOver;
  View child;
  std::unique_ptr<Element> createElement() const;
};

class Stage;
/// A drag from outside the window is at `at` in window coordinates, or has left the window (none): the DesktopDrop
/// under it is told it is over, the one it left that it is not. The window calls it; tests may too.
void dragFromOutside(Stage& stage, std::optional<Point> at);

/// A drop target for values of one type.
template <class T>
DropTarget dropTargetFor(std::function<void(const T&, Point)> onDrop, std::function<View(Context&, bool)> builder) {
  return DropTarget{.accepts = [](const std::any& v) { return std::any_cast<T>(&v) != nullptr; },
                    .onDrop = [onDrop](const std::any& v, Point p) { onDrop(*std::any_cast<T>(&v), p); },
                    .builder = std::move(builder)};
}

}  // namespace view
