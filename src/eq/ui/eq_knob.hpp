// The equalizer's rotary knob: a label, a dial over 270° on a linear or logarithmic scale, and a value that can be
// typed into. It turns by vertical drag, the wheel and the keys, resets on a double click, and is one slider for
// assistive technology. The value lives with the owner, which rebuilds the knob after each change.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "view/core.hpp"

namespace eq::ui {

struct EqKnob {
  std::string label;
  double value = 0;
  double min = 0;
  /// Greater than min; with `logarithmic`, min is above 0.
  double max = 1;
  double resetValue = 0;
  /// The owner's formatting of the value, shown under the dial.
  std::string valueText;
  std::optional<std::string> unit;
  std::function<void(double)> onChanged;
  std::optional<std::string> semanticLabel;
  /// Steps multiply the value by `step` (a ratio above 1) instead of adding it.
  bool logarithmic = false;
  double step = 1;
  /// Where the value arc starts (0 dB of a gain); the bottom of the travel when absent.
  std::optional<double> origin;
  bool enabled = true;
  /// The label when absent.
  std::optional<std::string> tooltip;
  double width = 64;
  /// What typing starts with; the value text when absent.
  std::optional<std::string> editText;
  /// Typed text is read as a frequency.
  bool frequencyInput = false;
  /// Applied to every value reached by turning (drag, wheel, keys, a reader's steps); not to typed, reset, Home or
  /// End values.
  std::function<double(double)> snap;

  /// Where `v` lies on the travel, 0 to 1.
  double positionOf(double v) const;
  /// The value at a place on the travel.
  double valueAt(double t) const;
  /// `n` steps from the current value, within the bounds.
  double stepped(int n) const;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace eq::ui
