// The kit's text field: the layer's text field in the theme's look, for dialogs and forms. It is filled with the
// panel colour inside a 1 px outline that lightens while focused; its label rests inside the empty field and floats
// onto the top edge while the field is focused or holds text.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "view/core.hpp"
#include "view/text_field.hpp"

namespace fx {

struct FxTextField {
  std::shared_ptr<view::TextController> controller;
  /// Names the field; also what assistive technology reads.
  std::string label;
  /// Shown in the empty field while the label floats (always when there is no label).
  std::string hint;
  bool obscured = false;
  bool multiline = false;
  /// With `multiline`: the field grows up to this many lines (0: no limit).
  int maxLines = 0;
  bool enabled = true;
  bool autofocus = false;
  std::function<void(const std::string&)> onChanged;
  std::function<void(const std::string&)> onSubmit;
  view::Action onTapOutside;
  std::shared_ptr<view::StateBase> createState() const;

  /// How long the label takes to float up or settle back.
  static constexpr base::Duration kFloat{150};
  /// The floating label's size against the resting one.
  static constexpr double kFloatScale = 0.75;
};

}  // namespace fx
