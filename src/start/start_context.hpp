// What the start routine builds and keeps for the whole run: the services, the main window and the facts of this
// start. Every stage of the routine gets it, and the callbacks that services reach each other by hold it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/preferences.hpp"
#include "start/entry.hpp"

namespace view::platform {
class Window;
}

namespace start {

struct StartContext {
  Embedded host;
  /// The raw command line (after the program name).
  std::vector<std::string> arguments;

  std::shared_ptr<base::Preferences> preferences;
  std::unique_ptr<view::platform::Window> window;

  StartContext(Embedded host, std::vector<std::string> arguments);
  ~StartContext();
};

}  // namespace start
