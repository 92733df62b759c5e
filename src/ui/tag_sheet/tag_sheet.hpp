// The tag sheet: many tracks edited at once as a table, a row per track and a column per field. Cells are edited
// in place, a rectangle of them is selected, copied and pasted as tab-separated text, found and replaced, recased
// and numbered, each such step undone and redone as one; the selected rows' albums can be given a cover. Save
// sends one edit per library and change set. It shows in a window of its own or as a dialog over the main window
// (`TagSheetWindow`, in sheet_window.hpp). UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "kz_core/metadata_edit.hpp"
#include "ui/tag_sheet/edit_target.hpp"
#include "view/core.hpp"

namespace ui::tag_sheet {

/// How the sheet's host asks it to close: the sheet asks first when cells are changed and not saved.
struct SheetCloser {
  std::function<void()> request;
};

struct TagSheet {
  /// What the tracks are ("Ada · Sea", "12 tracks"), under the sheet's own title.
  std::string title;
  std::vector<EditTarget> tracks;
  /// Called once: with the saved changes after a save, or none when the user closed it without saving.
  std::function<void(std::optional<kz::MetadataChanges>)> onClose;
  /// Filled by the sheet, for its host's close button.
  std::shared_ptr<SheetCloser> closer;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The row height and the height of the column headers.
inline constexpr double kSheetRowHeight = 32;

/// How wide a column of the field starts.
double sheetColumnWidth(kz::MetadataField field);
/// The column widths to fill `available` across: each column's start width, the room left (or missing, up to a
/// third of theirs) shared among the text columns by those widths. Past that the sheet scrolls across.
std::vector<double> sheetColumnWidths(const std::vector<kz::MetadataField>& columns, double available);

}  // namespace ui::tag_sheet
