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
  /// One of the stops of the nearest enclosing TabGroup, which Tab takes as a single stop.
  bool grouped() const { return grouped_; }
  /// The member of its group that Tab enters the group at (a list's selected row).
  bool groupEntry() const { return groupEntry_; }
  void setGrouped(bool grouped, bool entry) {
    grouped_ = grouped;
    groupEntry_ = grouped && entry;
  }

 private:
  friend class Stage;
  void changed();
  Element* owner_;
  std::function<void()> onChange_;
  bool tabStop_ = true;
  bool grouped_ = false;
  bool groupEntry_ = false;
};

/// The views within `scope` that Tab stops at, in tree order.
std::vector<FocusNode*> tabStopsIn(Element& scope);

/// Every view within `scope` that takes the focus, Tab stop or not, in tree order.
std::vector<FocusNode*> focusablesIn(Element& scope);

/// The stops of the TabGroup `group` that belong to it (not to a group inside it), in tree order.
std::vector<FocusNode*> groupMembers(Element& group);

/// Focuses the first focusable view within `scope` (a dialog that opens); false when there is none.
bool focusFirstIn(Element& scope);

/// Moves the focus to the next (or previous) focusable view within the scope on top, or within the whole window
/// when no scope is open; wraps around. A focus outside the scope on top moves into it. The members of a TabGroup
/// count as one stop, where its first member stands: Tab enters the group at its entry member (else its first) and
/// leaves it from any member. A focused view that is no stop (a control inside a row) moves on from the stop around
/// it, or else from its place in the tree.
bool moveFocus(Stage& stage, bool backwards);

}  // namespace view
