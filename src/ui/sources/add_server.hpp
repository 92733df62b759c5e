// The one dialog through which a server is added, signed in to again or reconnected. It collects what is needed,
// closes, and hands back an action that runs after it has gone; the application state connects, saves and reports
// every failure in its own words. The only network work while it is open is Jellyfin's Quick Connect and a KZ
// Server's steps before sign-in.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/server_source.hpp"
#include "base/task.hpp"
#include "view/core.hpp"

namespace sources {

/// What the dialog hands back: run once it has closed.
using ServerAction = std::function<base::Task<>()>;

struct AddServerOptions {
  /// The saved server whose connection is being edited; none adds a new one.
  std::shared_ptr<app::ServerSource> editing;
  /// The kind ids that may be offered ("subsonic", "jellyfin", "emby", "plex", "kzserver"); none for all.
  std::optional<std::set<std::string>> kinds;
  /// Starts the Plex sign-in; without it Plex is not offered.
  std::function<void()> onPlex;
  /// A KZ Server's setup code: the dialog then makes its owner account.
  std::optional<std::string> setupCode;
  /// A KZ Server pairing link to start with, in the address field.
  std::optional<std::string> pairLink;
};

/// Opens the dialog on the window's root navigator; the task ends once the action it handed back has ended (at
/// once when it closed without one). The application state is the one provided above `context`.
base::Task<> showAddServerDialog(view::Context& context, AddServerOptions options = {});

/// The dialog itself, for the route `showAddServerDialog` opens.
struct AddServerDialog {
  AddServerOptions options;
  std::shared_ptr<view::StateBase> createState() const;
};

/// A Quick Connect code as it is read out: six characters in two groups of three, any other length unchanged.
std::string spacedCode(const std::string& code);

}  // namespace sources
