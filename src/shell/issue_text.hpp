// The plain words for a server's trouble and the forms its address is shown in: why it is offline, since when,
// the address without a user part, and a long path shortened in the middle.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace shell {

/// The host of the Plex account service, whose "Can't reach" texts are passed on as they are.
inline constexpr const char* kPlexAccountHost = "plex.tv";

/// The reason a server is offline, reworded from its error text.
std::string describeIssue(const std::optional<std::string>& error,
                          const std::string& plexAccountHost = kPlexAccountHost);
/// "Not reachable", or "Not reachable since " and the local time.
std::string issueTitle(const std::optional<std::chrono::system_clock::time_point>& since);
/// The local hour and minute, each with two digits ("07:05").
std::string clockTime(std::chrono::system_clock::time_point time);
/// The address with everything up to its last "@" replaced by its scheme part, so no user or password shows.
std::string shownAddress(const std::string& address);
/// The path without its scheme, shortened in the middle ("host/…/b/c") until `fits` accepts it; the last
/// segment always stays.
std::string middleTruncatePath(const std::string& path, const std::function<bool(const std::string&)>& fits);

}  // namespace shell
