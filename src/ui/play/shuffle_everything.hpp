// The controls that promise a shuffle of everything in view (the play button with nothing queued, the play-pause
// key, "Shuffle everything") start it through here, so that over libraries that hold nothing to play yet a toast
// says so and where music is added, rather than the control doing nothing; the line under "Nothing playing" makes
// the promise only while there is something to shuffle. UI thread only.
#pragma once

#include <functional>
#include <memory>

#include "base/task.hpp"
#include "kz_core/music_backend.hpp"
#include "view/core.hpp"
#include "view/text.hpp"

namespace core {
class CombinedBackend;
}
namespace playback {
class PlayerService;
}
namespace view {
class ToastsState;
}

namespace ui::play {

/// What the toast says when the libraries in view hold nothing to play (Sources is also where libraries that are
/// switched off are switched back on).
inline constexpr const char* kNothingToPlay = "Nothing to play yet. Add music in Settings \u203A Sources";

/// What the now-playing views say under "Nothing playing" while the libraries in view hold something to play, and
/// while they hold nothing (there is no source yet, or its folders are empty): then play has nothing to shuffle.
inline constexpr const char* kShuffleOffer = "Press play for a shuffle of everything";
inline constexpr const char* kAddMusicOffer = "Add music in Settings \u203A Sources";

/// Builds what promises a shuffle of everything with whether there is something to shuffle: whether the music
/// libraries chosen in the library filter (audiobook libraries left out, as the shuffle leaves them) hold a track. It
/// counts the tracks again when the library changes or another selection is chosen, and answers yes while it counts
/// or when the count fails.
struct WithShuffleOffer {
  std::function<view::View(view::Context&, bool something)> builder;
  view::View build(view::Context& context) const;
};

/// The line under "Nothing playing": the promise of a shuffle of everything while there is something to shuffle,
/// else where music is added.
struct IdleLine {
  view::TextStyle style;
  view::View build(view::Context& context) const;
};

/// The endless shuffle of `libraries` (none: all), told on `toasts` when there was nothing to play.
base::Task<> shuffleEverything(std::shared_ptr<playback::PlayerService> player,
                               std::shared_ptr<core::CombinedBackend> library, kz::LibraryFilter libraries,
                               std::weak_ptr<view::ToastsState> toasts);

/// The play-pause control: pause or play with a current entry, else the shuffle of what `libraries` gives, told on
/// `toasts` when there was nothing to play.
base::Task<> playPause(std::shared_ptr<playback::PlayerService> player, std::shared_ptr<core::CombinedBackend> library,
                       std::function<kz::LibraryFilter()> libraries, std::weak_ptr<view::ToastsState> toasts);

}  // namespace ui::play
