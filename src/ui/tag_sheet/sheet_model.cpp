/*
 * Holds the tag sheet as rows of cells, each with its original and its current text, and derives
 * from the difference what has to be saved. Edits are collected into a step and pass through
 * apply, which writes the cells and records the step for undo. The selection addresses shown
 * columns, while the cells cover every sheet field, so hiding a column keeps its edits. After a
 * save, saveGroups' row numbers lead back to landed, which moves the originals forward.
 */
#include "ui/tag_sheet/sheet_model.hpp"

#include <algorithm>
#include <map>

#include "base/error.hpp"
#include "base/text.hpp"
#include "kz_core/enum_names.hpp"
#include "ui/info/inspector.hpp"

namespace ui::tag_sheet {

using kz::MetadataField;

namespace {

// Gives the position of the field's cell within a row. A field outside the sheet gives
// sheetFields().size(): sheetColumnsOf uses that as its test, while cell() indexes with it
// directly and so needs a field of the sheet.
std::size_t indexOf(MetadataField field) {
  const auto& fields = sheetFields();
  return static_cast<std::size_t>(std::find(fields.begin(), fields.end(), field) - fields.begin());
}

/// Two texts of a field say the same: list entries one by one, other texts trimmed.
bool sameValue(MetadataField field, const std::string& a, const std::string& b) {
  if (isListField(field)) return info::listEntries(a) == info::listEntries(b);
  // Numbers are compared as text as well, so "07" against "7" counts as a change.
  return base::text::trim(a) == base::text::trim(b);
}

}  // namespace

// The order here is the order of the cells in each row, which indexOf, the constructor and landed
// share. The list is built once and does not change while the program runs.
const std::vector<MetadataField>& sheetFields() {
  using F = MetadataField;
  static const std::vector<F> fields{
      F::title,      F::sortTitle, F::artist,       F::album,        F::albumArtist, F::year,       F::trackNumber,
      F::discNumber, F::genres,    F::composer,     F::narrator,     F::series,      F::seriesPart, F::conductor,
      F::lyricist,   F::grouping,  F::discSubtitle, F::originalYear, F::moods,       F::comment,    F::bpm};
  return fields;
}

const std::vector<MetadataField>& defaultSheetColumns() {
  using F = MetadataField;
  static const std::vector<F> columns{F::title,       F::artist,     F::album, F::albumArtist,
                                      F::trackNumber, F::discNumber, F::year,  F::genres};
  return columns;
}

// Turns stored names back into columns in their stored order. Unknown names, fields outside the
// sheet and repeats are dropped: title, title, rating leaves just title. When nothing is left the
// default columns are used, so the result is never empty.
std::vector<MetadataField> sheetColumnsOf(const std::optional<std::vector<std::string>>& stored) {
  if (!stored) return defaultSheetColumns();
  std::vector<MetadataField> out;
  for (const auto& name : *stored) {
    const auto field = kz::enumNamed<MetadataField>(name);
    if (!field || indexOf(*field) == sheetFields().size()) continue;
    if (std::find(out.begin(), out.end(), *field) == out.end()) out.push_back(*field);
  }
  return out.empty() ? defaultSheetColumns() : out;
}

std::vector<std::string> sheetColumnNames(const std::vector<MetadataField>& columns) {
  std::vector<std::string> out;
  out.reserve(columns.size());
  for (auto field : columns) out.emplace_back(kz::nameOf(field));
  return out;
}

SheetModel::SheetModel(std::vector<EditTarget> rows, std::vector<std::set<MetadataField>> editable,
                       std::vector<MetadataField> columns) {
  rows_.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A row without an entry in `editable` gets an empty set and is therefore read-only.
    Row row{.target = std::move(rows[i]),
            .editable = i < editable.size() ? std::move(editable[i]) : std::set<MetadataField>{}};
    row.cells.reserve(sheetFields().size());
    for (auto field : sheetFields()) {
      auto it = row.target.values.find(field);
      std::string text = it == row.target.values.end() ? "" : textOf(it->second);
      // Both texts start the same, so a new sheet has no changes.
      row.cells.push_back({text, text});
    }
    rows_.push_back(std::move(row));
  }
  // Comes last, because it clamps the selection against the rows filled above.
  setColumns(std::move(columns));
}

void SheetModel::setColumns(std::vector<MetadataField> columns) {
  // The sheet must have at least one column: clampSelection subtracts 1 from the column count,
  // which would wrap around at zero.
  if (columns.empty()) columns = defaultSheetColumns();
  columns_ = std::move(columns);
  clampSelection();
}

SheetModel::Cell& SheetModel::cell(std::size_t row, MetadataField field) { return rows_[row].cells[indexOf(field)]; }
const SheetModel::Cell& SheetModel::cell(std::size_t row, MetadataField field) const {
  return rows_[row].cells[indexOf(field)];
}

const std::string& SheetModel::text(std::size_t row, MetadataField field) const { return cell(row, field).text; }
const std::string& SheetModel::original(std::size_t row, MetadataField field) const {
  return cell(row, field).original;
}
bool SheetModel::editable(std::size_t row, MetadataField field) const { return rows_[row].editable.contains(field); }

// Puts the row back to its original texts and takes its changes out of both histories. undo and
// redo do not ask whether a cell is editable, so a change left there could write to the row again.
// Steps that become empty are removed, or an undo would do nothing visible.
void SheetModel::makeReadOnly(std::size_t row) {
  rows_[row].editable.clear();
  for (auto& c : rows_[row].cells) c.text = c.original;
  for (auto* steps : {&undo_, &redo_}) {
    for (auto& step : *steps) std::erase_if(step, [row](const Change& change) { return change.row == row; });
    std::erase_if(*steps, [](const Step& step) { return step.empty(); });
  }
}

// Compares with the original and not with the history, so typing the old text back makes the cell
// unchanged again.
bool SheetModel::changed(std::size_t row, MetadataField field) const {
  const auto& c = cell(row, field);
  return !sameValue(field, c.original, c.text);
}

std::optional<std::string> SheetModel::problem(std::size_t row, MetadataField field) const {
  // An untouched cell is not reported, even if its text would not parse, because saveGroups does
  // not send it.
  if (!isNumberField(field) || !changed(row, field)) return std::nullopt;
  try {
    (void)valueFromText(field, text(row, field));
  } catch (const base::UserError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// Goes through all sheet fields, so changes in hidden columns count too.
std::size_t SheetModel::changedCount() const {
  std::size_t count = 0;
  for (std::size_t r = 0; r < rows_.size(); ++r)
    for (auto field : sheetFields())
      if (changed(r, field)) ++count;
  return count;
}

// ---- selection ----

void SheetModel::clampSelection() {
  auto clamp = [&](SheetSpot& s) {
    // With no rows the spot stays at row 0, which does not exist then; methods that read the
    // selected cells check for an empty sheet first.
    s.row = rows_.empty() ? 0 : std::min(s.row, rows_.size() - 1);
    s.column = std::min(s.column, columns_.size() - 1);
  };
  clamp(selection_.anchor);
  clamp(selection_.focus);
}

void SheetModel::select(SheetSpot spot, bool extend) {
  // The focus moves in both cases; when extending, the anchor stays and the selection spans the
  // two.
  selection_.focus = spot;
  if (!extend) selection_.anchor = spot;
  clampSelection();
}

void SheetModel::selectAll() {
  selection_.anchor = {0, 0};
  selection_.focus = {rows_.empty() ? 0 : rows_.size() - 1, columns_.size() - 1};
}

void SheetModel::move(int rows, int columns, bool extend) {
  auto step = [](std::size_t at, int by, std::size_t count) {
    // Signed arithmetic, since an unsigned position would wrap below zero. From row 2, a move by
    // -5 gives -3 and ends at 0; from row 8 of 10, a move by 5 gives 13 and ends at 9.
    const auto moved = static_cast<long long>(at) + by;
    return static_cast<std::size_t>(std::clamp<long long>(moved, 0, static_cast<long long>(count) - 1));
  };
  // Without rows the clamp would run from 0 to -1, a range std::clamp does not allow.
  if (rows_.empty()) return;
  select({step(selection_.focus.row, rows, rows_.size()), step(selection_.focus.column, columns, columns_.size())},
         extend);
}

std::vector<SheetSpot> SheetModel::selectedSpots() const {
  std::vector<SheetSpot> out;
  if (rows_.empty()) return out;
  for (auto r = selection_.top(); r <= selection_.bottom(); ++r)
    for (auto c = selection_.left(); c <= selection_.right(); ++c) out.push_back({r, c});
  return out;
}

// ---- steps ----

std::size_t SheetModel::apply(Step step) {
  // Changes that keep the exact text are dropped first, so an edit without effect leaves undo and
  // redo as they were. The result is the number of cells written.
  std::erase_if(step, [](const Change& c) { return c.before == c.after; });
  if (step.empty()) return 0;
  for (const auto& c : step) cell(c.row, c.field).text = c.after;
  // Counted before the step is moved into the history, which leaves it without dependable content.
  const auto count = step.size();
  undo_.push_back(std::move(step));
  // A new edit starts from the current texts, so the undone steps no longer fit and are given up.
  redo_.clear();
  return count;
}

void SheetModel::undo() {
  if (undo_.empty()) return;
  auto step = std::move(undo_.back());
  undo_.pop_back();
  // Runs backwards, so that if a step held two changes of one cell, the earliest text would be the
  // one restored.
  for (auto it = step.rbegin(); it != step.rend(); ++it) cell(it->row, it->field).text = it->before;
  redo_.push_back(std::move(step));
}

void SheetModel::redo() {
  if (redo_.empty()) return;
  auto step = std::move(redo_.back());
  redo_.pop_back();
  for (const auto& c : step) cell(c.row, c.field).text = c.after;
  // Pushed directly and not through apply, which would clear the steps still waiting to be redone.
  undo_.push_back(std::move(step));
}

std::size_t SheetModel::setText(std::size_t row, MetadataField field, std::string text) {
  // A row past the end or a cell that is not editable is ignored with a result of 0, the same
  // answer as for an unchanged text.
  if (row >= rows_.size() || !editable(row, field)) return 0;
  return apply({{row, field, this->text(row, field), std::move(text)}});
}

std::size_t SheetModel::clearSelection() {
  Step step;
  for (auto spot : selectedSpots()) {
    const auto field = columns_[spot.column];
    if (editable(spot.row, field)) step.push_back({spot.row, field, text(spot.row, field), ""});
  }
  // The whole selection is one step, so a single undo brings all of it back.
  return apply(std::move(step));
}

std::size_t SheetModel::paste(std::string_view text) {
  const auto block = parseTabSeparated(text);
  if (block.empty() || rows_.empty()) return 0;
  Step step;
  // One value pasted over several selected cells fills each editable one. Any other block is laid
  // out from the selection's top left corner and cut off at the sheet's edges.
  if (block.size() == 1 && block.front().size() == 1 && selection_.cells() > 1) {
    for (auto spot : selectedSpots()) {
      const auto field = columns_[spot.column];
      if (editable(spot.row, field)) step.push_back({spot.row, field, this->text(spot.row, field), block[0][0]});
    }
    return apply(std::move(step));
  }
  const auto top = selection_.top();
  const auto left = selection_.left();
  std::size_t lastRow = top, lastColumn = left;
  for (std::size_t i = 0; i < block.size() && top + i < rows_.size(); ++i) {
    const auto row = top + i;
    for (std::size_t j = 0; j < block[i].size() && left + j < columns_.size(); ++j) {
      const auto field = columns_[left + j];
      if (!editable(row, field)) break;
      step.push_back({row, field, this->text(row, field), block[i][j]});
      lastRow = std::max(lastRow, row);
      lastColumn = std::max(lastColumn, left + j);
    }
  }
  const auto count = apply(std::move(step));
  // The selection moves to the pasted area only when a text really changed.
  if (count > 0) {
    selection_.anchor = {top, left};
    selection_.focus = {lastRow, lastColumn};
  }
  return count;
}

int SheetModel::replace(std::string_view find, std::string_view with, bool matchCase) {
  std::vector<SheetSpot> spots = selectedSpots();
  // A single selected cell means the whole sheet in its shown columns; a larger selection limits
  // the replacement to itself.
  if (selection_.cells() <= 1) {
    spots.clear();
    for (std::size_t r = 0; r < rows_.size(); ++r)
      for (std::size_t c = 0; c < columns_.size(); ++c) spots.push_back({r, c});
  }
  Step step;
  int count = 0;
  for (auto spot : spots) {
    const auto field = columns_[spot.column];
    if (!editable(spot.row, field)) continue;
    auto replaced = replacedIn(text(spot.row, field), find, with, matchCase);
    if (replaced.count == 0) continue;
    // Counts occurrences, not cells: two hits in one cell add 2, whereas apply would count that
    // cell once.
    count += replaced.count;
    step.push_back({spot.row, field, text(spot.row, field), std::move(replaced.text)});
  }
  apply(std::move(step));
  return count;
}

std::size_t SheetModel::recase(Casing casing) {
  Step step;
  for (auto spot : selectedSpots()) {
    const auto field = columns_[spot.column];
    // Number fields have no letter case to change. Texts that already have the casing are filtered
    // out by apply.
    if (isNumberField(field) || !editable(spot.row, field)) continue;
    step.push_back({spot.row, field, text(spot.row, field), recased(text(spot.row, field), casing)});
  }
  return apply(std::move(step));
}

std::size_t SheetModel::numberTracks() {
  if (rows_.empty()) return 0;
  auto top = selection_.top();
  auto bottom = selection_.bottom();
  // A selection within one row, however many cells wide, numbers the whole sheet.
  if (top == bottom) {
    top = 0;
    bottom = rows_.size() - 1;
  }
  // By album and disc, as the sheet holds them now.
  std::map<std::pair<std::string, std::string>, int> next;
  Step step;
  for (auto row = top; row <= bottom; ++row) {
    if (!editable(row, MetadataField::trackNumber)) continue;
    // A new key starts at 0, so its first track gets 1. Rows with album and disc A/1, A/1, A/2,
    // B/1 are numbered 1, 2, 1, 1. Album names match regardless of case and outer spaces; discs
    // match as text, so "1" and "01" count separately.
    const int number = ++next[{base::text::foldCase(base::text::trim(text(row, MetadataField::album))),
                               base::text::trimmed(text(row, MetadataField::discNumber))}];
    step.push_back({row, MetadataField::trackNumber, text(row, MetadataField::trackNumber), std::to_string(number)});
  }
  return apply(std::move(step));
}

// Copies the current texts, edits included, as the rectangle between anchor and focus, with hidden
// columns left out.
std::string SheetModel::copySelection() const {
  std::vector<std::vector<std::string>> block;
  if (rows_.empty()) return "";
  for (auto r = selection_.top(); r <= selection_.bottom(); ++r) {
    auto& line = block.emplace_back();
    for (auto c = selection_.left(); c <= selection_.right(); ++c) line.push_back(text(r, columns_[c]));
  }
  return tabSeparated(block);
}

// ---- saving ----

std::vector<SheetSaveGroup> SheetModel::saveGroups() const {
  // Rows of one library with identical changes share one edit. If rows 1 and 3 only set the genre
  // to Jazz and row 2 also sets a year, two groups result: rows 1 and 3, then row 2. The first
  // text that does not parse throws, so the caller gets either all groups or none.
  std::vector<SheetSaveGroup> groups;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    kz::MetadataChanges changes;
    for (auto field : sheetFields()) {
      if (!changed(r, field)) continue;
      try {
        // An emptied cell becomes none here and stays in the changes, which is how clearing a
        // field reaches the save.
        changes.insert_or_assign(field, valueFromText(field, text(r, field)));
      } catch (const base::UserError& e) {
        // Rows count from 0 here but from 1 in the message.
        throw base::UserError("Row " + std::to_string(r + 1) + ": " + e.what());
      }
    }
    if (changes.empty()) continue;
    const auto& target = rows_[r].target;
    auto at = std::find_if(groups.begin(), groups.end(), [&](const SheetSaveGroup& g) {
      return g.edit.libraryId == target.libraryId && g.edit.changes == changes;
    });
    if (at == groups.end()) {
      groups.push_back({.edit = {.kind = kz::ItemKind::track, .libraryId = target.libraryId, .changes = changes}});
      // Found anew, because push_back may move the groups and invalidate the iterator.
      at = groups.end() - 1;
    }
    // `rows` and the edit's ids grow together, so entry n of both belongs to the same track.
    at->rows.push_back(r);
    at->edit.ids.push_back(target.id);
    // Collects the genres the group's tracks had before the edit, each one once.
    for (const auto& genre : target.genres)
      if (std::find(at->edit.genresBefore.begin(), at->edit.genresBefore.end(), genre) == at->edit.genresBefore.end())
        at->edit.genresBefore.push_back(genre);
  }
  return groups;
}

// Settles a row after a save. Without a fresh reading every changed text becomes the original;
// with one, only a text the reading confirms does. If "1999" was typed and the reading still says
// 1998, the cell stays changed. The history is kept, so undoing a saved edit shows up as a new
// change.
void SheetModel::landed(std::size_t row, const std::optional<EditTarget>& fresh) {
  auto& r = rows_[row];
  for (std::size_t i = 0; i < sheetFields().size(); ++i) {
    const auto field = sheetFields()[i];
    auto& c = r.cells[i];
    if (sameValue(field, c.original, c.text)) continue;
    if (!fresh) {
      c.original = c.text;
      continue;
    }
    auto it = fresh->values.find(field);
    const std::string now = it == fresh->values.end() ? "" : textOf(it->second);
    if (sameValue(field, now, c.text)) c.original = c.text;
  }
  // The next save takes its ids, library and earlier genres from the target, so it has to be the
  // fresh one.
  if (fresh) r.target = *fresh;
}

}  // namespace ui::tag_sheet
