/*
 * Converts genres to and from JSON and merges a track's genres with its album's, album order
 * first.
 */
#include "kz_core/genre.hpp"

#include <algorithm>

#include "kz_core/json_form.hpp"

namespace kz {

base::Json Genre::toJson() const {
  // Starting from an array makes a genre without libraries write [] here.
  base::Json j = {{"name", name}, {"libraries", base::Json::array()}};
  for (const auto& library : libraries) j["libraries"].push_back(library.toJson());
  return j;
}

Genre Genre::fromJson(const base::Json& json) {
  const form::Reader r(json, "Genre");
  return {r.text("name"), r.list("libraries", Library::fromJson)};
}

std::vector<std::string> genresWithAlbum(const std::vector<std::string>& trackGenres,
                                         const std::vector<std::string>& albumGenres) {
  if (albumGenres.empty()) return trackGenres;
  auto inAlbum = [&](const std::string& genre) {
    return std::find(albumGenres.begin(), albumGenres.end(), genre) != albumGenres.end();
  };
  // Also true for a track without genres.
  if (std::all_of(trackGenres.begin(), trackGenres.end(), inAlbum)) return albumGenres;
  // Album {Rock, Pop} with track {Jazz, Rock} gives {Rock, Pop, Jazz}.
  std::vector<std::string> out = albumGenres;
  for (const auto& genre : trackGenres)
    if (!inAlbum(genre)) out.push_back(genre);
  return out;
}

}  // namespace kz
