// Fixing an album's match on a source that files albums under the artist of a catalogue match: the dialog that
// searches the source for candidates by title and artist, lets the user pick one and applies it, and the warning
// when the source took the match but still shows the album under its old artist. UI thread only.
#pragma once

#include <memory>
#include <optional>

#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace ui::editors {

/// How the dialog closed.
enum class MatchApplied { none, moved, notYet };

/// Opens the dialog; true when a match was applied, false when it was cancelled or dismissed.
base::Task<bool> showFixMatch(view::Context& context, kz::Album album);

/// "Fix match…" when the album's owning source can fix matches; none otherwise.
std::optional<fx::FxMenuEntry> fixMatchEntry(view::Context& context, kz::Album album);

/// The dialog's content. Only the answer of the newest search counts: an older one that arrives later is dropped.
struct FixMatchDialog {
  kz::Album album;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::editors
