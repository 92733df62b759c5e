// A one-line field that edits a name in place inside a list or menu row. It takes the focus as it appears with its
// whole text selected, and reports once: Enter or a focus loss gives the trimmed name, Escape (or a name left
// empty) cancels. A name the receiver refuses leaves the field open, to report the corrected one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "view/core.hpp"
#include "view/text.hpp"

namespace fx {

struct InlineName {
  /// What the field starts with.
  std::string text;
  /// What assistive technology calls it ("New preset name"); not shown.
  std::string label;
  /// With the trimmed name; answers whether it took the name. A refused name keeps the field open and able to
  /// report again.
  std::function<bool(const std::string&)> onDone;
  /// Escape, or a name that trims to nothing.
  view::Action onCancel;
  /// Longer input is cut at this many characters as it is typed.
  int maxLength = 60;
  view::TextStyle style;
  double height = 34;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace fx
