// The frame the editors' dialogs share: a title, a body of a given width and a row of pills at the right, announced
// as an alert. The kit's alert dialog has one fixed width; these need the width their rows are laid out for.
// UI thread only.
#pragma once

#include <string>
#include <vector>

#include "ui/fx/buttons.hpp"
#include "view/core.hpp"

namespace ui::editors {

struct EditorDialog {
  std::string title;
  double width = 420;
  /// Top to bottom under the title, each stretched across the body.
  std::vector<view::View> body;
  /// The confirming pill last; none for a dialog that closes by its rows or the usual dismissal.
  std::vector<view::View> actions;
  view::View build(view::Context& context) const;
};

/// A pill 36 high that closes the dialog of `context` with `answer`.
view::View answerPill(view::Context& context, std::string label, bool answer, bool primary, std::string key = {});

/// A line of 13 pt text in the muted colour, wrapping.
view::View mutedLine(view::Context& context, std::string text);

/// The text, or "Unknown album" when it is blank.
std::string albumTitleOrUnknown(const std::string& title);

}  // namespace ui::editors

namespace ui::editors {

/// A row of a dialog's list that acts when tapped or pressed with Enter: 8 round, filled with the raised colour
/// under the mouse (the fill changes over the kit's hover time), and with `chosen` filled and outlined in the
/// accent colour. Without `onTap` it does not react.
struct ListRow {
  view::Action onTap;
  std::string label;
  bool chosen = false;
  view::Insets padding = {12, 9, 12, 9};
  view::View child;
  view::View build(view::Context& context) const;
};

}  // namespace ui::editors
