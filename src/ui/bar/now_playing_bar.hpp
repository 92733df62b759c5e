// The now-playing bar along the bottom of the library shell's full window: on the left the cover, the title, the
// artists and album as links and the stars; in the centre the transport row over the seek row; on the right the
// format tag and the bar's buttons. It keeps no state of its own: each piece is built from what it shows of the
// player service, the settings, the ratings and the application state, so that a track change builds again only the
// pieces that show the track, and only its progress views follow the position. Each changing piece rolls over when
// the track changes. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "view/core.hpp"

namespace core {
class CombinedBackend;
}
namespace kz {
class Track;
}

namespace ui::bar {

/// The cover size every now-playing surface asks for, and the width a local cover is decoded at.
inline constexpr int kNowPlayingArtSize = 128;
inline constexpr int kNowPlayingDecodeWidth = 192;

/// The one cover rule of every now-playing surface: the combined library's picture of the track's thumbnail at
/// 128 px; none without a library (or without a track).
std::optional<std::string> artFor(const core::CombinedBackend* backend, const kz::Track* track);
/// 192 for a local file's cover, none (its natural size) for the rest.
std::optional<int> artDecodeWidth(const std::optional<std::string>& uri);

/// How the bar shares out a width: what it reserves for its right side first, and what the centre gets within
/// fixed bounds.
struct BarBudget {
  double centre = 0;
  /// The width of each side.
  double side = 0;
  /// The lyrics, speakers and full-screen buttons have room.
  bool wide = false;
  bool equalizer = false;
  /// The sides are wide enough for stars.
  bool starsRoom = false;
  /// The inline volume slider's width; 0: the mute button alone.
  double slider = 0;
  /// The space between transport buttons.
  double gap = 0;
};
/// The budget of a bar `width` wide. `equalizer`: an equalizer controller exists; `eqButton`: its bar button is
/// on; `cast`: speakers may show.
BarBudget barBudget(double width, bool equalizer = false, bool eqButton = false, bool cast = false);

struct NowPlayingBar {
  /// Toggles the queue card in the shell's side slot.
  view::Action onQueue;
  /// Toggles the lyrics card; without it there is no lyrics button.
  view::Action onLyrics;
  bool lyricsShown = false;
  /// The queue card is open (its button reads as pressed).
  bool queueShown = false;
  /// Toggles the visualizer panel; without it there is no visualizer button.
  view::Action onVisualizer;
  bool visualizerShown = false;

  view::View build(view::Context& context) const;
};

}  // namespace ui::bar
