// Three instrument-like controls of the equalizer: keys (a joined group of flat keys, and a row of raised keycaps
// that light up and spill their light onto their neighbours), the threshold meter of a dynamic band, and the preamp
// slider.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "view/color.hpp"
#include "view/core.hpp"

namespace eq::ui {

/// The lime a keycap lights in when its key names no colour.
inline constexpr view::Color kKeyLight = 0xFFEFFF3D;

struct EqKey {
  std::string semanticLabel;
  /// With the key's own context, so that a menu can open below it.
  std::function<void(view::Context&)> onTap;
  /// The key's glyph or text, drawn in the colour given.
  std::function<view::View(view::Color)> face;
  /// Down and lit.
  bool lit = false;
  std::optional<view::Color> litColor;
  /// A dim colour the key shows while not lit.
  std::optional<view::Color> tint;
  std::optional<bool> toggled;
  std::optional<std::string> tooltip;
  double width = 40;
};

/// Flat keys joined into one group, 30 px tall.
struct EqKeys {
  std::vector<EqKey> keys;
  double height = 30;
  view::View build(view::Context& context) const;
};

/// The light of key `i` of `keys` as its neighbours see it: its lit colour while lit, else its tint at 40 %.
std::optional<view::Color> litAt(const std::vector<EqKey>& keys, int i);

/// Raised keycaps 6 px apart whose light glows around them and on their neighbours' rims.
struct EqKeycapRow {
  std::vector<EqKey> keys;
  double gap = 6;
  double height = 32;
  view::View build(view::Context& context) const;
};

/// One raised key of a row.
struct EqKeycap {
  EqKey key;
  double height = 32;
  std::optional<view::Color> leftLight;
  std::optional<view::Color> rightLight;
  view::View build(view::Context& context) const;
};

/// A dynamic band's threshold, set between −60 and 0 dB, over the band's two live levels.
struct EqThresholdMeter {
  bool enabled = true;
  std::optional<double> leftDb;
  std::optional<double> rightDb;
  double thresholdDb = -30;
  double resetDb = -30;
  /// With a new threshold, only when it differs from the current one.
  std::function<void(double)> onChanged;
  std::string semanticLabel;
  double meterHeight = 76;

  /// The threshold a pointer `y` px below the meter's top means, to the nearest 0.5 dB.
  double thresholdAt(double y) const;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The preamp level between −12 and +12 dB; every press, drag and key asks `onSet` (the controller's manual
/// preamp) for a level.
struct EqPreampSlider {
  double levelDb = 0;
  std::function<void(double)> onSet;
  /// The level is the automatic preamp's.
  bool automatic = false;
  double width = 200;

  /// The level asked for at `x` px from the slider's left edge.
  double levelAt(double x) const;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace eq::ui
