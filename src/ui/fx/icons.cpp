/*
 * Holds fixed glyphs as SVG path data, each in a static of its own function, so that every caller
 * gets a reference to the same object. The second list of each, the indices of paths to fill, is
 * empty, so paintFxIcon only strokes them.
 */
#include "ui/fx/icons.hpp"

namespace fx {

// Each glyph is made on first use, so screens may take them while their own statics are being set up.

const FxIconData& chevronLeftIcon() {
  // Starts at (15, 18), goes to (9, 12) and ends at (15, 6); a small m that opens a path counts as
  // absolute.
  static const FxIconData icon{{"m15 18-6-6 6-6"}, {}};
  return icon;
}

const FxIconData& chevronRightIcon() {
  static const FxIconData icon{{"m9 18 6-6-6-6"}, {}};
  return icon;
}

const FxIconData& chevronUpIcon() {
  static const FxIconData icon{{"m18 15-6-6-6 6"}, {}};
  return icon;
}

const FxIconData& chevronDownIcon() {
  static const FxIconData icon{{"m6 9 6 6 6-6"}, {}};
  return icon;
}

const FxIconData& crossIcon() {
  static const FxIconData icon{{"M18 6 6 18", "m6 6 12 12"}, {}};
  return icon;
}

const FxIconData& plusIcon() {
  static const FxIconData icon{{"M5 12h14", "M12 5v14"}, {}};
  return icon;
}

const FxIconData& resetIcon() {
  // The arc takes the long way round from (3, 12) to (12, 3), and the line after it ends at (3,
  // 8), the corner of the second path, so arrow head and stroke meet.
  static const FxIconData icon{{"M3 12a9 9 0 1 0 9-9 9.75 9.75 0 0 0-6.74 2.74L3 8", "M3 3v5h5"}, {}};
  return icon;
}

const FxIconData& searchIcon() {
  // The circle has radius 8 around (11, 11); the handle ends at (16.66, 16.66), just on its edge.
  static const FxIconData icon{{"m21 21-4.34-4.34", "M3 11a8 8 0 1 0 16 0a8 8 0 1 0 -16 0"}, {}};
  return icon;
}

const FxIconData& warningIcon() {
  // The last path is only 0.01 long: the round caps of paintFxIcon make it a dot as wide as the
  // stroke.
  static const FxIconData icon{
      {"M10.3 3.9L1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z", "M12 9v4", "M12 17h.01"}, {}};
  return icon;
}

const FxIconData& powerIcon() {
  static const FxIconData icon{{"M12 2v10", "M18.4 6.6a9 9 0 1 1-12.77.04"}, {}};
  return icon;
}

const FxIconData& starIcon() {
  static const FxIconData icon{
      {"M11.525 2.295a.53.53 0 0 1 .95 0l2.31 4.679a2.123 2.123 0 0 0 1.595 1.16l5.166.756a.53.53 0 0 1 "
       ".294.904l-3.736 3.638a2.123 2.123 0 0 0-.611 1.878l.882 5.14a.53.53 0 0 1-.771.56l-4.618-"
       "2.428a2.122 2.122 0 0 0-1.973 0L6.396 21.01a.53.53 0 0 1-.77-.56l.881-5.139a2.122 2.122 0 0 "
       "0-.611-1.879L2.16 9.795a.53.53 0 0 1 .294-.906l5.165-.755a2.122 2.122 0 0 0 1.597-1.16z"},
      {}};
  return icon;
}

const FxIconData& pencilIcon() {
  static const FxIconData icon{
      {"M21.174 6.812a1 1 0 0 0-3.986-3.987L3.842 16.174a2 2 0 0 0-.5.83l-1.321 4.352a.5.5 0 0 0 "
       ".623.622l4.353-1.32a2 2 0 0 0 .83-.497z",
       "m15 5 4 4"},
      {}};
  return icon;
}

const FxIconData& listIcon() {
  // The three short paths at x 3 become dots through their round caps.
  static const FxIconData icon{{"M3 5h.01", "M3 12h.01", "M3 19h.01", "M8 5h13", "M8 12h13", "M8 19h13"}, {}};
  return icon;
}

const FxIconData& discIcon() {
  static const FxIconData icon{{"M2 12a10 10 0 1 0 20 0a10 10 0 1 0 -20 0", "M6 12c0-1.7.7-3.2 1.8-4.2",
                                "M10 12a2 2 0 1 0 4 0a2 2 0 1 0 -4 0", "M18 12c0 1.7-.7 3.2-1.8 4.2"},
                               {}};
  return icon;
}

const FxIconData& personIcon() {
  static const FxIconData icon{{"M19 21v-2a4 4 0 0 0-4-4H9a4 4 0 0 0-4 4v2", "M8 7a4 4 0 1 0 8 0a4 4 0 1 0 -8 0"}, {}};
  return icon;
}

const FxIconData& scoreIcon() {
  // The last path is a circle of radius 2 around (6, 20), whose right edge meets the foot of the
  // stem at (8, 20).
  static const FxIconData icon{{"M11.65 22H18a2 2 0 0 0 2-2V8a2.4 2.4 0 0 0-.706-1.706l-3.588-3.588A2.4 2.4 0 0 0 14 "
                                "2H6a2 2 0 0 0-2 2v10.35",
                                "M14 2v5a1 1 0 0 0 1 1h5", "M8 20v-7l3 1.474", "M4 20a2 2 0 1 0 4 0a2 2 0 1 0 -4 0"},
                               {}};
  return icon;
}

}  // namespace fx
