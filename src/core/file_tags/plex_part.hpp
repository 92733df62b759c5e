// The address from which a Plex track's file is read for its own tags.
#pragma once

#include <string>

namespace core {

/// The same address with the query parameter `download` set to "1" (replacing an earlier value), every other
/// parameter kept. An address that cannot be parsed comes back unchanged.
std::string plexPartForReading(const std::string& uri);

}  // namespace core
