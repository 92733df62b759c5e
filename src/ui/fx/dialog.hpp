// The kit's dialogs: the frame every dialog uses, opening one over a frosted backdrop, and the alert dialog of a
// title, a text and a row of pills.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "ui/fx/buttons.hpp"
#include "view/core.hpp"
#include "view/navigator.hpp"
#include "view/semantics.hpp"

namespace fx {

struct FxDialog {
  view::View child;
  view::Insets inset = view::Insets::all(24);
  view::Alignment align = view::Alignment::center();
  view::Role role = view::Role::dialog;
  std::string label;
  view::View build(view::Context& context) const;
};

/// A title, a text and actions (pills, the confirming one last), announced as an alert.
struct FxAlertDialog {
  std::string title;
  std::string text;
  /// Shown under the text (a field, a list).
  view::View content;
  std::vector<FxPill> actions;
  /// The text and content scroll between the title and the actions (for long fields).
  bool scrollable = false;
  view::View build(view::Context& context) const;
};

/// The route of a dialog over the blurred, lightly tinted page.
view::Route fxDialogRoute(std::function<view::View(view::Context&)> builder, bool barrierDismissible = true);
/// The same for a dialog opened from `caller`, whose toasts it shows.
view::Route fxDialogRoute(view::Context& caller, std::function<view::View(view::Context&)> builder,
                          bool barrierDismissible = true);

/// Opens a dialog on the window's root navigator; ends with the value it closes with, none when dismissed.
template <class R>
base::Task<std::optional<R>> showFxDialog(view::Context& context, std::function<view::View(view::Context&)> builder,
                                          bool barrierDismissible = true) {
  return view::navigatorOf(context, true).pushFor<R>(fxDialogRoute(context, std::move(builder), barrierDismissible));
}

/// The answer of a dialog that closes with yes or no; one dismissed answers no.
base::Task<bool> answeredYes(base::Task<std::optional<bool>> shown);
/// Ends once such a dialog has closed, whatever it answered.
base::Task<> untilClosed(base::Task<std::optional<bool>> shown);

}  // namespace fx
