// The servers half of the sources page: a card per saved server saying whether it is connected, where it is and
// what its libraries are, with the actions that add, reconnect, edit, rename and remove servers. A connected
// server's card opens to its libraries. Everything changes through the application state; the panel keeps only
// which cards are open.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kz_core/lan_host.hpp"
#include "kz_core/music_backend.hpp"
#include "view/core.hpp"

namespace sources {

struct ServerPanel {
  std::shared_ptr<view::StateBase> createState() const;
};

/// "on your computer", "on your network" or "remote" for a connected server.
std::string serverWhere(const kz::MusicBackend& backend, const kz::ThisComputer& computer);

/// The heading of a server card: its logo, title (or a name renamed in place), status, subtitle, artists line
/// and actions, which wrap under the text in a narrow card.
struct ServerHead {
  std::string title;
  std::string subtitle;
  /// The source kind whose logo leads; the generic server icon when none has one.
  std::string mark;
  /// Used instead of the logo (the cloud of a shared server).
  std::string icon;
  view::View status;
  view::View artists;
  bool warning = false;
  std::vector<view::View> actions;
  /// Replaces the title text.
  view::View name;
  view::View build(view::Context& context) const;
};

/// The artists-pass progress of the server with that tag: a line of the same height when there is none.
struct ArtistsCount {
  std::string tag;
  view::View build(view::Context& context) const;
};

}  // namespace sources
