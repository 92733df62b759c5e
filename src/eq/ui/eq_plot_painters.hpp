// The painters of the equalizer plot's still layers: the grid, every response curve with the dB labels, and the
// reach and live movement of dynamic bands. Each is a plain value the plot makes on every build; it paints from its
// fields alone and needs painting again only when `shouldRepaint` says so. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "eq/eq_curve.hpp"
#include "view/canvas.hpp"

namespace eq::ui {

/// Frequency lines at 30 to 90, 200 to 900 and 2,000 to 9,000 Hz, stronger ones at 100, 1,000 and 10,000 Hz, and
/// gain lines at ±scale and ±scale / 2.
struct EqGridPainter {
  int scale = 12;
  void paint(view::Canvas& canvas, view::Size size) const;
  bool shouldRepaint(const EqGridPainter& old) const { return old.scale != scale; }
  friend bool operator==(const EqGridPainter&, const EqGridPainter&) = default;
};

/// The zero line, the total with its fill, the band curves of the edited layer, the preset and correction curves,
/// the solo region, the bypass line and the dB labels, as the scene says.
struct EqCurvesPainter {
  EqCurveScene scene;
  void paint(view::Canvas& canvas, view::Size size) const;
  bool shouldRepaint(const EqCurvesPainter& old) const { return !(old.scene == scene); }
  friend bool operator==(const EqCurvesPainter&, const EqCurvesPainter&) = default;
  /// How many times curves were painted so far in this process: what measures the live layers checks with it
  /// that they repaint alone.
  static std::uint64_t paintCount();
};

/// How far each dynamic band reaches and how far it moves now.
struct EqDynamicPainter {
  std::shared_ptr<const EqBands> bands;
  int scale = 12;
  /// The gain change of band i now, in dB, or none.
  std::function<std::optional<double>(int)> gainOf;
  bool live = true;
  void paint(view::Canvas& canvas, view::Size size) const;
  /// Also repainted on every reading of the band meter, by whoever holds it.
  bool shouldRepaint(const EqDynamicPainter& old) const {
    return old.bands != bands || old.scale != scale || old.live != live;
  }
};

/// The dB label texts of a scale, top to bottom: "+12", "+6", "0 dB", "−6", "−12".
std::vector<std::string> dbLabels(int scale);

/// Whether a band shows a dynamic reach: on, dynamic and of a shape with a gain.
bool showsReach(const EqBand& band);

}  // namespace eq::ui
