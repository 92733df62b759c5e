// The rows of the synced lyrics column and the header of the collapsed player's item pages, built once here so
// that the lyrics card and the now-playing screens share them. None keeps state of its own: each is drawn again
// whenever its owner rebuilds it.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ui/fx/icon.hpp"
#include "ui/fx/play_action.hpp"
#include "ui/fx/value_notifier.hpp"
#include "view/core.hpp"
#include "view/text.hpp"

namespace fx {

/// A lyric row's place against the playing position: every row of the group being sung is `current`.
enum class LyricMode { past, current, coming };

/// The text style of a lyrics line: Geist at `size` on lines 1.35 × the size, the weight also on the "wght" axis.
/// The synced column's lines and the plain lyrics both use it.
view::TextStyle lyricLineStyle(double size, int weight, view::Color color);

/// One sung line: lit while it is sung, seeking to its start when clicked. Size, weight and colour glide to a new
/// look over 220 ms; the hover fill and the keyboard ring fade over 120 ms (both at once with less motion).
struct LyricLine {
  /// Trimmed, never empty.
  std::string text;
  LyricMode mode = LyricMode::coming;
  /// The keyboard ring is on this line.
  bool ringed = false;
  bool reduceMotion = false;
  view::Action onTap;
  view::View build(view::Context& context) const;
};

/// How far playback has got through the gap that plays, 0 to 1, set by the lyrics column on every position update
/// (0 while the playing row is not a gap).
using GapProgress = ValueNotifier<double>;

/// An instrumental gap: three dots that fill one after another while it plays. Only the playing gap follows
/// `progress`, and only its dots are painted again when it moves.
struct LyricDots {
  LyricMode mode = LyricMode::coming;
  std::shared_ptr<const GapProgress> progress;
  view::View build(view::Context& context) const;
};

/// The colour of dot `index` (0 to 2) at gap progress `value`: from the text colour at 22% to the full text colour
/// as 3 × value − index runs from 0 to 1.
view::Color lyricDotColor(int index, double value, view::Color text);

/// The header of a collapsed player's album, artist, playlist or genre page: artwork, title, a second line, and
/// Play and Shuffle pills that act on the page's tracks through the PlayRunner above.
struct CompactHead {
  std::string title;
  std::string subtitle;
  /// Shown instead of `subtitle` (the album artists as links).
  view::View credits;
  view::Action onSubtitle;
  std::optional<std::string> uri;
  FxIconData icon;
  bool oval = false;
  TrackLoader load;
  std::optional<std::string> thumb;
  std::set<std::string> picked;
  view::View build(view::Context& context) const;
};

}  // namespace fx
