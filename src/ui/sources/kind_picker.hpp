// Whether a library or folder holds music or audiobooks: the small picker beside its name, and the right-click
// menu that libraries and folders share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace sources {

struct KindPicker {
  std::string name;
  bool books = false;
  std::function<void(bool)> onKind;
  view::View build(view::Context& context) const;
};

/// Opens the menu of a library or folder at a point: "Rename" (with `onRename`), "Holds audiobooks", then the
/// extra entries after a divider.
void openLibraryMenu(view::Context& context, view::Point at, bool books, std::vector<fx::FxMenuEntry> extra,
                     std::function<void(bool)> onKind, view::Action onRename);

}  // namespace sources
