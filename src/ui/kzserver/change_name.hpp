// "Your name on …": changes the name the signed-in person signs in to a KZ Server with. The change goes through
// the application state, which keeps the new name in the saved server. UI thread only.
#pragma once

#include <memory>
#include <string>

#include "base/task.hpp"
#include "view/core.hpp"

namespace app {
class ServerSource;
}

namespace ui::kzserver {

struct KzChangeName {
  std::shared_ptr<app::ServerSource> source;
  /// The person's name on the server now.
  std::string current;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Opens the dialog; ends when it closes.
base::Task<> showKzChangeName(view::Context& context, std::shared_ptr<app::ServerSource> source, std::string current);

}  // namespace ui::kzserver
