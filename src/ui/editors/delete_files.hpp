// Deleting the audio files of tracks, with undo: the menu entry, the confirmation, each deleting source asked in
// turn to hold its tracks' files, the undo toast for as long as every held file can still be put back, and the
// report of a file whose final removal failed. Sources are asked one after another, never at once. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "kz_core/backend_sides.hpp"
#include "kz_core/track.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace core {
class CombinedBackend;
}

namespace ui::editors {

/// How long each source holds what it deleted, and how long Undo is offered.
inline constexpr std::chrono::milliseconds kDeleteHold{8000};

/// The source that can delete the track's file, or null.
std::shared_ptr<kz::DeletesFiles> deleterOf(const std::shared_ptr<core::CombinedBackend>& library,
                                            const kz::Track& track);

/// The tracks of one deleting source, in list order.
struct DeleteGroup {
  std::shared_ptr<kz::DeletesFiles> deleter;
  std::vector<kz::Track> tracks;
};

/// The tracks grouped by their deleting source, in the order of each source's first track; none when a track has
/// no deleting source.
std::optional<std::vector<DeleteGroup>> deleteGroups(const std::shared_ptr<core::CombinedBackend>& library,
                                                     const std::vector<kz::Track>& tracks);

/// What one run deleted.
struct DeleteOutcome {
  /// The raw ids each source holds, for the sources that deleted anything, in group order.
  struct Held {
    std::shared_ptr<kz::DeletesFiles> deleter;
    std::vector<std::string> rawIds;
  };
  std::vector<Held> held;
  int deleted = 0;
  /// The first failure text met, sources taken in order.
  std::optional<std::string> failure;
  std::vector<base::Task<std::optional<std::string>>> gone;
  /// When Undo stops being offered: the hold after the call of the first source that deleted anything, so that no
  /// source has let a file go while Undo still shows. None when nothing was deleted.
  std::optional<std::int64_t> deadlineMs;
};

/// Asks each group's source in turn to delete its files. A source that fails outright counts as that source's
/// failure text, and the run goes on with the next.
base::Task<DeleteOutcome> deleteInGroups(std::vector<DeleteGroup> groups);

/// Puts back what the run holds, source after source: how many could not be put back and the first failure.
base::Task<kz::FilesRestored> restoreHeld(std::vector<DeleteOutcome::Held> held);

/// The undo toast's text for a run over `tracks` tracks.
std::string deletedText(const DeleteOutcome& outcome, const std::vector<kz::Track>& tracks);

/// "Delete file…" or "Delete <n> files…", shown only while deleting files is allowed in the settings, a library is
/// open and every track's source can delete its file. `onEdited` runs after files were deleted, after every undo
/// and when a late failure brings a file back.
std::optional<fx::FxMenuEntry> deleteFilesEntry(view::Context& context, std::vector<kz::Track> tracks,
                                                view::Action onEdited);

/// Confirms and deletes; completes once every source has answered. The undo and late reports run later.
base::Task<> deleteFiles(view::Context& context, std::vector<kz::Track> tracks, view::Action onEdited);

/// The confirmation's title, lines and closing sentence, as the dialog shows them.
struct DeleteConfirmText {
  std::string title;
  std::vector<std::string> lines;
  std::string where;
  std::string confirm;
};
DeleteConfirmText deleteConfirmText(const std::vector<kz::Track>& tracks, const std::vector<DeleteGroup>& groups);

}  // namespace ui::editors
