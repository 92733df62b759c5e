/*
 * Maps command ids to the actions bound to them. bind and unbind change the one map, and run asks
 * canRun first, so an unbound id or one whose available says no gives false and does nothing.
 */
#include "commands/command_runner.hpp"

namespace commands {

void CommandRunner::bind(const base::OrderedMap<std::string, CommandAction>& actions) {
  for (const auto& [id, action] : actions) actions_.insert_or_assign(id, action);
}

void CommandRunner::unbind(const std::vector<std::string>& ids) {
  for (const auto& id : ids) actions_.erase(id);
}

bool CommandRunner::canRun(const std::string& id) const {
  const auto* action = actions_.get(id);
  if (!action) return false;
  return !action->available || action->available();
}

bool CommandRunner::run(const std::string& id) {
  if (!canRun(id)) return false;
  // A copy: the action may unbind itself while it runs.
  const auto action = *actions_.get(id);
  if (action.run) action.run();
  return true;
}

}  // namespace commands
