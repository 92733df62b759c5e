// The artwork well, the square (or round) place that shows a picture and takes a new one by a click (the caller's
// file chooser) or a file dropped from the desktop, and the artwork page built around it. Neither reads or writes
// files: every action is the caller's, which checks what was dropped, reads it and stages the change.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/fx/icon.hpp"
#include "view/core.hpp"

namespace ui::info {

struct ArtworkWell {
  /// The current picture; none shows the empty well.
  view::View child;
  /// A picture is being read or applied: no drops, no clicks, a spinner.
  bool busy = false;
  /// A click on the empty well.
  view::Action onPick;
  /// The first file dropped on the well, as a path.
  std::function<void(const std::string& path)> onDrop;
  /// None: no remove button.
  view::Action onRemove;
  double width = 260;
  double height = 260;
  /// A well no wider than twice its radius is round.
  double radius = 10;
  /// The word for what it holds ("artwork", "photo"), in "Add …" and "Remove …".
  std::string noun = "artwork";
  /// The empty well's first line; none for "Drop an image".
  std::optional<std::string> title;
  /// Its second line; none for "or click to choose", an empty text for no second line.
  std::optional<std::string> hint;
  fx::FxIconData icon;
  /// The remove button at the lower right corner rather than the upper right.
  bool removeAtBottom = false;
  std::shared_ptr<view::StateBase> createState() const;

  bool round() const { return width <= 2 * radius; }
  /// Where the remove button stands from the right and from the top (or bottom) edge.
  double removeInsetX() const { return round() ? 0.08 * width : 6; }
  double removeInsetY() const { return round() && !removeAtBottom ? 0.08 * height : 6; }
};

/// The dashed outline of the empty well: 5 drawn, 4 left out, 1.5 wide, 0.75 inside the box.
void paintDashedWell(view::Canvas& canvas, view::Size size, view::Color color, double radius);

/// The artwork page: a 260 square well (a plain preview where the picture cannot be set) beside the heading, the
/// technical line, the note and the actions. A missing action removes its control.
struct ArtworkPanel {
  view::View art;
  bool busy = false;
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::string> note;
  /// The note reports a staged change (drawn in the accent).
  bool noteIsChange = false;
  view::Action onRevert;
  view::Action onFind;
  view::Action onChoose;
  std::function<void(const std::string& path)> onDrop;
  view::Action onRemove;
  view::View build(view::Context& context) const;
};

/// True for the names of pictures the dialogs take: .jpg, .jpeg, .png and .webp in any letter case.
bool isPictureName(const std::string& path);

}  // namespace ui::info
