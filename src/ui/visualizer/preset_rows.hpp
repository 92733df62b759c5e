// The rows of the presets panel's lists and its view tabs. A preset row shows one preset with its marks (current,
// selected, hidden, favourite) and its star and eye buttons; a folder row shows a favourites folder or a kind, open
// or closed, with its count, and holds the name field while the folder is being named. Rows keep nothing but the
// pointer's hover; the panel rebuilds them with new values.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "state/preset_folders.hpp"
#include "ui/fx/icon.hpp"
#include "ui/visualizer/preset_lines.hpp"
#include "view/core.hpp"
#include "view/events.hpp"

namespace ui::visualizer {

/// The star of a favourite.
const fx::FxIconData& filledStar();

struct PresetRow {
  std::shared_ptr<::visualizer::MilkdropPresets> presets;
  MilkdropPreset preset;
  /// A primary click, with the modifiers held at the press.
  std::function<void(const view::Modifiers&)> onTap;
  /// A secondary press, at its window position.
  std::function<void(view::Point)> onMenu;
  std::function<void(bool)> onFavorite;
  std::function<void(bool)> onHide;
  bool selected = false;
  bool dragged = false;
  bool compact = false;
  int depth = 0;
  view::View build(view::Context& context) const;
};

struct FolderRow {
  state::PresetFolder folder;
  int count = 0;
  bool open = false;
  bool empty = false;
  int depth = 0;
  bool naming = false;
  bool dropTarget = false;
  view::Action onToggle;
  /// None for a kind.
  std::function<void(view::Point)> onMenu;
  std::function<void(std::optional<std::string>)> onNamed;
  view::View build(view::Context& context) const;
};

/// One tab of the strip.
struct Tab {
  std::string label;
  bool selected = false;
  view::Action onTap;
  view::View build(view::Context& context) const;
};

/// The strip "All", "Favs", "Hidden".
struct Tabs {
  PresetsShown shown = PresetsShown::all;
  std::function<void(PresetsShown)> onSelect;
  view::View build(view::Context& context) const;
};

}  // namespace ui::visualizer
