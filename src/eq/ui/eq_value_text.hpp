// A number of the equalizer shown as text that can be typed into in place: every text that reads as a number is
// applied at once, Enter keeps it, Escape puts back the value from before the edit.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "view/color.hpp"
#include "view/core.hpp"

namespace eq::ui {

struct EqValueText {
  /// The value as shown, without its unit.
  std::string displayText;
  /// The number the display shows; Escape puts it back when the edit applied another.
  double value = 0;
  /// With each number typed, and with the kept value when Escape undoes what was typed. Ranges and rounding are
  /// its business.
  std::function<void(double)> onChanged;
  std::string semanticLabel;
  std::optional<std::string> unit;
  double fontSize = 12;
  double height = 22;
  double editWidth = 64;
  double sidePadding = 6;
  std::optional<double> editFontSize;
  view::Color textColor = 0xFFEDEDF1;
  std::optional<view::Color> background;
  /// The unit after one space in the text's own style; else after 4 px in smaller grey text.
  bool inlineUnit = false;
  /// Read typed text as a frequency ("2k", "1,000").
  bool frequencyInput = false;
  /// What an edit starts with; the display text when absent.
  std::optional<std::string> editText;
  /// False: shown only; no press, no edit, hidden from assistive technology (a disabled knob's value).
  bool enabled = true;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace eq::ui
