/*
 * Offers, confirms and runs the deletion of tracks' audio files, then lets the user take it back
 * for a while. The menu entry appears only when every chosen track finds a deleting source; its
 * tap runs the flow, which groups the tracks again, asks the user and then calls the sources one
 * by one. What the sources hold is gathered in one outcome, which feeds the toast text, the undo
 * deadline, the undo itself and the watchers for late failures. Track ids carry a source tag
 * within the library and are untagged before a source sees them.
 */
#include "ui/editors/delete_files.hpp"

#include <filesystem>

#include "app/app_state.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "state/app_settings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/editors/editor_dialog.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/play/undo_toast.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/text.hpp"

namespace ui::editors {

using view::View;

namespace {

// The confirmation names at most this many tracks; the rest become a single "and n more" line.
constexpr std::size_t kListed = 8;
constexpr double kConfirmWidth = 460;

std::string quoted(const std::string& title) { return "\"" + title + "\""; }

// Both "/music/a/b.flac" and "C:\music\b.flac" give "b.flac". A path without a separator comes
// back whole, and one that ends in a separator gives an empty name.
std::string fileNameOf(const std::string& path) {
  // A server may report a path of another system: either separator ends the folder part.
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

/// Watches the gone signals of a run: a final removal that failed brought its file back.
base::Task<> watchGone(base::Task<std::optional<std::string>> gone, view::Action onEdited,
                       std::weak_ptr<view::ToastsState> toasts) {
  std::optional<std::string> failure;
  try {
    failure = co_await std::move(gone);
  } catch (...) {
    // A cancelled wait says nothing about the file, so it ends without a toast. Other exceptions
    // are reported like a failure the source returned itself.
    if (base::isCancelled(std::current_exception())) co_return;
    failure = base::describe(std::current_exception());
  }
  if (!failure) co_return;
  // The file is back in its source, so the views are told before the toast explains why.
  if (onEdited) onEdited();
  fx::showToast(toasts, "A file couldn't be deleted, so it is back: " + *failure);
}

// Runs when Undo is tapped. It owns its copy of the held ids, so it does not depend on the run
// that deleted them.
base::Task<> undoRun(std::vector<DeleteOutcome::Held> held, view::Action onEdited,
                     std::weak_ptr<view::ToastsState> toasts) {
  const auto restored = co_await restoreHeld(std::move(held));
  // Called even when some files could not be put back, since others may have returned.
  if (onEdited) onEdited();
  if (restored.notRestored > 0)
    fx::showToast(toasts, "Could not put back " +
                              (restored.notRestored == 1 ? std::string("a file")
                                                         : std::to_string(restored.notRestored) + " files") +
                              ": " + restored.firstFailure.value_or(""));
}

// Gaps of 4 go between the track lines only, not before the first. Track lines are cut to one row
// with an ellipsis; the closing sentence has no such limit.
View confirmBody(view::Context& context, const DeleteConfirmText& text) {
  const auto& fx = theme::fxOf(context);
  std::vector<View> lines;
  for (const auto& line : text.lines) {
    if (!lines.empty()) lines.push_back(view::Gap{4});
    lines.push_back(view::Text{line, fx.row, {.maxLines = 1, .ellipsis = true}});
  }
  lines.push_back(view::Gap{10});
  lines.push_back(view::Text{text.where, fx.row.withColor(fx.colors.muted)});
  return view::Column{.children = std::move(lines), .cross = view::CrossAxis::stretch, .shrink = true};
}

// The dialog's builder keeps its own copy of the text, so it does not refer back to this
// coroutine's parameter.
base::Task<bool> confirm(view::Context& context, DeleteConfirmText text) {
  return fx::answeredYes(fx::showFxDialog<bool>(context, [text](view::Context& c) -> View {
    std::vector<View> actions{answerPill(c, "Cancel", false, false),
                              answerPill(c, text.confirm, true, true, "deleteFiles.confirm")};
    return EditorDialog{
        .title = text.title, .width = kConfirmWidth, .body = {confirmBody(c, text)}, .actions = actions};
  }));
}

}  // namespace

// Three things must hold: a library is open, the track's owner offers file deletion, and that
// source accepts this very track. The owner is looked up by the tagged id, but the source is asked
// with a copy of the track that carries its own id.
std::shared_ptr<kz::DeletesFiles> deleterOf(const std::shared_ptr<core::CombinedBackend>& library,
                                            const kz::Track& track) {
  if (!library) return nullptr;
  auto deleter = kz::sideOf<kz::DeletesFiles>(core::ownerFor(library, track->id));
  if (!deleter) return nullptr;
  // Sources know their tracks by their own ids.
  const auto own = track.copyWith([](kz::TrackData& d) { d.id = core::ids::untag(d.id); });
  if (!deleter->canDeleteFile(own)) return nullptr;
  return deleter;
}

std::optional<std::vector<DeleteGroup>> deleteGroups(const std::shared_ptr<core::CombinedBackend>& library,
                                                     const std::vector<kz::Track>& tracks) {
  std::vector<DeleteGroup> groups;
  for (const auto& track : tracks) {
    auto deleter = deleterOf(library, track);
    // All or nothing: one track without a deleting source refuses the whole selection, so a run
    // never skips tracks silently. An empty list is different and gives an empty set of groups.
    if (!deleter) return std::nullopt;
    // Groups are matched by the deleter's identity. Tracks a, b, c from sources X, Y, X give X
    // with a and c, then Y with b.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const DeleteGroup& g) { return g.deleter == deleter; });
    if (group == groups.end()) group = groups.insert(groups.end(), DeleteGroup{.deleter = deleter});
    group->tracks.push_back(track);
  }
  return groups;
}

base::Task<DeleteOutcome> deleteInGroups(std::vector<DeleteGroup> groups) {
  DeleteOutcome outcome;
  for (auto& group : groups) {
    std::vector<std::string> raw;
    raw.reserve(group.tracks.size());
    for (const auto& track : group.tracks) raw.push_back(core::ids::untag(track->id));
    // Read before the call, so time the source spends answering shortens the Undo offer instead of
    // outlasting the hold.
    const auto calledMs = base::wallMs();
    kz::FilesDeleted answer;
    try {
      answer = co_await group.deleter->deleteFiles(raw, kDeleteHold);
    } catch (...) {
      // Cancellation stops the whole run; any other exception costs only this group, and the loop
      // goes on.
      if (base::isCancelled(std::current_exception())) throw;
      if (!outcome.failure) outcome.failure = base::describe(std::current_exception());
      continue;
    }
    if (!answer.held.empty()) {
      // Only the first source that holds something sets the deadline. With calls at 1000 and 3000
      // ms it is 9000, before the second source's hold would end at 11000.
      if (!outcome.deadlineMs) outcome.deadlineMs = calledMs + kDeleteHold.count();
      outcome.deleted += static_cast<int>(answer.held.size());
      outcome.held.push_back({group.deleter, std::move(answer.held)});
    }
    // A source can hold some files and still report a failure for others, so both are recorded
    // from one answer. An earlier failure text is kept.
    if (!outcome.failure) outcome.failure = answer.firstFailure;
    if (answer.gone) outcome.gone.push_back(std::move(*answer.gone));
  }
  co_return outcome;
}

// Each source's failure is added to the total and the loop continues, so one bad source does not
// keep the others from restoring. If one throws with 3 ids and another reports 1 not restored, the
// total is 4 with the first one's text.
base::Task<kz::FilesRestored> restoreHeld(std::vector<DeleteOutcome::Held> held) {
  kz::FilesRestored total;
  for (auto& each : held) {
    kz::FilesRestored answer;
    try {
      answer = co_await each.deleter->restoreFiles(each.rawIds);
    } catch (...) {
      if (base::isCancelled(std::current_exception())) throw;
      // Nothing of this source is known to be back.
      answer = {.notRestored = static_cast<int>(each.rawIds.size()),
                .firstFailure = base::describe(std::current_exception())};
    }
    total.notRestored += answer.notRestored;
    if (!total.firstFailure) total.firstFailure = answer.firstFailure;
  }
  co_return total;
}

// A failure takes precedence over the plain counts: 2 deleted out of 5 reads "Deleted 2 of 5
// files." followed by the reason. `tracks` must not be empty when one file was deleted, because
// its first title is the fallback.
std::string deletedText(const DeleteOutcome& outcome, const std::vector<kz::Track>& tracks) {
  if (outcome.failure)
    return "Deleted " + std::to_string(outcome.deleted) + " of " + std::to_string(tracks.size()) + " files. " +
           *outcome.failure;
  if (outcome.deleted == 1) {
    // The one deleted: the only track held by the only source that held anything.
    const std::string raw = outcome.held.empty() ? std::string() : outcome.held.front().rawIds.front();
    // The held id is raw while the tracks carry tagged ones, so each is untagged before comparing.
    for (const auto& track : tracks)
      if (core::ids::untag(track->id) == raw) return "Deleted " + quoted(track->title);
    return "Deleted " + quoted(tracks.front()->title);
  }
  return "Deleted " + std::to_string(outcome.deleted) + " files";
}

DeleteConfirmText deleteConfirmText(const std::vector<kz::Track>& tracks, const std::vector<DeleteGroup>& groups) {
  const bool one = tracks.size() == 1;
  const std::string count = std::to_string(tracks.size());
  DeleteConfirmText text{.title = one ? "Delete this file?" : "Delete " + count + " files?",
                         .confirm = one ? "Delete file" : "Delete " + count + " files"};
  for (std::size_t i = 0; i < tracks.size() && i < kListed; ++i) {
    const auto& track = tracks[i];
    std::string line = track->title;
    if (track->file && !track->file->empty()) line += " \u00B7 " + fileNameOf(*track->file);
    text.lines.push_back(std::move(line));
  }
  // Ten tracks give eight lines and "and 2 more"; exactly eight give no extra line.
  if (tracks.size() > kListed) text.lines.push_back("and " + std::to_string(tracks.size() - kListed) + " more");
  std::string where;
  // The sources' phrases are joined in group order: P and Q become "They go P, or Q."
  for (const auto& group : groups) {
    if (!where.empty()) where += ", or ";
    where += group.deleter->deletedFilesGo();
  }
  text.where = std::string(one ? "It goes" : "They go") + " " + where + ".";
  return text;
}

std::optional<fx::FxMenuEntry> deleteFilesEntry(view::Context& context, std::vector<kz::Track> tracks,
                                                view::Action onEdited) {
  auto settings = context.service<state::AppSettings>();
  if (!settings || !settings->deleteFilesOn()) return std::nullopt;
  auto library = browse::combinedLibrary(context);
  // The groups serve only as a test here and are dropped; deleteFiles works them out again when
  // the entry is tapped.
  if (!library || tracks.empty() || !deleteGroups(library, tracks)) return std::nullopt;
  const std::string label = tracks.size() == 1 ? std::string("Delete file\u2026")
                                               : "Delete " + std::to_string(tracks.size()) + " files\u2026";
  return fx::FxMenuEntry{.label = label,
                         .icon = fx::crossIcon(),
                         .onTap =
                             [own = view::ContextRef(context), tracks = std::move(tracks), onEdited] {
                               // The context is looked up at the tap, as the one that built the
                               // menu may have left by then. Without one nearby, the tap does
                               // nothing.
                               if (auto* at = own.nearest()) base::spawn(deleteFiles(*at, tracks, onEdited));
                             },
                         .danger = true};
}

// Library, toast host and groups are all taken from the context before the first wait, which is
// what allows the rest to run after the asking view has closed.
base::Task<> deleteFiles(view::Context& context, std::vector<kz::Track> tracks, view::Action onEdited) {
  auto library = browse::combinedLibrary(context);
  auto toasts = fx::toastHostOf(context);
  auto groups = deleteGroups(library, tracks);
  if (!groups || groups->empty()) co_return;
  if (!co_await confirm(context, deleteConfirmText(tracks, *groups))) co_return;
  // The view that asked may be gone from here on: only what was taken above is used.
  auto outcome = co_await deleteInGroups(std::move(*groups));
  // A partly failed run also comes this way: the files that were deleted still get their Undo, and
  // the toast text carries the failure.
  if (outcome.deleted > 0) {
    if (onEdited) onEdited();
    if (toasts.expired()) co_return;
    // The held ids are copied, not moved, into the undo action: deletedText reads the same outcome
    // in this call, and the order in which arguments are evaluated is not fixed.
    play::showUndoToastOn(toasts, outcome.deadlineMs.value_or(base::wallMs() + kDeleteHold.count()),
                          deletedText(outcome, tracks),
                          [held = outcome.held, onEdited, toasts] { base::spawn(undoRun(held, onEdited, toasts)); });
    // Each watcher runs on its own, so this task completes without waiting for the final removals.
    for (auto& gone : outcome.gone) base::spawn(watchGone(std::move(gone), onEdited, toasts));
    co_return;
  }
  const std::string subject =
      tracks.size() == 1 ? quoted(tracks.front()->title) : std::to_string(tracks.size()) + " files";
  fx::showToast(toasts, "Could not delete " + subject + ": " + outcome.failure.value_or(""));
}

}  // namespace ui::editors
