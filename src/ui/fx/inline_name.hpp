// A one-line field that edits a name in place inside a list or menu row. It takes the focus as it appears with its
// whole text selected, and reports once: Enter or a focus loss gives the name, Escape cancels. It reports in one of
// two ways. With `onDone` the name is trimmed, a blank one cancels, a name the receiver refuses leaves the field open
// to report the corrected one, and a field that goes away unfinished reports nothing. With `onNamed` the text goes
// as typed (the receiver judges it), Escape gives none, and a field that goes away unfinished commits its text just
// after the teardown, so that an edit is never lost.
#pragma once

#include <functional>
#include <memory>
#include <optional>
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
  /// Instead of `onDone` and `onCancel`: the text as typed, or none for Escape; called at most once.
  std::function<void(std::optional<std::string>)> onNamed;
  /// Longer input is cut at this many characters as it is typed.
  int maxLength = 60;
  view::TextStyle style;
  double height = 34;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace fx
