// Where the tag sheet shows: in a second window "Edit tracks" of its own when the user chose it ("tagSheet.window")
// and second windows are available, with its bounds kept for the next time, else as a dialog over the whole main
// window. One sheet is open at a time: opening another brings the open one forward. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "kz_core/metadata_edit.hpp"
#include "ui/tag_sheet/edit_target.hpp"
#include "view/core.hpp"
#include "windows/placement.hpp"

namespace windows {
class SecondWindow;
}

namespace ui::tag_sheet {

/// The window's content size before the user has given it one.
inline constexpr view::Size kSheetWindowSize{1180, 720};

class TagSheetWindow {
 public:
  /// Opens the sheet on `tracks` and ends when it closes: the saved changes, or none when nothing was saved (also
  /// when a sheet was open already, which is brought forward instead).
  static base::Task<std::optional<kz::MetadataChanges>> open(view::Context& context, std::string title,
                                                             std::vector<EditTarget> tracks);
  /// Closes the open sheet window, if any, without asking (the program is quitting); its bounds are kept.
  static base::Task<> closeAll();
  /// A sheet is open, in a window or a dialog.
  static bool isOpen();
  /// The open sheet window, for tests; null when the sheet is not in a window.
  static std::shared_ptr<windows::SecondWindow> window();

  /// The place for a window of content `size`: the stored bounds pulled onto a display, else centred on the main
  /// window's frame, else on the first display's work area, else at (80, 80).
  static windows::Edges place(const std::optional<windows::Edges>& stored, view::Size size,
                              const std::optional<windows::Edges>& mainWindow,
                              const std::vector<windows::DisplayInfo>& displays);
};

}  // namespace ui::tag_sheet
