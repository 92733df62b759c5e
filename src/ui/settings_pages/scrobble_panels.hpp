// The scrobbling account panels of the Playback page: a form that connects a ListenBrainz or Last.fm account, the
// Last.fm step that waits for the user to allow access in the browser, or the connected account with a way to
// disconnect it. The panels keep only what is being typed and a busy flag; the accounts, their secrets and the
// sign-in belong to the scrobblers, whose notifications rebuild the panels. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "view/core.hpp"

namespace settings_pages {

/// "1 play", otherwise the count followed by " plays".
std::string playsWaiting(std::int64_t count);

/// Opens a web page in the user's browser, only over http or https; failures to open it are ignored.
void openWebPage(view::Context& context, const std::string& uri);

/// A button joined to the end of a single-line input, at its full height; without an action it is dimmed and does
/// nothing.
struct KitInputAddon {
  std::string label;
  view::Action action;
  view::View build(view::Context& context) const;
};

struct ListenBrainzAccountPanel {
  view::View build(view::Context& context) const;
};

struct LastFmAccountPanel {
  view::View build(view::Context& context) const;
};

}  // namespace settings_pages
