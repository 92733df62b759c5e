// The small controls settings rows are made of: the number stepper, the drop-down field of a choice, the choice
// card, the notice pill, the note of a row that cannot be used now, and a group's section head. Only the stepper
// keeps state (its field while it is edited).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/fx/icon.hpp"
#include "view/core.hpp"

namespace kit {

/// `value` with `decimals` fixed digits, trailing zeros and point dropped, and "−" (U+2212) for a minus.
std::string kitFormatNumber(double value, int decimals);

/// `value` snapped to the grid of `step` (halves away from zero) and clamped to the range.
double kitSnap(double value, double step, double minimum, double maximum);

/// The number typed into a stepper, with either minus sign, spaces and commas left out and the stepper's `unit` after
/// it allowed; none when anything else is in the text (a letter, "e") or what is left is no number.
std::optional<double> kitParseNumber(const std::string& text, const std::string& unit = {});

/// Lower and raise buttons around a field for one number; typed text is taken on Enter or when the field is left.
struct KitStepper {
  /// The row's title, for the buttons' labels.
  std::string title;
  double value = 0;
  double minimum = 0;
  double maximum = 100;
  double step = 1;
  std::string unit;
  int decimals = 0;
  std::function<void(double)> onChange;
  std::shared_ptr<view::StateBase> createState() const;
};

/// A drop-down field showing the current choice; a tap is given the field's own context to place a menu under.
struct KitSelect {
  std::string label;
  std::function<void(view::Context&)> onTap;
  std::string title;
  /// The width the parent gives when absent.
  std::optional<double> width;
  view::View build(view::Context& context) const;
};

/// A card of one choice, with a picture, a label, a description and the radio mark.
struct KitChoiceCard {
  bool selected = false;
  view::Action onTap;
  std::string label;
  std::string description;
  std::function<view::View(view::Context&, bool selected)> picture;
  view::View build(view::Context& context) const;
};

/// A small pill after a row's title.
struct KitNotice {
  std::string text;
  std::optional<fx::FxIconData> icon;
  view::View build(view::Context& context) const;
};

/// Why a row cannot be used now, and a link that helps when there is one.
struct KitBlocked {
  std::string text;
  std::string linkLabel;
  view::Action onLink;
  view::View build(view::Context& context) const;
};

/// The head of a group of rows: its title, a line under it, and a view at the right.
struct KitSectionHead {
  std::string title;
  std::string subtitle;
  view::View trailing;
  view::View build(view::Context& context) const;
};

}  // namespace kit
