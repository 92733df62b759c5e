// The one place where a command id turns into an action: screens bind what they implement while they are up, and
// callers that are no screens (the remote control) ask whether a command can run now and run it by id.
// UI thread only; one for the run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/ordered_map.hpp"
#include "base/task.hpp"

namespace commands {

struct CommandAction {
  std::function<void()> run;
  /// Whether the command can run now; unset: always.
  std::function<bool()> available;
};

class CommandRunner {
 public:
  /// Adds the actions, replacing those bound before under the same ids.
  void bind(const base::OrderedMap<std::string, CommandAction>& actions);
  /// Removes the actions of the ids; ids not bound are ignored.
  void unbind(const std::vector<std::string>& ids);
  /// Whether a screen has bound an action to the id, whether or not it can run now.
  bool bound(const std::string& id) const { return actions_.get(id) != nullptr; }
  bool canRun(const std::string& id) const;
  /// Runs the command when it can run now; says whether it ran.
  bool run(const std::string& id);

  /// Brings the main window forward before a command from outside; set while the library shell is up.
  std::function<base::Task<>()> raise;

 private:
  base::OrderedMap<std::string, CommandAction> actions_;
};

}  // namespace commands
