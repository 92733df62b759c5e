// Around the equalizer panel: the element that reports the panel's laid-out size to its host (the equalizer window
// fits itself to it; the popover reads the natural height to see whether the app window has room), and the small
// check mark that shows beside a name just saved. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "view/core.hpp"
#include "view/geometry.hpp"

namespace eq::ui {

/// Takes exactly its child's size. After each layout in which the size changed it keeps the natural height (the
/// height less the grow height) for the whole program and, after the frame, calls `onSize` with the new size.
struct EqPanelSize {
  std::function<void(view::Size)> onSize;
  view::Size grow;
  view::View child;
  std::unique_ptr<view::Element> createElement() const;

  /// The panel's height at its base size as last laid out; none before the first layout.
  static std::optional<double> lastHeight();
};

/// A green tick read as "Saved", which fades away and loses its label ten seconds after it first shows. Key it by
/// the save count, so that every save shows a new one.
struct EqSavedMark {
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace eq::ui
