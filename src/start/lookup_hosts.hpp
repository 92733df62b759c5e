// Other hosts for the online services, from KESTRUNE_LOOKUP_HOSTS, a developer's setting: entries such as
// "musicbrainz=http://127.0.0.1:8080", separated by spaces, so that the real program can be tried against local
// servers. Each names a service and an http or https origin (no path, query or user); anything else is left out
// with a log line.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace start {

/// The hosts a setting names, by service: "apple", "clips", "musicbrainz", "coverart", "commons", "listenbrainz",
/// "lastfm"; each origin without a trailing slash.
std::map<std::string, std::string> lookupHostsIn(std::string_view setting);
/// The hosts KESTRUNE_LOOKUP_HOSTS names; none when it is unset.
std::map<std::string, std::string> lookupHosts();

/// Replaces `field` with the host named `name` followed by `path`, when one is named.
void takeHost(const std::map<std::string, std::string>& hosts, const std::string& name, std::string& field,
              std::string_view path = {});

}  // namespace start
