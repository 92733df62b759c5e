// The first-run screen: where the user's music is, as four cards (Plex, a folder, a Subsonic-compatible server,
// Jellyfin or Emby), or, while a Plex sign-in waits for the browser, the panel that says so. It holds no state of
// its own: it shows the application state and starts what the cards ask for there.
#pragma once

#include "view/core.hpp"

namespace sources {

struct SignInScreen {
  view::View build(view::Context& context) const;
};

}  // namespace sources
