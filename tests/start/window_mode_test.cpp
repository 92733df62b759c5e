#include "start/window_mode.hpp"

#include <gtest/gtest.h>

namespace start {
namespace {

using app::AppStage;

struct Step {
  AppStage stage;
  bool collapsedSetting;
  /// The mode handed to the window at this step, or none when it is left as it is.
  std::optional<bool> handed;
};

std::vector<std::optional<bool>> run(const std::vector<Step>& steps) {
  std::optional<bool> last;
  WindowModeSync sync([&](bool collapsed) { last = collapsed; });
  std::vector<std::optional<bool>> handed;
  for (const auto& step : steps) {
    last.reset();
    sync.sync(step.stage, step.collapsedSetting);
    handed.push_back(last);
  }
  return handed;
}

TEST(WindowModeSync, TheWindowIsCollapsedOnlyWhileTheLibraryIsOpeningOrReady) {
  const std::vector<std::vector<Step>> cases = {
      // A collapsed start that finds no source leaves collapsed mode for the sign-in screen, and returns to it once
      // a server is added and the library is ready.
      {{AppStage::loading, true, true},
       {AppStage::chooseSource, true, false},
       {AppStage::awaitingPin, true, std::nullopt},
       {AppStage::connecting, true, std::nullopt},
       {AppStage::ready, true, true}},
      // Falling back from the library to the picker gives the full window.
      {{AppStage::ready, true, true}, {AppStage::pickServer, true, false}},
      // While a server is added the window keeps its mode, unless none was handed over yet.
      {{AppStage::ready, true, true}, {AppStage::connecting, true, std::nullopt}, {AppStage::ready, false, false}},
      {{AppStage::connecting, true, true}},
      // The setting alone switches the ready library; off, every stage is full.
      {{AppStage::ready, false, false}, {AppStage::ready, true, true}, {AppStage::ready, false, false}},
      {{AppStage::loading, false, false}, {AppStage::chooseSource, false, std::nullopt}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::optional<bool>> expected;
    for (const auto& step : cases[i]) expected.push_back(step.handed);
    EXPECT_EQ(run(cases[i]), expected) << "case " << i;
  }
}

}  // namespace
}  // namespace start
