// Timed lyrics under the playback position: sung lines dimmed, the current group larger and brightest, coming
// lines in the secondary colour, and long pauses as three dots that fill while they pass. The current group is
// kept 40% down the view by gliding the scroll position; scrolling by hand pauses that (a "Back to current line"
// pill shows, and following resumes after 5 s of calm), the arrow keys move a ring over the lines, and a click or
// Enter seeks there. Between line changes it sleeps on one timer until the next line starts; a per-frame ticker runs
// only while a change or a glide is under way. The lyrics card and the collapsed player build it. UI thread only.
#pragma once

#include <functional>
#include <memory>

#include "kz_core/lyrics.hpp"
#include "ui/lyrics/lyric_timeline.hpp"
#include "view/core.hpp"

namespace ui::lyrics {

/// How long after a line change the new line may still grow, and how long the glide to it takes.
inline constexpr base::Duration kLineChange{350};
inline constexpr base::Duration kGlide{300};
/// How long the view waits after the user scrolled before it follows the playback again.
inline constexpr base::Duration kResumeFollowing{5000};
/// The current group's middle sits this far down the view.
inline constexpr double kCurrentAt = 0.4;

/// Keyed by the caller with the lyrics, so that new lyrics start afresh. Reads and seeks the player service above.
struct SyncedLyrics {
  kz::Lyrics lyrics;
  /// The track's length; zero when unknown.
  Micros duration{0};
  /// Asked after the first frame: whether to take the keyboard focus.
  std::function<bool()> wantsFocus;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::lyrics
