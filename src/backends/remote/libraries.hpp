// Choosing which of a server's music libraries a query covers.
#pragma once

#include <vector>

#include "kz_core/library.hpp"
#include "kz_core/music_backend.hpp"

namespace backends::remote {

/// Every library when `filter` is none, else those whose id it holds, in the order of `libraries`.
std::vector<kz::Library> selectLibraries(const std::vector<kz::Library>& libraries, const kz::LibraryFilter& filter);

}  // namespace backends::remote
