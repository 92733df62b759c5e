// The presets panel's drop area for adding presets: files and folders dropped on it are imported into the preset
// library, with progress while that runs and a report of what happened once it is done. "Add more" shows the drop
// area again and "Done" leaves. UI thread only.
#pragma once

#include <memory>
#include <string>

#include "view/core.hpp"
#include "visualizer/milkdrop_presets.hpp"

namespace ui::visualizer {

/// The report's title and text for what an import did.
struct ImportReportText {
  std::string title;
  std::string text;
};
ImportReportText importReportText(const ::visualizer::MilkdropImport& report);

struct ImportSurface {
  std::shared_ptr<::visualizer::MilkdropPresets> presets;
  view::Action onDone;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::visualizer
