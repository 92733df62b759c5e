// The settings kit's modal dialog: a frame of title, subtitle, scrolling body and a footer of actions, and the
// pieces dialogs fill it with (a rounded group of rows, a label row, the accent "add" line, a small pill button).
// The dialog that uses them owns all state; show one with fx::showFxDialog.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/fx/icon.hpp"
#include "view/core.hpp"

namespace kit {

struct KitDialog {
  std::string title;
  std::string subtitle;
  view::View body;
  std::vector<view::View> actions;
  /// Stretched across the footer above its line of actions.
  view::View footerTop;
  /// At the left of the line of actions, given what the actions leave.
  view::View footerStart;
  double bodyTop = 24;
  double footerBottom = 20;
  double width = 520;
  view::View build(view::Context& context) const;
};

/// The space a kit dialog keeps above it in a window `height` high.
double kitDialogTop(double height);

/// The accent "add" line of a group; dimmed and deaf without `onPress`.
struct KitDialogAction {
  std::string label;
  view::Action onPress;
  view::View build(view::Context& context) const;
};

struct KitDialogGroup {
  std::vector<view::View> rows;
  std::optional<KitDialogAction> action;
  view::View build(view::Context& context) const;
};

struct KitDialogRow {
  std::string label;
  std::string second;
  view::View trailing;
  view::View build(view::Context& context) const;
};

/// An outlined pill; without `onPress` it takes no input at all (and is not dimmed).
struct KitDialogSmallButton {
  std::string label;
  view::Action onPress;
  std::optional<fx::FxIconData> leading;
  std::optional<fx::FxIconData> trailing;
  double height = 40;
  view::View build(view::Context& context) const;
};

}  // namespace kit
