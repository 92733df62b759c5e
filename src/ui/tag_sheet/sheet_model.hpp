// What the tag sheet edits, apart from its drawing: a row per track and a cell per field, each with the text it
// opened with and the text it holds now; the visible columns; a rectangular selection; the operations on the
// selection (typing, clearing, paste, find and replace, recasing, numbering), each one step of undo and redo; and
// the changes to save, one group per library and change set. UI thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kz_core/metadata_edit.hpp"
#include "ui/tag_sheet/edit_target.hpp"
#include "ui/tag_sheet/sheet_text.hpp"

namespace ui::tag_sheet {

/// Every track field the sheet can show, in the order the column menu lists them.
const std::vector<kz::MetadataField>& sheetFields();
/// The columns without a choice of the user's: title, artist, album, album artist, track, disc, year, genres.
const std::vector<kz::MetadataField>& defaultSheetColumns();
/// The columns of a stored list of field names; unknown and repeated names are dropped, and a list that leaves
/// nothing gives the default columns.
std::vector<kz::MetadataField> sheetColumnsOf(const std::optional<std::vector<std::string>>& stored);
/// The stored form of the columns.
std::vector<std::string> sheetColumnNames(const std::vector<kz::MetadataField>& columns);

/// A cell by row and visible column.
struct SheetSpot {
  std::size_t row = 0;
  std::size_t column = 0;
  friend bool operator==(const SheetSpot&, const SheetSpot&) = default;
};

/// The selected rectangle, from the anchor (where it began) to the focus (where it ends), both inclusive.
struct SheetSelection {
  SheetSpot anchor;
  SheetSpot focus;
  std::size_t top() const { return std::min(anchor.row, focus.row); }
  std::size_t bottom() const { return std::max(anchor.row, focus.row); }
  std::size_t left() const { return std::min(anchor.column, focus.column); }
  std::size_t right() const { return std::max(anchor.column, focus.column); }
  std::size_t cells() const { return (bottom() - top() + 1) * (right() - left() + 1); }
  bool contains(SheetSpot spot) const {
    return spot.row >= top() && spot.row <= bottom() && spot.column >= left() && spot.column <= right();
  }
};

/// One library's share of a save: the rows whose changes are these, and the edit to send for them.
struct SheetSaveGroup {
  std::vector<std::size_t> rows;
  kz::MetadataEdit edit;
};

class SheetModel {
 public:
  /// `editable[i]` are the fields the source of `rows[i]` can edit; every other cell is read-only.
  SheetModel(std::vector<EditTarget> rows, std::vector<std::set<kz::MetadataField>> editable,
             std::vector<kz::MetadataField> columns);

  std::size_t rowCount() const { return rows_.size(); }
  const EditTarget& target(std::size_t row) const { return rows_[row].target; }
  const std::vector<kz::MetadataField>& columns() const { return columns_; }
  /// Shows these columns (at least one); the selection stays within them.
  void setColumns(std::vector<kz::MetadataField> columns);

  const std::string& text(std::size_t row, kz::MetadataField field) const;
  const std::string& original(std::size_t row, kz::MetadataField field) const;
  bool editable(std::size_t row, kz::MetadataField field) const;
  /// No cell of the row can be edited any more (its file takes no tags): its texts go back to what they opened
  /// with, and undo and redo forget them.
  void makeReadOnly(std::size_t row);
  /// The text differs from what the cell opened with (list entries compared one by one, other texts trimmed).
  bool changed(std::size_t row, kz::MetadataField field) const;
  /// Why the text cannot be saved (no number in a number field); none when it can.
  std::optional<std::string> problem(std::size_t row, kz::MetadataField field) const;
  /// How many cells are changed, in every field.
  std::size_t changedCount() const;

  const SheetSelection& selection() const { return selection_; }
  /// Selects one cell (a click, an arrow key), or extends the selection to it from the anchor (with Shift).
  void select(SheetSpot spot, bool extend = false);
  void selectAll();
  /// The selection moved by whole cells, kept within the sheet.
  void move(int rows, int columns, bool extend);

  // Each of these is one step of undo; each answers how many cells it changed (0 leaves no step).
  std::size_t setText(std::size_t row, kz::MetadataField field, std::string text);
  /// Empties the selected cells that can be edited.
  std::size_t clearSelection();
  /// Tab-separated text at the selection's top left: cut at the last row and, along each row, at the first cell
  /// that cannot be edited. One value over a larger selection fills all of it. The pasted cells become the selection.
  std::size_t paste(std::string_view text);
  /// Replaces in the selected cells, or in every shown cell when the selection is one cell; answers how many
  /// occurrences were replaced.
  int replace(std::string_view find, std::string_view with, bool matchCase);
  /// Recases the selected text cells (numbers stay as they are).
  std::size_t recase(Casing casing);
  /// Numbers the selected rows' tracks in row order, from 1 on each disc of each album; all rows when one row is
  /// selected.
  std::size_t numberTracks();

  /// The selected cells as tab-separated text, a line per row.
  std::string copySelection() const;

  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  void undo();
  void redo();

  /// The changes to save: one group per library and change set, in the order rows first show them; fails with a
  /// plain sentence naming the first cell whose text cannot be saved.
  std::vector<SheetSaveGroup> saveGroups() const;
  /// After a save: each changed cell of `row` whose text is now the source's (as `fresh` reads it) stops being
  /// changed; the rest stay marked. Without `fresh`, every changed cell of the row landed.
  void landed(std::size_t row, const std::optional<EditTarget>& fresh);

 private:
  struct Cell {
    std::string original;
    std::string text;
  };
  struct Row {
    EditTarget target;
    std::set<kz::MetadataField> editable;
    std::vector<Cell> cells;  // in the order of `sheetFields`
  };
  struct Change {
    std::size_t row;
    kz::MetadataField field;
    std::string before;
    std::string after;
  };
  using Step = std::vector<Change>;

  Cell& cell(std::size_t row, kz::MetadataField field);
  const Cell& cell(std::size_t row, kz::MetadataField field) const;
  /// Sets the texts of a step and records it; changes that change nothing are left out.
  std::size_t apply(Step step);
  void clampSelection();
  std::vector<SheetSpot> selectedSpots() const;

  std::vector<Row> rows_;
  std::vector<kz::MetadataField> columns_;
  SheetSelection selection_;
  std::vector<Step> undo_;
  std::vector<Step> redo_;
};

}  // namespace ui::tag_sheet
