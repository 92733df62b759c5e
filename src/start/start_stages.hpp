// The start routine as a short list of named stages, run one after another in a fixed order. A later part of the
// program joins by adding its stage at its place in the list; each stage gets the start context and may await.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "start/start_context.hpp"

namespace start {

struct StartStage {
  std::string name;
  std::function<base::Task<>(std::shared_ptr<StartContext>)> run;
};

/// The program's stages, in order.
std::vector<StartStage> startStages();

/// Runs the stages in order; a stage that fails is logged with its name and the start goes on with the next.
base::Task<> runStages(std::vector<StartStage> stages, std::shared_ptr<StartContext> context);

}  // namespace start
