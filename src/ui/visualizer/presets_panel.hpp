// The visualizer's side panel over the MilkDrop preset library: browse it in three views (all presets, by name or by
// kind; favourites in folders of the user's own; hidden ones), search it, play a preset, select several, mark them,
// arrange favourites by dragging, and add presets through the import surface. It keeps nothing beyond the moment:
// what it shows comes from the library and the settings, and every change goes to one of them. UI thread only.
#pragma once

#include <memory>

#include "ui/visualizer/visualizer_panel.hpp"
#include "view/core.hpp"
#include "visualizer/milkdrop_presets.hpp"

namespace ui::visualizer {

struct MilkdropPresetsPanel {
  std::shared_ptr<::visualizer::MilkdropPresets> presets;
  view::Action onClose;
  /// Opens on the import surface.
  bool importing = false;
  std::shared_ptr<view::StateBase> createState() const;

  /// The panel's width.
  static constexpr double kWidth = 380;
};

/// The panel as the visualizer panel's side panel.
view::View milkdropPresetsPanel(view::Context& context, const PresetsPanelInputs& inputs);

}  // namespace ui::visualizer
