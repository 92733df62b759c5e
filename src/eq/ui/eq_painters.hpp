// The painters of the equalizer's controls. Each is a plain value that its control makes afresh on every build from
// what it shows; it paints from its fields alone, and it needs painting again exactly when a field differs from the
// last one's (`shouldRepaint`). `Painted` shows one as a view that repaints only then.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "eq/eq_band.hpp"
#include "view/canvas.hpp"
#include "view/core.hpp"
#include "view/geometry.hpp"

namespace eq::ui {

/// The icon of a band shape, drawn on a 16 × 12 grid scaled to the box's width.
struct GlyphPainter {
  EqShape glyph = EqShape::bell;
  view::Color strokeColor;
  void paint(view::Canvas& canvas, view::Size size) const;
  bool shouldRepaint(const GlyphPainter& old) const { return !(old == *this); }
  friend bool operator==(const GlyphPainter&, const GlyphPainter&) = default;
};

/// A rotary knob's dial: a 270° travel from the lower left over the top to the lower right.
struct DialPainter {
  /// The value as a fraction of the travel, 0 to 1.
  double position = 0;
  /// Where the value arc starts, as a fraction of the travel.
  double origin = 0;
  /// Enabled and hovered, focused or being dragged.
  bool hot = false;
  bool focused = false;
  void paint(view::Canvas& canvas, view::Size size) const;
  bool shouldRepaint(const DialPainter& old) const { return !(old == *this); }
  friend bool operator==(const DialPainter&, const DialPainter&) = default;
};

/// The two detector levels of a dynamic band against its threshold, 0 dB at the top and −60 dB at the bottom.
struct MeterPainter {
  std::optional<double> leftDb;
  std::optional<double> rightDb;
  double thresholdDb = -30;
  bool enabled = false;
  void paint(view::Canvas& canvas, view::Size size) const;
  bool shouldRepaint(const MeterPainter& old) const { return !(old == *this); }
  friend bool operator==(const MeterPainter&, const MeterPainter&) = default;
};

/// One raised key in its well: pressed in and glowing while on, tinted while idle, lit at its rims by its
/// neighbours.
struct KeycapPainter {
  bool pressed = false;
  bool hovered = false;
  std::optional<view::Color> litColor;
  /// 1 while on, 0.4 while only tinted.
  double strength = 0.4;
  std::optional<view::Color> spillLeft;
  std::optional<view::Color> spillRight;
  /// Where the face sits in the well.
  view::Insets faceInset;
  void paint(view::Canvas& canvas, view::Size size) const;
  bool shouldRepaint(const KeycapPainter& old) const { return !(old == *this); }
  friend bool operator==(const KeycapPainter&, const KeycapPainter&) = default;
};

/// The glow that lit keys cast around themselves, behind a row of keycaps.
struct SpillPainter {
  /// Each lit key's rectangle in the row and its light.
  std::vector<std::pair<view::Rect, view::Color>> lit;
  void paint(view::Canvas& canvas, view::Size size) const;
  bool shouldRepaint(const SpillPainter& old) const { return !(old == *this); }
  friend bool operator==(const SpillPainter&, const SpillPainter&) = default;
};

/// A dashed legend swatch: 2 px thick dashes, 3 on and 2 off.
struct DashPainter {
  view::Color dashColor;
  void paint(view::Canvas& canvas, view::Size size) const;
  bool shouldRepaint(const DashPainter& old) const { return !(old == *this); }
  friend bool operator==(const DashPainter&, const DashPainter&) = default;
};

/// One band column of the graphic equalizer, on the plot's own dB mapping so that it lines up with the plot.
struct SliderColumnPainter {
  double gainDb = 0;
  /// The plot's half-height in dB (`eqRange`).
  double rangeDb = 13.5;
  double thumbSize = 18;
  /// The saved gain, given only when it differs from `gainDb`.
  std::optional<double> savedDb;
  bool active = true;
  bool modified = false;
  bool focused = false;
  void paint(view::Canvas& canvas, view::Size size) const;
  bool shouldRepaint(const SliderColumnPainter& old) const { return !(old == *this); }
  friend bool operator==(const SliderColumnPainter&, const SliderColumnPainter&) = default;
};

/// The keyboard focus ring of a pressable control, painted over it: 1 − `inset` px outside the control's box.
struct Ring {
  bool shown = false;
  double radius = 8;
  double inset = -2;
  void paint(view::Canvas& canvas, view::Size size) const;
  bool shouldRepaint(const Ring& old) const { return !(old == *this); }
  friend bool operator==(const Ring&, const Ring&) = default;
};

/// The preamp slider's track, ticks, labels and thumb, for −12 to +12 dB.
struct SliderPainter {
  double position = 0.5;
  /// The preamp follows the automatic preamp: a grey fill and a hollow thumb.
  bool automatic = false;
  bool hot = false;
  void paint(view::Canvas& canvas, view::Size size) const;
  bool shouldRepaint(const SliderPainter& old) const { return !(old == *this); }
  friend bool operator==(const SliderPainter&, const SliderPainter&) = default;
};

/// The levelling gain meter: the applied gain and the wanted one from the middle (0 dB) towards ±12 dB.
struct Meter {
  double valueDb = 0;
  double targetDb = 0;
  bool active = false;
  view::Color trackColor;
  view::Color markColor;
  view::Color fillColor;
  void paint(view::Canvas& canvas, view::Size size) const;
  bool shouldRepaint(const Meter& old) const { return !(old == *this); }
  friend bool operator==(const Meter&, const Meter&) = default;
};

/// A painter shown as a view: it fills the space given (or `size`) and paints again only when a rebuild brings a
/// painter that `shouldRepaint`. `ignorePointer` lets presses through to what lies below.
template <class P>
struct Painted {
  P painter;
  std::optional<view::Size> size;
  bool ignorePointer = true;
  friend bool operator==(const Painted&, const Painted&) = default;
  view::View build(view::Context& context) const;
};

/// The CustomPaint under `Painted`: one per painter type, in the source file.
view::View paintedView(std::function<void(view::Canvas&, view::Size)> paint, std::optional<view::Size> size,
                       bool ignorePointer);

template <class P>
view::View Painted<P>::build(view::Context&) const {
  return paintedView([p = painter](view::Canvas& canvas, view::Size s) { p.paint(canvas, s); }, size, ignorePointer);
}

// How the knob's dial maps a fraction of its travel to an angle (canvas convention: 0 points right, clockwise).
double dialAngle(double position);

}  // namespace eq::ui
