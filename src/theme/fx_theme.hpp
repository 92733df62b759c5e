// The program's one look: palette, type scale, spacing, radii and motion, reached from any view with fxOf.
#pragma once

#include "base/clock.hpp"
#include "theme/colors.hpp"
#include "theme/text_styles.hpp"

namespace view {
class Context;
}

namespace theme {

/// Corner radii of the kit's surfaces.
struct FxRadii {
  double check = 4;
  double tip = 6;
  double field = 8;
  double art = 8;
  double menu = 12;
  double toast = 12;
  double dialog = 16;
  friend bool operator==(const FxRadii&, const FxRadii&) = default;
};

/// Spacing and sizes that several controls share.
struct FxMetrics {
  double menuPadding = 6;
  double menuEdge = 8;
  double fieldPadX = 12;
  double fieldPadY = 12.5;
  double iconSize = 18;
  double iconStroke = 1.75;
  double scrollbar = 6;
  double sliderTrack = 4;
  double sliderThumb = 6;
  double toastWidth = 420;
  double hairline = 1;
  /// The focus ring's band, and each of the hairlines beside it.
  double focusRing = 2;
  double focusRingEdge = 1;
  friend bool operator==(const FxMetrics&, const FxMetrics&) = default;
};

/// Lengths of the kit's motion.
struct FxMotion {
  base::Duration hover{120};
  base::Duration press{90};
  base::Duration menu{140};
  base::Duration dialog{150};
  base::Duration tipDelay{500};
  base::Duration page{300};
  friend bool operator==(const FxMotion&, const FxMotion&) = default;
};

struct FxTheme {
  FxColors colors;
  FxRadii radii;
  FxMetrics metrics;
  FxMotion motion;

  TextStyle row = makeStyle("Geist", 400, 13, 18);
  TextStyle rowTitle = makeStyle("Geist", 500, 13.5, 18);
  TextStyle rowSub = makeStyle("Geist", 400, 12, 16, {.color = colors.muted});
  TextStyle body = makeStyle("Geist", 500, 14, 20);
  TextStyle small = makeStyle("Geist", 400, 12.5, 16, {.color = colors.muted});
  TextStyle cardSub = small;
  TextStyle cardTitle = makeStyle("Geist", 600, 13.5, 18);
  TextStyle label = makeStyle("Geist", 600, 11, 16, {.color = colors.faint, .tracking = 0.08});
  TextStyle heading = displayStyle(19, 24);
  TextStyle title = displayStyle(30, 36);
  TextStyle display = displayStyle(44, 48);
  TextStyle pageHero = displayStyle(52, 56);
  TextStyle mono = monoAt(11);

  friend bool operator==(const FxTheme&, const FxTheme&) = default;
};

/// The built-in theme: the one value the program uses.
const FxTheme& builtInTheme();

/// The theme provided above `context` (watched), else the built-in one. Never fails.
const FxTheme& fxOf(view::Context& context);

}  // namespace theme
