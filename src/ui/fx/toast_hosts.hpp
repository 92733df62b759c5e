// The program's toasts: every notice shows as the kit's raised card that slides into place. The root host shows
// them at the bottom of what it holds; in the main window the shell's host shows them from the top, below its
// header.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "view/core.hpp"
#include "view/geometry.hpp"
#include "view/toasts.hpp"

namespace fx {

/// One toast's card: the content on the kit's toast surface, sliding down 14 px into place when it first shows.
struct ToastCard {
  view::View content;
  /// 16 px left and right, 14 above and below, unless given.
  std::optional<view::Insets> padding;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Content of a toast that asks for its own padding inside the card.
struct PaddedToast {
  view::Insets padding;
  view::View child;
  view::View build(view::Context&) const { return child; }
};

/// The toast host around the application's content: toasts at the bottom, one at a time.
struct UprightToasts {
  view::View child;
  view::View build(view::Context& context) const;
};

/// The library shell's toast host: its toasts come in from the top, `topInset` below its top edge.
struct ToastsAtTop {
  double topInset = 58;
  view::View child;
  view::View build(view::Context& context) const;
};

/// The toast host above `context`, held weakly so that work that outlives the view can still say how it ended; empty
/// when there is none. A dialog over the window has the host of the view it was opened from.
std::weak_ptr<view::ToastsState> toastHostOf(view::Context& context);

/// Gives the views below `host` as their toast host (for a dialog, which lies outside every host, the one of the view
/// it was opened from).
view::View withToastHost(std::weak_ptr<view::ToastsState> host, view::View child);

/// Shows `text` as a toast on `host` (in the toast's text style) when the host is still there.
void showToast(const std::weak_ptr<view::ToastsState>& host, std::string text);

}  // namespace fx
