// Music folders on network shares: a folder test that never blocks the UI thread, the share a path lies on, and
// the share sign-in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/task.hpp"

namespace kz::local {

/// How long a folder test may take before the folder counts as absent (an unreachable share can hang for long).
inline constexpr base::Duration kPathTestLimit = std::chrono::seconds(30);

/// Whether a folder exists at the path (links followed; a regular file does not count), tested on a thread of its
/// own. False on any failure and after `kPathTestLimit`; a test still hanging then is left to end by itself.
base::Task<bool> pathExists(std::string path);

/// The share a path lies on in UNC form (two backslashes, server, a backslash, share), or none for a path without
/// a server and a share. Slashes count as backslashes and doubled separators are ignored.
std::optional<std::string> shareRoot(std::string_view path);

/// Signs in to a share. Shares are mounted by the desktop here, so there is nothing to do: it completes at once.
base::Task<> connectShare(std::string root, std::string password, std::string user);

}  // namespace kz::local
