// The sources screens' wording as pure functions: track and library counts, and addresses as they are
// shown (never with a user name or password in them).
#pragma once

#include <cstdint>
#include <string>

namespace sources {

/// "1 track", "0 tracks", "1,234 tracks".
std::string tracksText(std::int64_t count);
/// "1 file", "0 files", "1,234 files".
std::string filesText(std::int64_t count);
/// How many of a server's `total` libraries are on and how many of those hold audiobooks; empty for one library,
/// all on, of music.
std::string libraryCountText(int total, int off, int books);
/// The address without a user part before an at sign ("http://ann:pw@host" is "http://host").
std::string shownAddress(const std::string& address);
/// The address without a leading scheme ("http://host:4533" is "host:4533").
std::string withoutScheme(const std::string& address);

}  // namespace sources
