// The inspector kit: the labelled rows the info and edit dialogs build their pages from. A section title stands
// over a column of rows, each a narrow right-aligned label beside its value. The rows own no values: each edited
// field lives in a text controller of the dialog (the entries of a list value joined by ";"), and opening, typing,
// committing and Escape change only that controller; the dialog reads the controllers when it saves. At most one
// row of a dialog is open for typing at a time, as the dialog's one `InspectorEditing` says. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/signal.hpp"
#include "kz_core/metadata_edit.hpp"
#include "view/core.hpp"
#include "view/text_controller.hpp"

namespace ui::info {

/// The hint of an open row whose items hold different values.
inline constexpr const char* kKeepEachHint = "Leave empty to keep each one\u2019s";
/// What separates the entries of a list value in its controller.
inline constexpr char kListSeparator = ';';

/// The editing model of one dialog: which row is open, which row's value takes the focus back once its editor has
/// closed, and the order Tab moves along. Every change notifies once.
class InspectorEditing : public base::ChangeNotifier {
 public:
  /// `order` answers the fields of the rows on screen, top to bottom (empty on a page without inline rows).
  explicit InspectorEditing(std::function<std::vector<kz::MetadataField>()> order) : order_(std::move(order)) {}

  std::optional<kz::MetadataField> editing() const { return editing_; }
  std::optional<kz::MetadataField> refocusTarget() const { return refocus_; }

  /// Opens the row of `field` (closing any other); nothing when it is already open.
  void begin(kz::MetadataField field);
  /// Closes the row of `field` when it is the open one; with `refocus` its value takes the focus back.
  void end(kz::MetadataField field, bool refocus);
  /// Opens the row after (or before) `field` in the order; past either end, or for a field not in the order,
  /// closes and gives the focus back to `field`'s value. No wrap-around.
  void move(kz::MetadataField field, bool backwards);
  /// Closes whatever is open without moving the focus (before a page change, a save or a revert of everything).
  void close();
  /// True, once, when `field`'s value is the one to take the focus back.
  bool takeRefocus(kz::MetadataField field);

 private:
  std::function<std::vector<kz::MetadataField>()> order_;
  std::optional<kz::MetadataField> editing_;
  std::optional<kz::MetadataField> refocus_;
};

/// Publishes one dialog's editing model to every row below; rows rebuild whenever it notifies.
struct InspectorScope {
  std::shared_ptr<InspectorEditing> editing;
  view::View child;
  view::View build(view::Context& context) const;
  /// The model of the nearest scope (watched). An editable row outside any scope is a programming error.
  static InspectorEditing& of(view::Context& context);
};

/// A titled group of rows; the title stands over the values.
struct InspectorSection {
  std::string title;
  std::vector<view::View> rows;
  view::View build(view::Context& context) const;
};

/// One labelled row: the label (with a change dot that reverts, when changed), the value, and a note under it.
struct InspectorRow {
  std::string label;
  view::View child;
  bool changed = false;
  view::Action onRevert;
  /// The change dot's tooltip ("Back to …", "Keep each one as it is").
  std::optional<std::string> revertTip;
  view::View note;
  view::View build(view::Context& context) const;
};

/// A free-text row for one field: one line, or several for `multiline`; number fields set `mono` and `numeric`.
struct InspectorText {
  kz::MetadataField field = kz::MetadataField::title;
  std::string label;
  std::shared_ptr<view::TextController> controller;
  /// Shown while the value is empty and the items agree ("Untitled", "Not set").
  std::string emptyText;
  /// The items hold different values: an empty text keeps each one's own.
  bool mixed = false;
  /// How many distinct values they hold.
  int mixedCount = 0;
  bool mono = false;
  bool multiline = false;
  bool numeric = false;
  bool editable = true;
  std::shared_ptr<view::StateBase> createState() const;
};

/// A list row (genres, moods, people's names) edited as chips; the controller holds the entries joined by ";".
struct InspectorTags {
  kz::MetadataField field = kz::MetadataField::genres;
  std::string label;
  std::shared_ptr<view::TextController> controller;
  std::string emptyText;
  bool mixed = false;
  int mixedCount = 0;
  bool editable = true;
  /// Known entries offered while typing.
  std::vector<std::string> suggestions;
  /// People's names rather than tags (compared and split as names).
  bool names = false;
  std::shared_ptr<view::StateBase> createState() const;
};

/// A value picked from a fixed list through a menu ("None" first); the controller holds the choice as text.
struct InspectorOption {
  std::string label;
  std::shared_ptr<view::TextController> controller;
  std::vector<std::string> choices;
  std::string emptyText;
  bool mixed = false;
  view::View build(view::Context& context) const;
};

/// An on/off value with a mixed state; a click on a mixed row turns it on.
struct InspectorCheck {
  /// What assistive technology calls it.
  std::string title;
  /// The words beside the box.
  std::string text;
  bool value = false;
  std::function<void(bool)> onChanged;
  bool mixed = false;
  /// Shown after the text while mixed ("· albums differ").
  std::string mixedNote;
  view::View build(view::Context& context) const;
};

/// A star rating from 0 to 10 in half-star steps; without `onChanged` it only shows.
struct InspectorStars {
  double value = 0;
  std::function<void(double)> onChanged;
  bool mixed = false;
  view::View build(view::Context& context) const;
};

/// A read-only value, with small actions after it. A `path` wraps after every separator and is never cut.
struct InspectorReadout {
  std::string value;
  bool mono = false;
  bool strong = false;
  std::vector<view::View> trailing;
  bool path = false;
  view::View build(view::Context& context) const;
};

/// A small underlined text action.
struct InspectorLink {
  std::string text;
  view::Action onTap;
  std::optional<std::string> tip;
  double size = 12.5;
  view::View build(view::Context& context) const;
};

/// The closed text row's shown text: trimmed, else the mixed or empty placeholder; the flag says a placeholder.
std::pair<std::string, bool> shownValue(const std::string& text, bool mixed, int mixedCount,
                                        const std::string& emptyText);
/// The entries of a list value: split at ";", trimmed, blanks dropped, in order.
std::vector<std::string> listEntries(const std::string& text);
/// "Mixed", or "Mixed · n values" for more than one.
std::string mixedText(int count);
/// The text with a zero-width space after every "/" and "\", so that it wraps after each.
std::string breakablePath(const std::string& path);

}  // namespace ui::info
