// The numbered points of the edited bands on the response plot, which the user drags (Alt changes Q), scrolls
// over and steers from the keyboard, and the small handle of each dynamic band that sets how far it may move. The
// edits themselves are plain functions of a band; the views hand their results to the panel. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "eq/eq_band.hpp"
#include "eq/ui/eq_panel_state.hpp"
#include "view/core.hpp"
#include "view/events.hpp"

namespace eq::ui {

inline constexpr double kPointSize = 26;
inline constexpr double kRangeHandleSize = 18;
/// How far an Alt-drag moves to double (or halve) the Q.
inline constexpr double kQDoubling = 40;

/// "Band 3, Bell, 1,250 Hz, +4.5 dB, Q 1.41" (and ", off").
std::string pointLabel(int index, const EqBand& band);
/// The gain a point shows: its gain for shapes with one, −12 dB for a notch, else 0 dB.
double pointValueDb(const EqBand& band, int scale);
/// The point's centre on a plot of `size`, held 4 px inside its top and bottom.
view::Point pointCentre(const EqBand& band, view::Size size, int scale);

/// The centre of a dynamic band's range handle, at its gain + range, held 4 px inside the plot.
view::Point rangeEndCentre(const EqBand& band, view::Size size, int scale);

/// The band a drag of its point to `at` (plot coordinates) makes: with Alt only the Q, measured from where the drag
/// began; else the frequency in two significant figures and, for shapes with gain, the gain.
EqBand draggedBand(const EqBand& band, double startQ, double startY, view::Point at, bool alt, view::Size size,
                   int scale);
/// The band a step of the wheel or of [ and ] makes: a cut's slope one step along, else the Q by 1.1.
EqBand narrowedBand(const EqBand& band, bool narrower);
/// The band a value key on a focused point makes (the arrows, [ and ]), or none for other keys.
std::optional<EqBand> keyedBand(const EqBand& band, const view::KeyEvent& event);

/// One band's point; `index` may outlive its band, and every handler looks the band up again.
struct EqBandPoint : EqBandRef {
  std::shared_ptr<view::StateBase> createState() const;
};

/// The range handle of a dynamic band.
struct EqRangeEnd : EqBandRef {
  std::shared_ptr<view::StateBase> createState() const;
};

/// The range a handle set to `db` gives the band, in tenths within ±24 dB.
double rangeFor(double db);

}  // namespace eq::ui
