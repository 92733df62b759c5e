// The dialog that takes pasted lyrics: where they will be kept, a field for the text, a live preview of the first
// lines (synced or not) and Save, which stays open with an error when saving fails. Cancel and Escape ask before
// pasted text is thrown away. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/task.hpp"
#include "view/core.hpp"

namespace ui::lyrics {

/// Saves the text as typed; true when the lyrics were saved.
using SaveLyrics = std::function<base::Task<bool>(std::string text)>;

/// How long the preview waits for typing to pause, and how many lines it shows.
inline constexpr base::Duration kPreviewPause{250};
inline constexpr std::size_t kPreviewLines = 6;

struct PasteLyricsDialog {
  /// Where the lyrics will be kept.
  std::string where;
  SaveLyrics save;
  /// The longest text taken, in bytes; longer input is cut at a character boundary.
  std::size_t limit = 1'048'576;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Opens the dialog (a click outside does not close it); true when the lyrics were saved.
base::Task<bool> showPasteLyricsDialog(view::Context& context, SaveLyrics save, std::string where);

}  // namespace ui::lyrics
