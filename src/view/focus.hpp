// Keyboard focus: one focused node per window, Tab order within focus scopes, and whether the focus came from the
// keyboard (only then do focus rings show).
#pragma once

#include <functional>
#include <vector>

namespace view {

class Element;
class Stage;

/// Phases of key handlers registered with a stage: early ones see a key before the focused view, global ones only
/// when neither the focused view nor its ancestors handled it.
inline constexpr int kEarlyKeys = 0;
inline constexpr int kGlobalKeys = 1;

class FocusNode {
 public:
  explicit FocusNode(Element& owner, std::function<void()> onChange = {});
  ~FocusNode();
  FocusNode(const FocusNode&) = delete;
  FocusNode& operator=(const FocusNode&) = delete;

  Element* element() const { return owner_; }
  bool focused() const;
  /// Focused, and the focus came from the keyboard: the view should show its focus ring.
  bool showsRing() const;
  void request(bool byKeyboard = false);
  void unfocus();
  /// Whether Tab stops here.
  bool tabStop() const { return tabStop_; }
  void setTabStop(bool stop) { tabStop_ = stop; }

 private:
  friend class Stage;
  void changed();
  Element* owner_;
  std::function<void()> onChange_;
  bool tabStop_ = true;
};

/// The views within `scope` that Tab stops at, in tree order.
std::vector<FocusNode*> tabStopsIn(Element& scope);

/// Focuses the first focusable view within `scope` (a dialog that opens); false when there is none.
bool focusFirstIn(Element& scope);

/// Moves the focus to the next (or previous) focusable view within the scope on top, or within the whole window
/// when no scope is open; wraps around. A focus outside the scope on top moves into it.
bool moveFocus(Stage& stage, bool backwards);

}  // namespace view
