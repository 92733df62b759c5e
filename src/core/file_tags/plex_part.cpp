/*
 * Walks the query parameters, turning each `download` into "1" and appending one only when none
 * was there, so a second call adds nothing more.
 */
#include "core/file_tags/plex_part.hpp"

#include "base/uri.hpp"

namespace core {

std::string plexPartForReading(const std::string& uri) {
  auto parsed = base::Uri::parse(uri);
  if (!parsed) return uri;
  auto params = parsed->queryParams();
  bool set = false;
  for (auto& [name, value] : params)
    if (name == "download") {
      value = "1";
      set = true;
    }
  if (!set) params.emplace_back("download", "1");
  return parsed->withQuery(params).toString();
}

}  // namespace core
