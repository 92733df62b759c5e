// The accessibility export: the Semantics views of a stage as ATK objects under the window's drawing surface, with
// their roles, labels, states, screen rectangles and press actions, so that screen readers can read and operate
// the program.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "view/core.hpp"
#include "view/semantics.hpp"
#include "view/sight.hpp"
#include "view/stage.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _AtkObject AtkObject;

namespace view::platform {

/// One exported node: a copy of a Semantics view's facts as of the last refresh.
struct AccessibleNode {
  Element* element = nullptr;
  Role role = Role::none;
  std::string label;
  std::string tooltip;
  std::string value;
  bool enabled = true;
  std::optional<bool> checked;
  std::optional<bool> expanded;
  std::optional<SortOrder> sort;
  bool multiline = false;
  /// A polite live region, whose text is told again whenever it changes.
  bool live = false;
  std::optional<bool> selected;
  bool focused = false;
  /// Takes the keyboard focus (itself or through a control inside it that no node of its own describes).
  bool focusable = false;
  bool pressable = false;
  std::optional<SemanticsRange> range;
  bool increasable = false;
  bool decreasable = false;
  bool settable = false;
  /// The names of the further actions, in their order.
  std::vector<std::string> actions;
  /// A text field's caret and the other end of its selection (the caret when nothing is selected), in characters;
  /// -1 when the field does not give its text.
  int caret = -1;
  int anchor = -1;
  /// Where each line of a field of several lines after the first starts, in characters.
  std::vector<int> lineStarts;
  /// Painted at all (VISIBLE), and with some of it inside the window and every clip above it (SHOWING).
  bool painted = true;
  bool showing = true;
  Rect rect;
  AccessibleNode* parent = nullptr;
  std::vector<AccessibleNode*> children;
  AtkObject* atk = nullptr;
};

class AccessibleTree {
 public:
  AccessibleTree(GtkWidget* surface, Stage& stage);
  ~AccessibleTree();
  AccessibleTree(const AccessibleTree&) = delete;
  AccessibleTree& operator=(const AccessibleTree&) = delete;

  /// Reads the tree again after frames that changed it: only what the stage says changed, when it can say (the
  /// subtrees rebuilt or new read again, the places of those that moved, the nodes of elements that left).
  void refresh();
  /// The same in a dispatch of the UI loop of its own, after the work and the calls waiting now and before the next
  /// frame, so that a frame's work and its reading hold the loop one after the other, not at once. Until then the
  /// nodes say what they said; what acts on one reads first (`catchUp`), as its element may have gone.
  void refreshSoon();
  /// Reads now what `refreshSoon` would have read.
  void catchUp();
  /// How many elements the readings have visited since the tree was made.
  std::size_t visited() const { return visited_; }
  const std::vector<AccessibleNode*>& roots() const { return roots_; }
  /// Runs a node's press action, as assistive technology asks.
  void press(AccessibleNode& node);
  /// Steps the node's control up or down, or sets its number (clamped to its range).
  void increase(AccessibleNode& node);
  void decrease(AccessibleNode& node);
  void setValue(AccessibleNode& node, double value);
  /// Runs the node's further action at `index`.
  void act(AccessibleNode& node, std::size_t index);
  /// Gives the node (or the control inside it that takes the focus) the keyboard focus; false when none does.
  bool focus(AccessibleNode& node);
  /// Moves a text field's caret, selects its characters from `anchor` to `caret`, or replaces its characters from
  /// `from` to `to` (-1: its end) with `text`.
  void setCaret(AccessibleNode& node, int offset);
  void select(AccessibleNode& node, int anchor, int caret);
  void edit(AccessibleNode& node, int from, int to, const std::string& text);
  /// Where a text field shows its character at `offset`, and the character at a point (-1 when none is there), on
  /// the screen or in the window.
  Rect characterRect(const AccessibleNode& node, int offset, bool onScreen) const;
  int offsetAt(const AccessibleNode& node, Point point, bool onScreen) const;
  /// Scrolls every viewport around the node so that it comes into view, as assistive technology asks.
  void scrollTo(AccessibleNode& node);
  /// The node's rectangle on the screen.
  Rect screenRect(const AccessibleNode& node) const;
  GtkWidget* surface() const { return surface_; }

  /// Makes the drawing surface whose accessible reports this tree's nodes as its children.
  static GtkWidget* makeSurface();

 private:
  struct Reading;
  /// Reads the whole tree.
  void readAll(Reading& reading);
  /// Reads what changed: drops the nodes of elements that left, places again those below moved elements, and
  /// reads the rebuilt and new subtrees.
  void readChanges(const TreeChanges& changes, Reading& reading);
  /// Reads again the subtrees of `changed` (rebuilt or new elements), with no element of the tree's nodes gone or
  /// moved to another parent; true when nodes came or went.
  bool readParts(const std::vector<Element*>& changed, Reading& reading);
  /// Gives the nodes of `e` and below their places and sight again.
  void reposition(Element& e, const Sight& sight, Reading& reading);
  /// Makes the nodes of `e` and below, reusing the reading's old nodes of the same elements.
  void read(Element& e, AccessibleNode* parent, const Sight& sight, const std::string& tip, Reading& reading);
  /// Tells readers what the reading changed, and where the focus is now.
  void announce(Reading& reading, bool changed);

  GtkWidget* surface_;
  Stage& stage_;
  std::map<Element*, std::unique_ptr<AccessibleNode>> nodes_;
  std::vector<AccessibleNode*> roots_;
  AccessibleNode* focused_ = nullptr;
  /// The element that had the focus at the last reading: a move of the focus reads the whole tree again.
  Element* focusedElement_ = nullptr;
  std::size_t visited_ = 0;
  /// The loop's source of the reading `refreshSoon` asked for; 0 when none waits.
  unsigned soon_ = 0;
};

}  // namespace view::platform
