// The band at the top of the main window that stands in for the desktop's title bar: the brand, Back and Forward,
// the square action buttons and the window's caption buttons, with empty parts that move the window when dragged
// and maximise or restore it on a double click. Also the compact header of small windows and the bare caption
// buttons the collapsed player shows.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "view/color.hpp"
#include "view/core.hpp"

namespace ui::shell {

/// The header's height.
inline constexpr double kHeaderHeight = 48;
/// Below this row width (band width less its side insets) the word mark leaves and the brand mark stays.
inline constexpr double kWordmarkRoom = 720;

/// Every callback may be absent; a button whose callback is absent is not shown.
struct AppHeader {
  bool canGoBack = false;
  bool canGoForward = false;
  /// Back and Forward show only when `onBack` is given.
  view::Action onBack;
  view::Action onForward;
  /// How far from the window's left edge Back starts (the content card's left edge in the shell).
  std::optional<double> leadWidth;
  view::Action onSearch;
  view::Action onFeedback;
  view::Action onSettings;
  view::Action onCollapse;
  bool showBrand = false;
  view::View build(view::Context& context) const;
};

/// A 48 px bar with a title and the minimise and close buttons, for the compact window; dragging it moves the
/// window.
struct CompactHeader {
  std::string title;
  view::View build(view::Context& context) const;
};

/// Minimise and close as two small buttons, for views that draw their own top (the collapsed player).
struct WindowCaptionButtons {
  view::View build(view::Context& context) const;
};

/// The child made into a window drag area: a drag that starts anywhere on it moves the window (a press on one
/// of its buttons too, which then forgets the press); with `doubleClick`, a double click on an empty part
/// maximises or restores the window.
struct DragToMove {
  view::View child;
  bool doubleClick = true;
  std::optional<view::Color> background;
  view::View build(view::Context& context) const;
};

/// Minimise, maximise or restore (with `maximize`) and close.
struct WindowButtons {
  bool maximize = true;
  view::View build(view::Context& context) const;
};

}  // namespace ui::shell
