// The full visualizer the main window lays over its page area while the user has it on: the MilkDrop view over the
// preset library (or, once the program has it, the tunnel), a row of plate controls at the bottom left that shows
// while the pointer is over the panel, and the presets side panel when the program has one. UI thread only.
#pragma once

#include <functional>
#include <memory>

#include "view/core.hpp"
#include "visualizer/milkdrop_presets.hpp"
#include "visualizer/visualizer_feed.hpp"

struct KestrunePresetview;

namespace ui::visualizer {

/// What the tunnel's view is given.
struct TunnelInputs {
  std::shared_ptr<::visualizer::VisualizerFeed> feed;
  int speed = 3;
  bool mouse = false;
  bool roll = true;
};

/// What the presets side panel is given.
struct PresetsPanelInputs {
  std::shared_ptr<::visualizer::MilkdropPresets> presets;
  view::Action onClose;
  /// Opened to add presets.
  bool importing = false;
};

struct VisualizerPanel {
  std::shared_ptr<::visualizer::VisualizerFeed> feed;
  std::shared_ptr<::visualizer::MilkdropPresets> presets;
  /// Show the tunnel whatever the settings say (the visualizer was turned on with Ctrl, Alt and Shift held).
  bool forceTunnel = false;
  /// The render plug-in's table; none when it is absent.
  const KestrunePresetview* channel = nullptr;
  /// The tunnel's view; without it the panel shows MilkDrop whatever the settings say.
  std::function<view::View(view::Context&, const TunnelInputs&)> tunnel;
  /// The presets side panel; without it the preset name only shows the name.
  std::function<view::View(view::Context&, const PresetsPanelInputs&)> presetsPanel;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::visualizer
