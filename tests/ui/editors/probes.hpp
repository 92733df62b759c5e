// Views the editors' tests build their menus and dialogs from: one that hands the test a live context, and a button
// that acts from where it stands. Header only.
#pragma once

#include <functional>

#include "ui/fx/buttons.hpp"
#include "view/box.hpp"
#include "view/core.hpp"

namespace ui::editors {

/// Lets a test make menu entries with a live context.
struct Probe {
  std::function<void(view::Context&)> use;
  view::View build(view::Context& context) const {
    use(context);
    return view::Box{};
  }
};

/// A button that runs `open` from where it stands, as a menu entry of the view would.
struct Opener {
  std::function<void(view::Context&)> open;
  view::View build(view::Context& context) const {
    return fx::FxPill{.label = "Open", .onTap = [&context, open = open] { open(context); }};
  }
};

}  // namespace ui::editors
