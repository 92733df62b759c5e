// The search palette's choices above its results: the row of kinds a search is narrowed to, and the chip that says
// which libraries are searched. Both are drawn from the values the palette gives them and report a choice through
// their callbacks. They are stops of the palette's own focus cycle (Ctrl+Tab), pressed with Enter or Space; plain
// Tab stays the palette's key for the next kind. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kz_core/library.hpp"
#include "ui/search/palette_model.hpp"
#include "view/core.hpp"

namespace ui::search {

/// One tab per kind offered, in their order: the current one filled with a bold, bright label; the page's own ("In
/// …") tinted in the accent colour with its cover before the label. Assistive technology reads a tab list with the
/// current tab selected. When the kind changes while one of the tabs holds the focus, the focus moves to the new
/// current tab, so that the keyboard and a reader stay on the kind shown.
struct KindTabs {
  struct Tab {
    SearchScope scope;
    std::string label;
  };
  std::vector<Tab> tabs;
  SearchScope current = SearchScope::all;
  /// The cover on the page's own tab.
  std::optional<std::string> hereArt;
  /// The narrow layout: the tabs alone in a strip that scrolls sideways; else they share the row with the hint.
  bool slim = false;
  std::function<void(SearchScope)> onPick;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The header's pill of the libraries searched: up to four overlapping dots in their colours and a label. With a
/// toggle it reacts to the pointer, shows its tip below and is a button; without one it is a plain label.
struct LibraryChip {
  std::vector<kz::Library> libraries;
  std::string label;
  std::string tip;
  view::Action onToggle;
  view::View build(view::Context& context) const;
};

}  // namespace ui::search
