/*
 * Draws the tag sheet and turns keys, pointer events and menu choices into operations on a
 * `SheetModel`, which holds the texts, selection and undo steps. The state adds what the model
 * does not know: the open cell editor, the find bar, a staged cover, and the progress of a save.
 * Most edits run through `step`, which changes the model inside `setState` and scrolls the focused
 * cell into view. Saving first commits the open cell, then sends the model's groups one after
 * another and the cover last, and closes the sheet only when all of it succeeded. Work that waits
 * checks that the sheet is still mounted before it touches the state again.
 */
#include "ui/tag_sheet/tag_sheet.hpp"

#include <algorithm>
#include <numeric>
#include <set>

#include "app/app_state.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "core/combined_backend.hpp"
#include "kz_core/local/tag_writer.hpp"
#include "state/app_settings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/editors/artwork_picker.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/text_input.hpp"
#include "ui/fx/toggles.hpp"
#include "ui/tag_sheet/picture_file.hpp"
#include "ui/tag_sheet/sheet_model.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/host.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"
#include "view/text_controller.hpp"
#include "view/text_field.hpp"

namespace ui::tag_sheet {

using kz::MetadataField;
using view::View;

namespace {

// Part of the table's width, so `grid` adds it to the total and `revealFocus` starts counting from
// it.
constexpr double kRowNumberWidth = 44;
constexpr double kCellPadding = 8;
constexpr double kChangeMark = 6;
/// How many frames the sheet asks for the focus as it opens.
constexpr int kFocusTries = 30;
/// How many rows Page Up and Page Down move.
constexpr int kPageRows = 12;
constexpr view::Color kSelectedFill = 0x2E7C4DFF;
/// How much of their start width text columns give up before the sheet scrolls across.
constexpr double kMostShrink = 1.0 / 3;

/// Gives the focus to the first view within the one `handle` names, when it is built.
void focusWithin(const view::Handle<>& handle) {
  if (auto* element = handle.element()) view::focusFirstIn(*element);
}

// Enter on the main keys and on the number pad carry different names; both count.
bool isEnter(const view::KeyEvent& e) { return e.key == "Return" || e.key == "KP_Enter"; }
// Shift with Tab can arrive under a name of its own, so callers that care about direction test for
// that name as well as for the modifier.
bool isTab(const view::KeyEvent& e) { return e.key == "Tab" || e.key == "ISO_Left_Tab"; }
// The modifiers must match exactly: Control+Shift+Z does not pass as Control+Z, which is what lets
// undo and redo share a letter.
bool isCommand(const view::KeyEvent& e, const char* key, bool shift = false) {
  return e.modifiers.control && e.modifiers.shift == shift && !e.modifiers.alt && e.key == key;
}

/// The child over a hairline (or under one, with `above`).
View lined(View child, view::Color color, bool above = false) {
  View line = view::Box{.height = 1, .fill = color};
  return view::Column{
      .children = above ? std::vector<View>{line, std::move(child)} : std::vector<View>{std::move(child), line},
      .cross = view::CrossAxis::stretch,
      .shrink = true};
}

// Only exactly one takes the singular: "1 track", "0 tracks", "12 tracks".
std::string countText(std::size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Starting widths, before `sheetColumnWidths` stretches or shrinks the text columns to the room
// there is.
double sheetColumnWidth(MetadataField field) {
  switch (field) {
    case MetadataField::title:
      return 240;
    case MetadataField::album:
      return 200;
    case MetadataField::artist:
    case MetadataField::albumArtist:
      return 180;
    case MetadataField::trackNumber:
    case MetadataField::discNumber:
    case MetadataField::bpm:
      return 64;
    case MetadataField::year:
    case MetadataField::originalYear:
    case MetadataField::seriesPart:
      return 72;
    default:
      return 160;
  }
}

// Number columns keep their width and text columns take the difference in proportion to theirs.
// Title 240, artist 180 and a number column of 72 make 492, of which 420 is text. With 912
// available the extra 420 doubles the text columns to 480 and 360. With 300 available the loss
// stops at a third of 420, which is 140, giving 160, 120 and 72; the sum of 352 is then wider than
// the room.
std::vector<double> sheetColumnWidths(const std::vector<MetadataField>& columns, double available) {
  std::vector<double> widths;
  double total = 0, textTotal = 0;
  for (auto field : columns) {
    widths.push_back(sheetColumnWidth(field));
    total += widths.back();
    if (!isNumberField(field)) textTotal += widths.back();
  }
  // The text columns share what is left, or give up to a third of their width before the sheet scrolls across.
  const double room = std::max(available - total, -textTotal * kMostShrink);
  // With number columns alone there is nothing to share the room among, and the division below
  // would be by zero.
  if (textTotal <= 0) return widths;
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (!isNumberField(columns[i])) widths[i] += room * widths[i] / textTotal;
  return widths;
}

namespace {

// The sheet's state. Callbacks that may run after the sheet has gone hold it weakly through
// `later`, `afterFrame` or `weakSelf`; coroutines that need it throughout hold `shared_from_this`
// and test `mounted()` after a wait, since being alive does not mean still being shown.
class TagSheetState final : public view::State<TagSheet> {
 public:
  void init() override {
    app_ = context().service<app::AppState>();
    library_ = app_ ? app_->library() : nullptr;
    settings_ = context().service<state::AppSettings>();
    // One set per track in the same order as the rows, as the model expects. Without a library the
    // sets are empty, so the sheet opens with all cells read-only.
    std::vector<std::set<MetadataField>> editable;
    for (const auto& target : view().tracks)
      editable.push_back(library_ ? library_->editableFieldsFor(target.id, kz::ItemKind::track)
                                  : std::set<MetadataField>{});
    model_ = std::make_unique<SheetModel>(view().tracks, std::move(editable),
                                          sheetColumnsOf(settings_ ? settings_->tagSheetColumns() : std::nullopt));
    editor_ = std::make_shared<view::TextController>();
    find_ = std::make_shared<view::TextController>();
    with_ = std::make_shared<view::TextController>();
    rows_ = std::make_shared<view::ScrollController>();
    across_ = std::make_shared<view::ScrollController>();
    // Present when the sheet sits in a window of its own. The closer is shared with that window,
    // so it gets a weak pointer and does not keep the state alive.
    if (view().closer)
      view().closer->request = [weak = weakSelf()] {
        if (auto held = weak.lock(); held && held->mounted()) base::spawn(held->requestClose());
      };
    // The table does not exist until the first build, so the focus has to wait for a frame.
    afterFrame([](TagSheetState& s) { s.focusGrid(); });
    std::vector<std::pair<std::size_t, std::string>> files;
    for (std::size_t row = 0; row < view().tracks.size(); ++row) {
      const auto& target = view().tracks[row];
      // Only local files whose owner writes tags into them are worth checking; a row without a
      // track or a file is left as it is.
      if (!library_ || !target.track || !(*target.track)->file) continue;
      if (auto owner = library_->ownerOf(target.id); owner && owner->writesTags())
        files.emplace_back(row, *(*target.track)->file);
    }
    if (!files.empty()) base::spawn(checkFormats(std::move(files)));
  }

  /// Rows whose file is of a format that takes no tags (WebM) are read-only, so that no edit is typed in vain.
  base::Task<> checkFormats(std::vector<std::pair<std::size_t, std::string>> files) {
    // Held weakly so that a slow check does not keep a closed sheet alive. The worker gets copies
    // of the row numbers and paths and never touches the model.
    auto weak = weakSelf();
    const auto refused = co_await base::runInWorker([files = std::move(files)] {
      std::vector<std::size_t> out;
      for (const auto& [row, path] : files)
        if (kz::local::refusesTagWrites(path)) out.push_back(row);
      return out;
    });
    auto s = weak.lock();
    if (refused.empty() || !s || !s->mounted()) co_return;
    // The row numbers are still right after the wait, because the model has no operation that
    // adds, removes or reorders rows. Anything typed into these rows in the meantime is taken back
    // by `makeReadOnly`.
    s->setState([&] {
      for (auto row : refused) s->model_->makeReadOnly(row);
      s->readOnlyRows_ = refused.size();
    });
  }

  void dispose() override {
    // From here on the window's close button no longer finds a sheet to ask and ends the window
    // directly.
    if (view().closer) view().closer->request = nullptr;
  }

  // ---- helpers ----

  std::weak_ptr<TagSheetState> weakSelf() {
    return std::weak_ptr(std::static_pointer_cast<TagSheetState>(shared_from_this()));
  }

  // Wraps a step as an action for buttons and menus. An action that fires after the sheet has
  // closed does nothing.
  template <class F>
  view::Action later(F step) {
    return [weak = weakSelf(), step] {
      if (auto held = weak.lock(); held && held->mounted()) step(*held);
    };
  }

  // For steps that need the result of a rebuild, such as focusing a text field that the preceding
  // `setState` has only just asked for.
  void afterFrame(std::function<void(TagSheetState&)> step) {
    context().afterFrame([weak = weakSelf(), step] {
      auto held = weak.lock();
      if (held && held->mounted()) step(*held);
    });
  }

  /// Gives the table the keys. A dialog takes no focus while it comes in, so the first asks try again for a few
  /// frames.
  void focusGrid(int tries = kFocusTries) {
    focusWithin(grid_);
    auto* element = grid_.element();
    const auto nodes = element ? view::focusablesIn(*element) : std::vector<view::FocusNode*>{};
    // Stops once the table has the focus, or when the tries run out: the first ask is followed by
    // at most 30 more.
    if (tries <= 0 || (!nodes.empty() && nodes.front()->focused())) return;
    afterFrame([tries](TagSheetState& s) { s.focusGrid(tries - 1); });
    // Asks for the next frame explicitly, so that the retry comes even when nothing else needs
    // drawing.
    context().stage().requestFrame();
  }

  // Takes an index into the visible columns, so the same index means another field once the
  // columns change.
  MetadataField fieldAt(std::size_t column) const { return model_->columns()[column]; }

  /// Runs one step of the model and shows what it did.
  template <class F>
  void step(F change) {
    // The note is cleared before the change runs. A caller with something to report must therefore
    // set its note after `step`, as `replaceAll` and `number` do.
    setState([&] {
      note_.clear();
      change(*model_);
    });
    revealFocus();
  }

  /// Scrolls the focused cell into view, down and, when the columns are wider than the sheet, across.
  void revealFocus() {
    // The selection can be larger than the view, so it is the focus, the end that moves, that is
    // followed.
    const auto focus = model_->selection().focus;
    rows_->reveal(static_cast<double>(focus.row) * kSheetRowHeight,
                  static_cast<double>(focus.row + 1) * kSheetRowHeight);
    // The sideways scroller exists only while the columns are too wide. The widths come from the
    // last layout and may not yet include a column that was just added, hence the bounds check.
    if (!across_->attached() || focus.column >= widths_.size()) return;
    // With widths of 240, 180 and 72, the third column runs from 44 + 240 + 180 = 464 to 536.
    double start = kRowNumberWidth;
    for (std::size_t c = 0; c < focus.column; ++c) start += widths_[c];
    across_->reveal(start, start + widths_[focus.column]);
  }

  // ---- editing a cell ----

  void beginEdit(std::optional<std::string> typed = std::nullopt) {
    // Opens the focused cell for editing. With `typed`, the key that started the edit replaces the
    // old text; without it, the old text is shown with all of it selected.
    if (saving_ || model_->rowCount() == 0) return;
    const auto spot = model_->selection().focus;
    const auto field = fieldAt(spot.column);
    if (!model_->editable(spot.row, field)) {
      setState([&] { note_ = fieldLabel(field) + " can't be edited for this track."; });
      return;
    }
    // Shrinks a larger selection to the cell being edited, so that Tab moves on from this cell
    // alone.
    model_->select(spot);
    editBefore_ = model_->text(spot.row, field);
    editor_->setText(typed.value_or(editBefore_));
    setState([&] {
      note_.clear();
      editing_ = spot;
    });
    // The text field is built by the rebuild above and cannot take the focus earlier. After a
    // typed key the caret goes to the end; selecting all there would make the second key replace
    // the first.
    afterFrame([typed](TagSheetState& s) {
      focusWithin(s.editorHandle_);
      if (typed)
        s.editor_->moveTo(static_cast<int>(s.editor_->text().size()));
      else
        s.editor_->selectAll();
    });
  }

  /// Ends the open cell: its text becomes one step unless `keep` is false (Escape).
  void endEdit(bool keep) {
    // More than one event can end the same edit, for instance a press on another cell and the
    // field's tap outside. The first one closes it and the later ones stop here.
    if (!editing_) return;
    // Copied because `editing_` is reset before the text is stored. A text equal to the present
    // one leaves no undo step.
    const auto spot = *editing_;
    setState([&] {
      editing_.reset();
      if (keep) model_->setText(spot.row, fieldAt(spot.column), editor_->text());
    });
    afterFrame([](TagSheetState& s) { s.focusGrid(); });
  }

  // Keys of the open cell. Returning true marks a key as used, so that Escape here drops the edit
  // and does not go on to close the sheet.
  bool editorKey(const view::KeyEvent& e) {
    if (e.action == view::KeyAction::up) return false;
    if (e.key == "Escape") {
      editor_->setText(editBefore_);
      endEdit(false);
      return true;
    }
    if (isEnter(e)) {
      endEdit(true);
      return true;
    }
    if (isTab(e)) {
      const bool back = e.modifiers.shift || e.key == "ISO_Left_Tab";
      // Copied before `endEdit` clears it; the edge test below still needs the column.
      const auto spot = *editing_;
      endEdit(true);
      // At either end of a row the edit ends and the selection stays: with eight columns, Tab from
      // column 7 and Shift+Tab from column 0 go nowhere.
      const bool edge = back ? spot.column == 0 : spot.column + 1 >= model_->columns().size();
      if (!edge) {
        model_->move(0, back ? -1 : 1, false);
        // Runs after the `focusGrid` that `endEdit` queued, so the new editor takes the focus
        // last. If the next cell is read-only, `beginEdit` shows its note and the table keeps the
        // keys.
        afterFrame([](TagSheetState& s) { s.beginEdit(); });
      }
      return true;
    }
    return false;
  }

  // ---- the grid's keys ----

  bool gridKey(const view::KeyEvent& e) {
    // While a cell is open its keys belong to the text field, so the arrows move the caret and not
    // the selection.
    if (e.action == view::KeyAction::up || editing_) return false;
    const bool shift = e.modifiers.shift;
    // With Shift the selection grows from its anchor; without it the selection becomes the one
    // cell moved to. Answers true so that the key counts as used.
    auto moveBy = [&](int rows, int columns) {
      step([&](SheetModel& m) { m.move(rows, columns, shift); });
      return true;
    };
    if (!e.modifiers.control && !e.modifiers.alt) {
      if (e.key == "Up") return moveBy(-1, 0);
      if (e.key == "Down") return moveBy(1, 0);
      if (e.key == "Left") return moveBy(0, -1);
      if (e.key == "Right") return moveBy(0, 1);
      if (e.key == "Page_Up") return moveBy(-kPageRows, 0);
      if (e.key == "Page_Down") return moveBy(kPageRows, 0);
      // Moves by the full number of columns and relies on the model to stop at the first one; End
      // does the same the other way.
      if (e.key == "Home") return moveBy(0, -static_cast<int>(model_->columns().size()));
      if (e.key == "End") return moveBy(0, static_cast<int>(model_->columns().size()));
      if (isEnter(e) || e.key == "F2") {
        beginEdit();
        return true;
      }
      if (e.key == "Delete" || e.key == "BackSpace") {
        step([](SheetModel& m) { m.clearSelection(); });
        return true;
      }
      // Any printable text starts an edit with that text. The first byte is compared as unsigned
      // because letters beyond ASCII begin with a byte above 0x7F: "é" starts with 0xC3, which
      // would be negative as a signed char and fail the test. Control characters and delete (0x7F)
      // are kept out.
      if (!e.text.empty() && e.text != "\t" && static_cast<unsigned char>(e.text[0]) >= 0x20 && e.text != "\x7f") {
        beginEdit(e.text);
        return true;
      }
      return false;
    }
    // Moves between the first and last row within the same column, again by a distance that the
    // model cuts off at the edge.
    if (e.modifiers.control && (e.key == "Home" || e.key == "End"))
      return moveBy(e.key == "Home" ? -static_cast<int>(model_->rowCount()) : static_cast<int>(model_->rowCount()), 0);
    if (isCommand(e, "a")) {
      step([](SheetModel& m) { m.selectAll(); });
      return true;
    }
    // Cut is a copy followed by clearing. The copy has to come first, as the cells are empty
    // afterwards.
    if (isCommand(e, "c") || isCommand(e, "x")) {
      context().stage().host().setClipboardText(model_->copySelection());
      if (e.key == "x") step([](SheetModel& m) { m.clearSelection(); });
      return true;
    }
    if (isCommand(e, "v")) {
      base::spawn(pasteFromClipboard());
      return true;
    }
    if (isCommand(e, "z")) return undo();
    if (isCommand(e, "z", true) || isCommand(e, "y")) return redo();
    if (isCommand(e, "f") || isCommand(e, "h")) {
      openFind();
      return true;
    }
    return false;
  }

  /// Keys anywhere in the sheet: saving, undo outside a text field's own, closing.
  bool sheetKey(const view::KeyEvent& e) {
    if (e.action != view::KeyAction::down) return false;
    if (isCommand(e, "s")) {
      if (!editing_) base::spawn(save());
      return true;
    }
    // Escape closes one thing at a time: the find bar if it is open, otherwise the sheet. During a
    // save it is left alone.
    if (e.key == "Escape" && !saving_) {
      if (findOpen_) {
        setState([&] { findOpen_ = false; });
        afterFrame([](TagSheetState& s) { s.focusGrid(); });
      } else {
        base::spawn(requestClose());
      }
      return true;
    }
    return false;
  }

  // Answers true even with nothing to undo, so that the key still counts as used by the table.
  bool undo() {
    if (!model_->canUndo()) return true;
    step([](SheetModel& m) { m.undo(); });
    return true;
  }
  bool redo() {
    if (!model_->canRedo()) return true;
    step([](SheetModel& m) { m.redo(); });
    return true;
  }

  base::Task<> pasteFromClipboard() {
    // Keeps the state alive while the clipboard answers, which can take until after the sheet has
    // closed.
    auto held = shared_from_this();
    auto text = co_await context().stage().host().clipboardText();
    // Checked after the wait, because the sheet may have closed or begun saving since the key was
    // pressed.
    if (!mounted() || saving_) co_return;
    std::size_t count = 0;
    step([&](SheetModel& m) { count = m.paste(text); });
    if (count == 0 && !text.empty()) setState([&] { note_ = "Nothing was pasted: those cells can't be edited."; });
  }

  // ---- find and replace, recasing, numbering ----

  void openFind() {
    setState([&] { findOpen_ = true; });
    // The bar is built by the rebuild above. Selecting the old search text lets a new one be typed
    // straight over it.
    afterFrame([](TagSheetState& s) {
      focusWithin(s.findHandle_);
      s.find_->selectAll();
    });
  }

  void replaceAll() {
    const auto find = find_->text();
    if (find.empty()) return;
    int count = 0;
    // Follows the model's own rule, where a selection of one cell means all shown cells, so that
    // the message names the range that was searched.
    const bool inSelection = model_->selection().cells() > 1;
    // Counts occurrences and not cells: replacing "aa" in a cell that holds "aaaa" reports 2
    // matches.
    step([&](SheetModel& m) { count = m.replace(find, with_->text(), matchCase_); });
    setState([&] {
      note_ = count == 0 ? "No matches" + std::string(inSelection ? " in the selection." : ".")
                         : "Replaced " + countText(static_cast<std::size_t>(count), "match", "matches") +
                               (inSelection ? " in the selection." : ".");
    });
  }

  void recase(Casing casing) {
    step([&](SheetModel& m) { m.recase(casing); });
    afterFrame([](TagSheetState& s) { s.focusGrid(); });
  }

  void number() {
    std::size_t count = 0;
    step([&](SheetModel& m) { count = m.numberTracks(); });
    if (count == 0) setState([&] { note_ = "The track numbers are already in order."; });
    afterFrame([](TagSheetState& s) { s.focusGrid(); });
  }

  // ---- columns and the window setting ----

  void toggleColumn(MetadataField field) {
    auto columns = model_->columns();
    auto it = std::find(columns.begin(), columns.end(), field);
    if (it != columns.end()) {
      // The model needs at least one column, so the last one cannot be switched off.
      if (columns.size() == 1) return;
      columns.erase(it);
    } else {
      columns.push_back(field);
    }
    setState([&] {
      // The open cell must be stored before the columns change, since it is remembered by column
      // index. With title, artist and year shown and year (index 2) open, removing title first
      // would leave no column 2 to store into.
      endEditNow();
      model_->setColumns(columns);
    });
    // The default set is stored as no choice at all, so a user who goes back to it gets whatever
    // the defaults are from then on.
    if (settings_)
      base::spawn(settings_->setTagSheetColumns(
          columns == defaultSheetColumns() ? std::nullopt : std::optional(sheetColumnNames(columns))));
  }

  // Stores the open cell without a rebuild or a change of focus, for callers that do something
  // further with the model at once. Without an open cell it has no effect.
  void endEditNow() {
    if (editing_) model_->setText(editing_->row, fieldAt(editing_->column), editor_->text());
    editing_.reset();
  }

  std::vector<fx::FxMenuEntry> columnMenu(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    std::vector<fx::FxMenuEntry> entries;
    entries.push_back({.header = true, .label = "Columns"});
    for (auto field : sheetFields()) {
      const auto& columns = model_->columns();
      const bool on = std::find(columns.begin(), columns.end(), field) != columns.end();
      // The only column still shown gets an empty action, matching the refusal in `toggleColumn`.
      // The menu stays open so that several columns can be switched in one go.
      entries.push_back({.label = fieldLabel(field),
                         .leading = fx::LibraryLed{.color = fx.colors.accentSoft, .on = on},
                         .onTap = on && columns.size() == 1 ? view::Action() : later([field](TagSheetState& s) {
                           s.toggleColumn(field);
                         }),
                         .keepOpen = true,
                         .checked = on});
    }
    if (model_->columns() != defaultSheetColumns()) {
      entries.push_back(fx::kMenuDivider);
      entries.push_back({.label = "Default columns", .onTap = later([](TagSheetState& s) { s.resetColumns(); })});
    }
    return entries;
  }

  void resetColumns() {
    setState([&] {
      endEditNow();
      model_->setColumns(defaultSheetColumns());
    });
    if (settings_) base::spawn(settings_->setTagSheetColumns(std::nullopt));
  }

  std::vector<fx::FxMenuEntry> viewMenu(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    const bool windowed = settings_ && settings_->tagSheetWindowed();
    return {{.label = "Open in its own window",
             .leading = fx::LibraryLed{.color = fx.colors.accentSoft, .on = windowed},
             .onTap = settings_ ? later([](TagSheetState& s) {
               // The setting is read when a sheet opens, so this one stays where it is and the
               // note says so.
               base::spawn(s.settings_->setTagSheetWindowed(!s.settings_->tagSheetWindowed()));
               s.setState([&] { s.note_ = "The next sheet opens the new way."; });
             })
                                : view::Action(),
             .checked = windowed}};
  }

  std::vector<fx::FxMenuEntry> caseMenu() {
    std::vector<fx::FxMenuEntry> entries;
    for (auto casing : {Casing::title, Casing::sentence, Casing::upper, Casing::lower})
      entries.push_back(
          {.label = casingName(casing), .onTap = later([casing](TagSheetState& s) { s.recase(casing); })});
    return entries;
  }

  // ---- the cover ----

  /// The albums of the selected rows, by library, in row order.
  std::vector<std::pair<std::string, std::vector<std::string>>> selectedAlbums() const {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    const auto& sel = model_->selection();
    // The second condition matters for a sheet without rows, where the selection still names row
    // 0.
    for (auto r = sel.top(); r <= sel.bottom() && r < model_->rowCount(); ++r) {
      const auto& target = model_->target(r);
      if (!target.track || !(*target.track)->albumId) continue;
      const auto& album = *(*target.track)->albumId;
      // Looked up by linear search to keep the order of first appearance. Rows on albums A/1, B/7,
      // A/1 and A/2 give A with 1 and 2, then B with 7.
      auto at = std::find_if(out.begin(), out.end(), [&](const auto& g) { return g.first == target.libraryId; });
      if (at == out.end()) {
        out.push_back({target.libraryId, {}});
        // Adding to the vector may move its contents, so the iterator is taken afresh.
        at = out.end() - 1;
      }
      if (std::find(at->second.begin(), at->second.end(), album) == at->second.end()) at->second.push_back(album);
    }
    return out;
  }

  std::vector<fx::FxMenuEntry> coverMenu(view::Context& context) {
    std::vector<fx::FxMenuEntry> entries;
    // Rows without a track or an album give a cover nowhere to go, and both choices are then
    // without an action.
    const bool any = !selectedAlbums().empty();
    entries.push_back({.label = "From a file\u2026",
                       .onTap = any ? later([](TagSheetState& s) { base::spawn(s.chooseCover()); }) : view::Action()});
    entries.push_back({.label = "Find online\u2026",
                       .onTap = any ? later([](TagSheetState& s) { base::spawn(s.findCover()); }) : view::Action()});
    // Dropping the picture is enough: the list of albums kept beside it is read only while a cover
    // is staged.
    if (cover_) {
      entries.push_back(fx::kMenuDivider);
      entries.push_back({.label = "Keep the albums\u2019 covers",
                         .onTap = later([](TagSheetState& s) { s.setState([&] { s.cover_.reset(); }); })});
    }
    return entries;
  }

  base::Task<> chooseCover() {
    auto held = shared_from_this();
    auto chosen = co_await context().stage().host().chooseFiles(
        view::FileChoice{.title = "Choose a cover",
                         .patterns = {"*.jpg", "*.jpeg", "*.png", "*.webp", "*.JPG", "*.JPEG", "*.PNG", "*.WEBP"},
                         .filterName = "Images"});
    if (chosen.empty() || !mounted()) co_return;
    co_await stageCover(chosen.front());
  }

  /// Reads the picture off the UI thread; one that does not decode stages nothing.
  base::Task<> stageCover(std::string path) {
    auto held = shared_from_this();
    // Taken before the load, so the cover goes to the albums that were selected when it was
    // chosen, even if the selection moves meanwhile.
    const auto albums = selectedAlbums();
    auto loaded = co_await loadPicture(std::move(path));
    if (!mounted()) co_return;
    setState([&] {
      error_ = loaded.problem;
      note_.clear();
      // A picture that could not be read leaves a cover staged earlier in place.
      if (loaded.picture) {
        cover_ = std::move(loaded.picture);
        coverAlbums_ = albums;
      }
    });
  }

  /// The artwork picker for the first selected row's album; its picture goes to every selected row's album.
  base::Task<> findCover() {
    auto held = shared_from_this();
    const auto albums = selectedAlbums();
    if (albums.empty()) co_return;
    const auto& first = model_->target(model_->selection().top());
    // The albums may come from a lower row of the selection while the first row has no track to
    // search by; the picker then does not open.
    if (!first.track) co_return;
    // The album artist is the better search term on compilations; the track's artist stands in
    // when there is none.
    const std::string artist = (*first.track)->albumArtist.value_or((*first.track)->artistName);
    auto picked =
        co_await editors::showArtworkPicker(context(), artist, kz::ItemKind::album, (*first.track)->albumTitle);
    if (!picked || !mounted()) co_return;
    setState([&] {
      error_.clear();
      cover_ = StagedPicture{.bytes = std::move(picked->bytes), .detail = "Found online"};
      coverAlbums_ = albums;
    });
  }

  // Two albums in one library and one in another count as 3.
  std::size_t coverAlbumCount() const {
    std::size_t n = 0;
    for (const auto& [library, ids] : coverAlbums_) n += ids.size();
    return n;
  }

  // ---- saving and closing ----

  bool unsaved() const { return model_->changedCount() > 0 || cover_.has_value(); }

  base::Task<> requestClose() {
    auto held = shared_from_this();
    // `closing_` stops a second request, such as another press of the window's close button, from
    // stacking a second question on the first.
    if (saving_ || closing_) co_return;
    // Comes before the check, so that text still in the open cell counts as a change and is asked
    // about.
    endEditNow();
    if (unsaved()) {
      closing_ = true;
      const auto n = model_->changedCount();
      // Three changed cells read "3 cells are changed … loses them."; a cover alone reads "A cover
      // is staged … loses it.". One cell together with a cover names just the cell but ends in
      // "them", because the cover is added to the count for that word.
      const std::string text =
          (n > 0 ? countText(n, "cell is", "cells are") + " changed" : std::string("A cover is staged")) +
          " and not saved. Closing the sheet loses " + (n + (cover_ ? 1 : 0) == 1 ? "it." : "them.");
      const bool discard = co_await fx::answeredYes(fx::showFxDialog<bool>(context(), [text](view::Context& c) -> View {
        return fx::FxAlertDialog{
            .title = "Close without saving?",
            .text = text,
            .actions = {fx::FxPill{.label = "Keep editing", .onTap = [&c] { view::navigatorOf(c, true).pop(false); }},
                        fx::FxPill{.label = "Close without saving",
                                   .onTap = [&c] { view::navigatorOf(c, true).pop(true); },
                                   .primary = true}}};
      }));
      closing_ = false;
      if (!mounted()) co_return;
      if (!discard) {
        // `endEditNow` changed the state outside `setState`, so an empty one is needed to draw the
        // closed cell again.
        setState([] {});
        afterFrame([](TagSheetState& s) { s.focusGrid(); });
        co_return;
      }
    }
    finish(std::nullopt);
  }

  void finish(std::optional<kz::MetadataChanges> result) {
    // Lets the opener be answered once only, whichever of saving and closing gets there first.
    if (finished_) return;
    finished_ = true;
    if (view().onClose) view().onClose(std::move(result));
  }

  // Sends the changes group by group and keeps going after a failure, so that one bad group does
  // not hold back the others. The sheet closes only if nothing failed; otherwise it stays open
  // with the unsaved cells still marked.
  base::Task<> save() {
    auto held = shared_from_this();
    if (saving_ || !library_) co_return;
    // Text in the open cell is part of what gets saved.
    endEditNow();
    std::vector<SheetSaveGroup> groups;
    try {
      // Throws at the first cell whose text cannot be saved. Nothing has been sent at that point,
      // so it is enough to show the message.
      groups = model_->saveGroups();
    } catch (...) {
      setState([&] { error_ = base::describe(std::current_exception()); });
      co_return;
    }
    if (groups.empty() && !cover_) co_return;
    // The cover counts as one step however many albums it goes to: two groups and a cover show as
    // "Saving 1 of 3…" and so on.
    const std::size_t steps = groups.size() + (cover_ ? 1 : 0);
    setState([&] {
      saving_ = true;
      error_.clear();
      note_.clear();
      progress_ = {0, steps};
    });
    // The ids of tracks that really changed at the source, including those from a group that
    // failed halfway.
    std::set<std::string> touched;
    kz::MetadataChanges saved;
    std::string failure;
    std::size_t done = 0;
    for (const auto& group : groups) {
      setState([&] { progress_ = {++done, steps}; });
      // The exception is carried out of the handler because C++ does not allow `co_await` inside
      // one, and the failure path below has to wait for a fresh read.
      std::exception_ptr failed;
      try {
        co_await library_->updateMetadata(group.edit);
      } catch (...) {
        failed = std::current_exception();
      }
      if (!mounted()) co_return;
      if (!failed) {
        for (auto row : group.rows) model_->landed(row, std::nullopt);
        touched.insert(group.edit.ids.begin(), group.edit.ids.end());
        // The first group to set a field decides the value reported to the opener: if one group
        // sets the year to 1999 and a later one to 2001, 1999 is kept.
        for (const auto& [field, value] : group.edit.changes)
          if (!saved.contains(field)) saved.insert_or_assign(field, value);
        continue;
      }
      // The first failure is the one shown; later ones do not overwrite it.
      if (failure.empty()) failure = base::describe(failed);
      // Part of the group may have landed: what the source holds now decides which cells stay marked.
      kz::TrackList fresh;
      // If this read fails too, the list stays empty, no row is matched below and the whole group
      // stays marked as changed.
      try {
        fresh = co_await library_->tracksById(group.edit.ids);
      } catch (...) {
      }
      if (!mounted()) co_return;
      for (auto row : group.rows) {
        const auto& id = model_->target(row).id;
        auto it = std::find_if(fresh.begin(), fresh.end(), [&](const kz::Track& t) { return t->id == id; });
        if (it == fresh.end()) continue;
        // The count covers the whole sheet, but only this row is updated in between, so a drop
        // means that at least one of its cells landed.
        const auto before = model_->changedCount();
        auto target = EditTarget::of(*it);
        target.libraryId = model_->target(row).libraryId;
        model_->landed(row, target);
        if (model_->changedCount() < before) touched.insert(id);
      }
    }
    // The cover waits until all texts are saved. After a failure it stays staged and goes out with
    // the next successful attempt.
    if (cover_ && failure.empty()) {
      setState([&] { progress_ = {++done, steps}; });
      try {
        // One request per library. If one fails, the remaining libraries are skipped and the cover
        // stays staged, so the next save sends it to all of them again.
        for (const auto& [libraryId, ids] : coverAlbums_)
          co_await library_->updateArtwork(
              kz::ArtworkEdit{.kind = kz::ItemKind::album, .ids = ids, .libraryId = libraryId, .image = cover_->bytes});
        if (mounted()) cover_.reset();
        // Reports all rows of the sheet and not just those on the covered albums.
        for (std::size_t r = 0; r < model_->rowCount(); ++r) touched.insert(model_->target(r).id);
      } catch (...) {
        failure = base::describe(std::current_exception());
      }
    }
    // What was written stays written: the lists follow it even when a later group failed.
    if (app_ && !touched.empty()) app_->tracksEdited(touched);
    // Placed after the lists have been told, because they have to learn of the written changes
    // even if the sheet has gone by now.
    if (!mounted()) co_return;
    setState([&] {
      saving_ = false;
      progress_.reset();
      if (!failure.empty()) error_ = "Save failed: " + failure;
    });
    if (failure.empty()) finish(std::move(saved));
  }

  // ---- drawing ----

  View header(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    const auto count = model_->rowCount();
    std::string sub = countText(count, "track", "tracks");
    // A title that is the count already ("12 tracks", from a selection) is not said twice.
    if (!view().title.empty() && view().title != sub) sub = view().title + " \u00B7 " + sub;
    const bool idle = !saving_;
    auto pill = [&](std::string label, view::Action tap, std::string readAs = "") -> View {
      return fx::FxPill{.label = std::move(label),
                        .readAs = std::move(readAs),
                        .onTap = idle ? tap : view::Action(),
                        .compact = true};
    };
    auto menuPill = [&](std::string label,
                        std::function<std::vector<fx::FxMenuEntry>(TagSheetState&, view::Context&)> entries) -> View {
      // Made anew on each build and shared with the tap action, which uses it to find the pill on
      // screen. The entries are built at the tap, so they show the columns, selection and cover of
      // that moment.
      auto handle = std::make_shared<view::Handle<>>();
      return View(fx::FxPill{.label = label,
                             .onTap = idle ? view::Action([weak = weakSelf(), handle, entries] {
                               auto held = weak.lock();
                               auto* at = handle->element();
                               if (!held || !held->mounted() || !at) return;
                               base::spawn(fx::showFxMenuBelow(*at, entries(*held, *at)));
                             })
                                           : view::Action(),
                             .dropdown = true,
                             .compact = true})
          .withHandle(*handle);
    };
    std::vector<View> tools{
        pill("Undo", model_->canUndo() ? later([](TagSheetState& s) { s.undo(); }) : view::Action()),
        pill("Redo", model_->canRedo() ? later([](TagSheetState& s) { s.redo(); }) : view::Action()),
        view::Gap{8},
        pill("Find and replace", later([](TagSheetState& s) { s.openFind(); })),
        menuPill("Case", [](TagSheetState& s, view::Context&) { return s.caseMenu(); }),
        pill("Number tracks", count > 0 ? later([](TagSheetState& s) { s.number(); }) : view::Action(),
             "Number the tracks of each disc in row order"),
        menuPill("Cover", [](TagSheetState& s, view::Context& c) { return s.coverMenu(c); }),
        view::Gap{8},
        menuPill("Columns", [](TagSheetState& s, view::Context& c) { return s.columnMenu(c); }),
        menuPill("View", [](TagSheetState& s, view::Context& c) { return s.viewMenu(c); }),
    };
    View titles = view::Column{.children = {view::Semantics{.role = view::Role::heading,
                                                            .label = "Edit tracks",
                                                            .child = view::Text{"Edit tracks", fx.heading}},
                                            view::Gap{2}, view::Text{sub, fx.small, {.maxLines = 1, .ellipsis = true}}},
                               .cross = view::CrossAxis::start,
                               .shrink = true};
    std::vector<View> top{view::Expanded{.child = std::move(titles)}};
    // A sheet in a window of its own is closed from the window's frame, which has the close button already.
    if (!view().closer)
      top.push_back(fx::FxIconButton{
          .icon = fx::crossIcon(),
          .onTap = idle ? later([](TagSheetState& s) { base::spawn(s.requestClose()); }) : view::Action(),
          .tooltip = "Close"});
    return view::Box{
        .padding = {24, 20, 24, 12},
        .child = view::Column{.children = {view::Row{.children = std::move(top)}, view::Gap{14},
                                           view::Wrap{.children = std::move(tools), .spacing = 6, .runSpacing = 6}},
                              .cross = view::CrossAxis::stretch,
                              .shrink = true}};
  }

  View findBar(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    // The same test as in `replaceAll`, so that the button names the range it will act on.
    const bool inSelection = model_->selection().cells() > 1;
    return view::Box{
        .padding = {24, 0, 24, 12},
        .child = view::Row{
            .children =
                {view::Box{.width = 220,
                           .child = View(fx::FxTextField{.controller = find_,
                                                         .label = "Find",
                                                         .onSubmit = [this](const std::string&) { replaceAll(); }})
                                        .withHandle(findHandle_)},
                 view::Box{.width = 220,
                           .child = fx::FxTextField{.controller = with_,
                                                    .label = "Replace with",
                                                    .onSubmit = [this](const std::string&) { replaceAll(); }}},
                 view::Semantics{
                     .role = view::Role::checkBox,
                     .label = "Match case",
                     .checked = matchCase_,
                     .onPress = later([](TagSheetState& s) { s.setState([&] { s.matchCase_ = !s.matchCase_; }); }),
                     .child = view::Tap{.onTap = later([](TagSheetState& s) {
                                          s.setState([&] { s.matchCase_ = !s.matchCase_; });
                                        }),
                                        .child = view::Row{.children = {fx::FxCheckBox{.checked = matchCase_},
                                                                        view::Gap{6}, view::Text{"Match case", fx.row}},
                                                           .cross = view::CrossAxis::center}}},
                 fx::FxPill{.label = inSelection ? "Replace in selection" : "Replace all",
                            .onTap = saving_ ? view::Action() : later([](TagSheetState& s) { s.replaceAll(); }),
                            .primary = true,
                            .compact = true},
                 fx::FxIconButton{.icon = fx::crossIcon(),
                                  .onTap = later([](TagSheetState& s) {
                                    s.setState([&] { s.findOpen_ = false; });
                                    s.afterFrame([](TagSheetState& t) { t.focusGrid(); });
                                  }),
                                  .tooltip = "Close find and replace"}},
            .gap = 10,
            .cross = view::CrossAxis::center}};
  }

  View columnHeaders(view::Context& context, const std::vector<double>& widths) {
    const auto& fx = theme::fxOf(context);
    // An empty box as wide as the row numbers, so that the headings stand over their columns.
    std::vector<View> cells{view::Box{.width = kRowNumberWidth}};
    for (std::size_t c = 0; c < widths.size(); ++c) {
      const auto label = fieldLabel(fieldAt(c));
      cells.push_back(view::Semantics{
          .role = view::Role::columnHeader,
          .label = label,
          .child = view::Box{.width = widths[c],
                             .height = kSheetRowHeight,
                             .padding = view::Insets::horizontal(kCellPadding),
                             .align = view::Alignment::centerLeft(),
                             .child = view::Text{fx::upperCase(label), fx.label, {.maxLines = 1, .ellipsis = true}}}});
    }
    return lined(view::Row{.children = std::move(cells)}, fx.colors.hairline);
  }

  /// What assistive technology reads for a cell: "Year, row 3, 1999, changed".
  std::string heardOf(SheetSpot spot) const {
    const auto field = fieldAt(spot.column);
    const auto& text = model_->text(spot.row, field);
    std::string heard =
        fieldLabel(field) + ", row " + std::to_string(spot.row + 1) + ", " + (text.empty() ? "empty" : text);
    // The remarks follow the text in a fixed order: changed, then the problem, then read-only.
    if (model_->changed(spot.row, field)) heard += ", changed";
    if (auto problem = model_->problem(spot.row, field)) heard += ", " + *problem;
    if (!model_->editable(spot.row, field)) heard += ", read-only";
    return heard;
  }

  View cell(view::Context& context, std::size_t row, std::size_t column, double width) {
    const auto& fx = theme::fxOf(context);
    const auto field = fieldAt(column);
    const SheetSpot spot{row, column};
    const auto& selection = model_->selection();
    const bool selected = selection.contains(spot);
    const bool focus = selection.focus == spot;
    const bool editable = model_->editable(row, field);
    const bool changed = model_->changed(row, field);
    const auto problem = model_->problem(row, field);
    const auto& text = model_->text(row, field);
    // The open cell is drawn as a text field of the same width and height, so the rest of the row
    // does not shift. A tap outside keeps the text, as Enter does; only Escape drops it.
    if (editing_ == spot) {
      return view::Box{.width = width,
                       .height = kSheetRowHeight,
                       .padding = view::Insets::horizontal(kCellPadding - 2),
                       .align = view::Alignment::centerLeft(),
                       .fill = fx.colors.raised,
                       .border = {1.5, fx.colors.accentSoft},
                       .child = View(view::TextField{.controller = editor_,
                                                     .style = fx.row,
                                                     .label = fieldLabel(field) + ", row " + std::to_string(row + 1),
                                                     .onKey = [this](const view::KeyEvent& e) { return editorKey(e); },
                                                     .onTapOutside = later([](TagSheetState& s) { s.endEdit(true); })})
                                    .withHandle(editorHandle_)};
    }
    // The order decides the colour: a problem's red replaces the faint tone of a read-only cell.
    auto style = fx.row;
    if (!editable) style = style.withColor(fx.colors.faint);
    if (problem) style = style.withColor(fx.colors.danger);
    std::vector<View> layers{view::Box{.padding = view::Insets::horizontal(kCellPadding),
                                       .align = view::Alignment::centerLeft(),
                                       .child = view::Text{text, style, {.maxLines = 1, .ellipsis = true}}}};
    if (changed)
      layers.push_back(view::Positioned{
          .top = 4,
          .right = 4,
          .width = kChangeMark,
          .height = kChangeMark,
          .child = view::Box{.fill = problem ? fx.colors.danger : fx.colors.lime, .radius = kChangeMark / 2}});
    const std::string heard = heardOf(spot);
    // The content is drawn one unit narrower than the column and the line at its right edge takes
    // the rest, so the cell adds up to exactly `width` and stays in line with its heading.
    return view::Semantics{
        .role = view::Role::text,
        .label = heard,
        .selected = selected,
        .child = view::PointerListener{
            .onEvent =
                [this, spot](const view::PointerEvent& e, view::Point) {
                  // Presses and releases of other buttons are ignored, but moves are let through
                  // whatever button they name, since dragging depends on them.
                  if (e.button != view::Button::primary && e.kind != view::PointerKind::move) return;
                  if (e.kind == view::PointerKind::down) {
                    if (editing_ && *editing_ != spot) endEdit(true);
                    // Set only by a press on a cell, so that a pointer pressed elsewhere and then
                    // moved over the table selects nothing.
                    dragging_ = true;
                    step([&](SheetModel& m) { m.select(spot, e.modifiers.shift); });
                    afterFrame([](TagSheetState& s) { s.focusGrid(); });
                  } else if (e.kind == view::PointerKind::move && e.pressed && dragging_ &&
                             model_->selection().focus != spot) {
                    // Reached only when the pointer has entered another cell, so moving about
                    // within one cell does not rebuild the sheet.
                    step([&](SheetModel& m) { m.select(spot, true); });
                  } else if (e.kind == view::PointerKind::up) {
                    dragging_ = false;
                  }
                },
            .child = view::Gestures{
                .onDoubleTap = later([spot](TagSheetState& s) {
                  s.model_->select(spot);
                  s.beginEdit();
                }),
                .child = view::Row{
                    .children = {
                        view::Box{.width = width - 1,
                                  .height = kSheetRowHeight,
                                  .fill = selected ? kSelectedFill : view::Color::transparent,
                                  .border = focus ? view::Border{1.5, fx.colors.accentSoft} : view::Border{},
                                  .child = view::Stack{.children = std::move(layers), .fit = view::StackFit::expand}},
                        view::Box{.width = 1, .height = kSheetRowHeight, .fill = fx.colors.hairline}}}}}};
  }

  View sheetRow(view::Context& context, std::size_t row, const std::vector<double>& widths) {
    const auto& fx = theme::fxOf(context);
    std::vector<View> cells{
        view::Box{.width = kRowNumberWidth,
                  .height = kSheetRowHeight,
                  .padding = view::Insets::horizontal(kCellPadding),
                  .align = view::Alignment::centerRight(),
                  .child = view::Text{std::to_string(row + 1), fx.mono.withColor(fx.colors.faint)}}};
    for (std::size_t c = 0; c < widths.size(); ++c) cells.push_back(cell(context, row, c, widths[c]));
    return lined(view::Row{.children = std::move(cells)}, fx.colors.hairline);
  }

  View grid(view::Context& context) {
    if (model_->rowCount() == 0)
      return view::Box{.align = view::Alignment::center(),
                       .child = view::Text{"No tracks to edit.", theme::fxOf(context).small}};
    return view::LayoutBuilder{
        .builder = [this](view::Context& c, const view::Constraints& constraints) -> View {
          // Without a bounded width there is nothing to divide, so a fixed one is assumed.
          const double available = std::isfinite(constraints.maxWidth) ? constraints.maxWidth - kRowNumberWidth : 900;
          const auto widths = sheetColumnWidths(model_->columns(), available);
          // Kept for `revealFocus`, which runs outside the layout and has to know where the
          // columns were placed.
          widths_ = widths;
          const double total = kRowNumberWidth + std::accumulate(widths.begin(), widths.end(), 0.0);
          // The headings stand outside the vertical scroller and so stay in place while the rows
          // move. Rows are built on demand at a fixed height, which is why `revealFocus` can work
          // out a row's position by multiplying.
          View table = view::Column{
          .children = {columnHeaders(c, widths),
                       view::Expanded{.child = view::Scroll{.segments = {view::Items{
                                                                .count = model_->rowCount(),
                                                                .extent = kSheetRowHeight,
                                                                .builder = [this, widths](view::Context& rc, std::size_t r) {
                                                                  return sheetRow(rc, r, widths);
                                                                }}},
                                                            .controller = rows_}}},
          .cross = view::CrossAxis::stretch};
          // The first thing in the table that can take the focus, and so what `focusGrid` looks
          // for through the handle set just below.
          table = view::Focusable{.onKey = [this](const view::KeyEvent& e) { return gridKey(e); },
                                  .builder = [table](view::Context&, bool, bool) { return table; }};
          table = View(view::Semantics{.role = view::Role::list,
                                       .label = "Tracks, " + countText(model_->rowCount(), "row", "rows"),
                                       .value = heardOf(model_->selection().focus),
                                       .child = table})
                      .withHandle(grid_);
          // The half unit absorbs rounding in the shared widths, which could otherwise bring up a
          // scroller for a table that fits. With column widths of 240, 180 and 72, where the last
          // is a number column, and 344 available, the total stays at 396 and the table scrolls
          // across. Headings and rows move sideways together.
          if (total <= constraints.maxWidth + 0.5) return table;
          return view::Scroll{.segments = {view::Piece{.child = view::Box{.width = total, .child = table}}},
                              .controller = across_,
                              .horizontal = true};
        }};
  }

  View footer(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    std::string status;
    view::Color color = fx.colors.muted;
    // One line serves all messages, and the first that applies wins: an error, then the progress
    // of a save, then the last note, then the counts.
    if (!error_.empty()) {
      status = error_;
      color = fx.colors.danger;
    } else if (progress_) {
      status = "Saving " + std::to_string(progress_->first) + " of " + std::to_string(progress_->second) + "\u2026";
    } else if (!note_.empty()) {
      status = note_;
    } else {
      const auto n = model_->changedCount();
      if (n > 0) status = countText(n, "changed cell", "changed cells");
      if (readOnlyRows_ > 0)
        status += (status.empty() ? "" : " \u00B7 ") +
                  (readOnlyRows_ == 1 ? std::string("1 file is of a format that can\u2019t hold tags written here, so "
                                                    "its row is read-only")
                                      : std::to_string(readOnlyRows_) +
                                            " files are of a format that can\u2019t hold tags written here, so their "
                                            "rows are read-only");
      if (cover_)
        status += (status.empty() ? "" : " \u00B7 ") + std::string("A new cover for ") +
                  countText(coverAlbumCount(), "album", "albums");
    }
    // Text still in the open cell does not count here; it becomes a change when the cell is ended.
    const bool canSave = !saving_ && (model_->changedCount() > 0 || cover_);
    return lined(
        view::Box{
            .padding = {24, 12, 24, 18},
            .child =
                view::Row{.children = {view::Expanded{.child = view::Semantics{.role = view::Role::text,
                                                                               .label = status,
                                                                               .child = view::Text{status,
                                                                                                   fx.row.withSize(12.5).withColor(
                                                                                                       color),
                                                                                                   {.maxLines = 2,
                                                                                                    .ellipsis =
                                                                                                        true}}}},
                                       fx::FxPill{.label = "Cancel",
                                                  .onTap = saving_ ? view::Action() : later([](TagSheetState& s) {
                                                    base::spawn(s.requestClose());
                                                  })},
                                       fx::FxPill{.label = saving_ ? "Saving\u2026" : "Save",
                                                  .onTap = canSave
                                                               ? later([](TagSheetState& s) { base::spawn(s.save()); })
                                                               : view::Action(),
                                                  .primary = true}},
                          .gap = 8,
                          .cross = view::CrossAxis::center}},
        fx.colors.hairline, true);
  }

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    std::vector<View> parts{header(context)};
    if (findOpen_) parts.push_back(findBar(context));
    parts.push_back(view::Box{.height = 1, .fill = fx.colors.hairline});
    parts.push_back(view::Expanded{.child = grid(context)});
    parts.push_back(footer(context));
    // Wraps the whole sheet, so that its shortcuts work from the table, the find bar and the
    // buttons alike, for keys those have not used themselves.
    return view::KeyHandler{
        .onKey = [this](const view::KeyEvent& e) { return sheetKey(e); },
        .child = view::Semantics{.role = view::Role::group,
                                 .label = "Edit tracks",
                                 .child = view::Box{.fill = fx.colors.panel,
                                                    .child = view::Column{.children = std::move(parts),
                                                                          .cross = view::CrossAxis::stretch}}}};
  }

  std::shared_ptr<app::AppState> app_;
  std::shared_ptr<core::CombinedBackend> library_;
  std::shared_ptr<state::AppSettings> settings_;
  // Made in `init` and kept for the life of the state, so the other methods use it without a
  // check.
  std::unique_ptr<SheetModel> model_;
  /// Rows made read-only because their files take no tags.
  std::size_t readOnlyRows_ = 0;
  std::shared_ptr<view::TextController> editor_;
  std::shared_ptr<view::TextController> find_;
  std::shared_ptr<view::TextController> with_;
  std::shared_ptr<view::ScrollController> rows_;
  std::shared_ptr<view::ScrollController> across_;
  /// The column widths of the last layout.
  std::vector<double> widths_;
  // The handles are how code outside the build reaches the built views; each yields null while its
  // view is not on screen.
  view::Handle<> grid_;
  view::Handle<> editorHandle_;
  view::Handle<> findHandle_;
  // Names a visible column and not a field, so it has to be ended before the columns change.
  std::optional<SheetSpot> editing_;
  // What the open cell held before the edit, for Escape.
  std::string editBefore_;
  bool dragging_ = false;
  bool findOpen_ = false;
  bool matchCase_ = false;
  // Set while groups are being sent; opening a cell, pasting, closing and a second save are
  // refused until it clears.
  bool saving_ = false;
  bool closing_ = false;
  bool finished_ = false;
  // The current step and the number of steps, set only during a save.
  std::optional<std::pair<std::size_t, std::size_t>> progress_;
  // Stays through edits, unlike the note, until the next save or choice of a cover replaces it.
  std::string error_;
  std::string note_;
  std::optional<StagedPicture> cover_;
  // The albums by library that were selected when the cover was chosen; meaningful only while
  // `cover_` is set.
  std::vector<std::pair<std::string, std::vector<std::string>>> coverAlbums_;
};

}  // namespace

std::shared_ptr<view::StateBase> TagSheet::createState() const { return std::make_shared<TagSheetState>(); }

}  // namespace ui::tag_sheet
