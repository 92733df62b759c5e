// A context kept past the build that gave it: by a menu entry, or by an action that runs later (after a wait, from
// a toast). By then the element may have left the tree (a row scrolled away, a page closed) and its context must
// not be used; the reference says whether it is still there, and which of the elements it was under still are.
#pragma once

#include <memory>

#include "view/core.hpp"

namespace view {

namespace detail {

/// An element while it is in the tree (null once it has left), and the same of the element it was under.
struct ElementLife {
  Element* element = nullptr;
  std::shared_ptr<ElementLife> parent;
};

/// Told by the layer when an element leaves the tree or is destroyed, and when it moves under another parent.
void elementLeft(const Element& element);
void elementMoved(const Element& element);

}  // namespace detail

class ContextRef {
 public:
  ContextRef() = default;
  /// Refers to the element of `context` (to nothing when it is not in the tree).
  explicit ContextRef(Context& context);
  /// The context while its element is in the tree, else null.
  Context* get() const;
  /// The context, else the nearest of the elements it was under that is still in the tree (the list, the page, the
  /// navigator it was on), else null once the window's tree has gone. For actions that still make sense from
  /// there, such as opening a page.
  Context* nearest() const;
  explicit operator bool() const { return get() != nullptr; }

 private:
  std::shared_ptr<detail::ElementLife> life_;
};

}  // namespace view
