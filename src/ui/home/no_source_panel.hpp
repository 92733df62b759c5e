// What covers the library's page area when there is nothing to show: the servers the chosen libraries live on
// cannot be reached (or want a new sign-in), with Retry, Sign in and Show all sources.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "view/core.hpp"

namespace app {
class ServerSource;
}

namespace ui::home {

/// The sources the library view waits on; the caller rebuilds when the filter or the application state change.
std::vector<std::shared_ptr<app::ServerSource>> watchWaitingOn(view::Context& context);

/// The names of the sources for a sentence: "A", "A and B", "A, B and C".
std::string namesOf(const std::vector<std::shared_ptr<app::ServerSource>>& sources);

/// Invisible and deaf to the pointer while nothing is awaited; fades in over 220 ms when something is.
struct NoSourcePanel {
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::home
