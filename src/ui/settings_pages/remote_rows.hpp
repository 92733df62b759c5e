// The read-outs and buttons of the remote-control rows: what the server is doing, the command URLs to copy, and a
// new token. Each follows the remote control and shows it as off while there is none.
#pragma once

#include <memory>
#include <string>

#include "remote/remote_api.hpp"
#include "view/core.hpp"

namespace settings_pages {

/// "Off", "Listening on 127.0.0.1:47812" or "Can’t listen on port 47812. Pick another."
std::string remoteStatusText(const remote::RemoteStatus& status);

struct RemoteStatusView {
  view::View build(view::Context& context) const;
};

/// Puts every command's name and URL on the clipboard; says "Copied" for a moment after.
struct CopyUrlsButton {
  std::shared_ptr<view::StateBase> createState() const;
};

/// Makes a new token, so that URLs with the old one stop working.
struct NewTokenButton {
  view::View build(view::Context& context) const;
};

}  // namespace settings_pages
