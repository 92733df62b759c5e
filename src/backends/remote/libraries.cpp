/*
 * Narrows a server's libraries by id; a filter that is set but holds no ids selects none, unlike
 * an absent one.
 */
#include "backends/remote/libraries.hpp"

namespace backends::remote {

std::vector<kz::Library> selectLibraries(const std::vector<kz::Library>& libraries, const kz::LibraryFilter& filter) {
  if (!filter) return libraries;
  std::vector<kz::Library> out;
  for (const auto& library : libraries)
    if (filter->contains(library.id)) out.push_back(library);
  return out;
}

}  // namespace backends::remote
