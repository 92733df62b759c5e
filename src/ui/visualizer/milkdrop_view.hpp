// The MilkDrop visualisation of what plays: the render plug-in's picture at the size of the space given, fed the
// playing track's sound and the preset library's current preset, faded in out of a blur once the renderer has
// something to show. With no plug-in, or a renderer that failed, a sentence takes the picture's place. UI thread
// only.
#pragma once

#include <memory>

#include "view/core.hpp"
#include "visualizer/milkdrop_presets.hpp"

struct KestrunePresetview;

namespace ui::visualizer {

struct MilkdropView {
  std::shared_ptr<::visualizer::MilkdropPresets> presets;
  /// Change preset every 30 seconds.
  bool autoNext = true;
  /// The render plug-in's table; none when it is absent.
  const KestrunePresetview* channel = nullptr;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::visualizer
