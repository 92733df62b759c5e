#include "start/start_stages.hpp"

#include <exception>

#include "base/log.hpp"
#include "start/root_view.hpp"
#include "view/platform/window.hpp"

namespace start {

namespace {

base::Task<> openWindow(std::shared_ptr<StartContext> context) {
  context->window = std::make_unique<view::platform::Window>(
      RootView{}, view::platform::WindowOptions{.title = "Kestrune", .container = context->host.view});
  context->window->show();
  co_return;
}

}  // namespace

std::vector<StartStage> startStages() {
  return {
      {"window", openWindow},
  };
}

base::Task<> runStages(std::vector<StartStage> stages, std::shared_ptr<StartContext> context) {
  for (const auto& stage : stages) {
    try {
      co_await stage.run(context);
    } catch (const std::exception& error) {
      base::log("start stage {} failed: {}", stage.name, error.what());
    }
  }
}

}  // namespace start
