// The kit's slider: a 4 px track in the theme's colours with a round thumb, dragged or tapped with the pointer
// and moved with the arrow keys.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "view/color.hpp"
#include "view/core.hpp"

namespace fx {

struct FxSlider {
  double value = 0;
  double min = 0;
  double max = 1;
  /// With the value while dragging (and for each key step).
  std::function<void(double)> onChanged;
  /// With the value when a drag or tap ends.
  std::function<void(double)> onChangeEnd;
  /// The active track and the thumb; the theme's text colour when absent.
  std::optional<view::Color> color;
  std::string label;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The value under `x` on a slider `width` wide, within [min, max].
double sliderValueAt(double x, double width, double min, double max);

}  // namespace fx
