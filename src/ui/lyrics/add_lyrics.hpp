// The flows that give a track lyrics of the user's own and take them away: a picked .lrc or .txt file, text pasted
// into a dialog, and removing what was added. Each hands the text to the lyrics service and says in one short
// message where the lyrics went, or why nothing happened. Every flow runs on the UI thread and is given the view
// it was started from; a flow whose view has gone opens no further dialog, though its closing message still shows.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/task.hpp"
#include "core/lyrics/lyrics_service.hpp"
#include "kz_core/track.hpp"
#include "view/core.hpp"

namespace view {
class ToastsState;
}

namespace ui::lyrics {

/// The largest lyrics file read, and the longest text pasted.
inline constexpr std::uintmax_t kLyricsFileLimit = 1'048'576;

/// Where a flow was started: the view, held weakly, and the window's message host, taken at the start.
struct FlowPlace {
  std::weak_ptr<view::StateBase> from;
  std::weak_ptr<view::ToastsState> messages;

  /// The place of a mounted view.
  static FlowPlace of(const std::shared_ptr<view::StateBase>& view);
  /// The starting view's context while it is mounted, else null.
  view::Context* context() const;
  /// Shows `text` for 4 s in place of the message on screen.
  void say(const std::string& text) const;
};

/// Picks a lyrics file and adds it.
base::Task<> addLyricsFromFile(FlowPlace place, std::shared_ptr<core::lyrics::LyricsService> service, kz::Track track);
/// Adds text the user pastes into the paste dialog.
base::Task<> pasteLyrics(FlowPlace place, std::shared_ptr<core::lyrics::LyricsService> service, kz::Track track,
                         std::optional<std::string> server);
/// Takes away what the user added.
base::Task<> removeAddedLyrics(FlowPlace place, std::shared_ptr<core::lyrics::LyricsService> service, kz::Track track);

/// Where pasted lyrics will be kept, as the paste dialog says it.
std::string lyricsPlace(const kz::Track& track, const std::optional<std::string>& server);

/// The message for lyrics added (the readers are full paths of other audio files that read the same .lrc).
std::string addedMessage(const core::lyrics::AddedLyrics& added);
/// The message for a removal.
std::string removedMessage(const core::lyrics::RemovedLyrics& removed);

}  // namespace ui::lyrics
