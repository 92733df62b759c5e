// What a view that takes the focus has told its description of it, shared by the views that call onFocusChange.
#pragma once

#include <functional>

namespace view {

/// The focus a view's description was last told of. The view tells it only while it is placed in the tree: kept
/// apart from it for its handle, the view that built the description may be gone. Once a new description has placed
/// the view again, it tells again, and the description hears only a focus that differs from what it last heard.
class HeardFocus {
 public:
  void tell(bool placed, bool focused, const std::function<void(bool)>& onFocusChange) {
    if (!placed || heard_ == focused) return;
    heard_ = focused;
    if (onFocusChange) onFocusChange(focused);
  }

 private:
  bool heard_ = false;
};

}  // namespace view
