// Where the Plex account service and its sign-in page live: the real service's addresses unless a setting or a
// test says otherwise.
#pragma once

#include <string>

namespace backends::plex {

struct PlexHosts {
  /// The account service's base address, ending in "/"; method paths ("api/v2/pins") follow it directly.
  std::string account = "https://plex.tv/";
  /// The account web app's sign-in page; the PIN's fragment follows it.
  std::string signInPage = "https://app.plex.tv/auth";
};

}  // namespace backends::plex
