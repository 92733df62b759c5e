// What assistive technology learns about a view: its role, label, states and the actions it offers. The
// platform exports these; the test driver finds views by their labels.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "view/core.hpp"

namespace view {

enum class Role {
  none,
  button,
  link,
  text,
  heading,
  image,
  list,
  listItem,
  checkBox,
  radio,
  toggle,
  slider,
  textField,
  /// A text field whose text is not shown (and not given).
  passwordField,
  tab,
  /// The row that holds a set of tabs.
  tabList,
  menu,
  menuItem,
  dialog,
  alertDialog,
  toolTip,
  group,
  /// The header of a column of a list or table (one that sorts it when pressed).
  columnHeader,
};

/// How a column header's column orders the rows: `none` for a column that sorts when pressed but does not now.
enum class SortOrder { none, ascending, descending };

/// A control's number and its bounds, for assistive technology that reads and sets it (a slider's position).
struct SemanticsRange {
  double current = 0;
  double min = 0;
  double max = 1;
  /// The smallest change the control makes; 0 when any value goes.
  double step = 0;
};

/// An action offered by its name beside the press and the steps: "Move up" on a row that a drag also moves.
struct SemanticsAction {
  std::string name;
  Action run;
};

struct Semantics {
  Role role = Role::none;
  std::string label;
  std::string tooltip;
  std::string value;
  bool enabled = true;
  std::optional<bool> checked;
  std::optional<bool> selected;
  /// Open or closed, for what opens and closes (a menu's button, a disclosure).
  std::optional<bool> expanded;
  /// A column header's sort; none for one that does not sort.
  std::optional<SortOrder> sort;
  /// A text field of several lines.
  bool multiline = false;
  /// A polite live region: a reader says its text (label or value) whenever that changes while it shows, and when it
  /// comes showing, without the focus moving there (a notice's line that follows what happens elsewhere).
  bool live = false;
  /// What "press" does for assistive technology (and for the test driver's `press`).
  Action onPress;
  /// The number behind `value`, when the control is adjustable.
  std::optional<SemanticsRange> range;
  /// One step up and one step down, as the control's own keys make them.
  Action onIncrease;
  Action onDecrease;
  /// Sets the number (already within `range`), as assistive technology asks.
  std::function<void(double)> onSetValue;
  /// A text field's caret, as a byte offset into `value` (none for a field that does not give its text).
  std::optional<int> caret;
  /// The other end of a text field's selection, as a byte offset into `value` (the caret when nothing is selected).
  std::optional<int> anchor;
  /// Where each line of a text field of several lines after the first starts, as a byte offset into `value`.
  std::vector<int> lineStarts;
  /// Moves the caret to a byte offset, as assistive technology asks.
  std::function<void(int)> onSetCaret;
  /// Selects from `anchor` to `caret` (byte offsets; the caret at the second), as assistive technology asks.
  std::function<void(int anchor, int caret)> onSelect;
  /// Where a text field shows the character at a byte offset of `value`, and the byte offset of the character at a
  /// point, in the field's own coordinates: for assistive technology that shows or follows where the text is.
  std::function<Rect(int)> characterRect;
  std::function<int(Point)> indexAtPoint;
  /// Replaces the bytes from `from` to `to` of the field's text (`to` < 0: to its end) with `text`, as assistive
  /// technology edits it; the field treats it as the user's own edit.
  std::function<void(int from, int to, const std::string& text)> onEdit;
  /// The further actions, offered after the press and the steps in this order.
  std::vector<SemanticsAction> actions;
  /// Hides everything below from assistive technology.
  bool hidden = false;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// While `exclude`, nothing below reaches assistive technology (what a modal dialog covers). It adds no node of its
/// own, so a subtree keeps its place in the tree whether or not it is shown.
struct ExcludeSemantics {
  bool exclude = true;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// True for an ExcludeSemantics that keeps its subtree from assistive technology.
bool excludesSemantics(const Element& element);

/// The element of a Semantics view, as the platform and the test driver see it.
class SemanticsElement : public SingleChildElement {
 public:
  const Semantics* semantics() const override { return &description<Semantics>(); }

 protected:
  void rebuild() override;
  bool paintsItself() const override { return false; }
};

}  // namespace view
