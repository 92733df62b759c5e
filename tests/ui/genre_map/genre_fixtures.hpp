// Small libraries for the genre map's tests: albums with their genres, and a genre found by its shown spelling.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/genre_map/genre_map_data.hpp"

namespace ui::genre_map::fixtures {

// Makes albums from a few fields, bundles a list of them into the shared data a map state is
// given, and finds a genre's node index in the built graph by name.
inline kz::Album album(const std::string& id, const std::string& artist, std::vector<std::string> genres,
                       std::optional<int> year = std::nullopt, const std::string& title = "Title") {
  // The artist id follows the exact spelling: "AC/DC" gives "artist:AC/DC" and "ACDC" gives
  // "artist:ACDC", so two spellings never share an id.
  kz::AlbumData data{.id = id, .title = title, .artistName = artist, .artistId = "artist:" + artist};
  data.library = kz::Library{.id = "lib", .name = "Library"};
  data.genres = std::move(genres);
  data.year = year;
  return kz::Album(std::move(data));
}

inline std::shared_ptr<const GenreMapData> sharedDataOf(std::vector<kz::Album> albums) {
  std::vector<kz::GenreAlbum> input;
  // Copies artist and genres in album order; this must come before the albums are moved into the
  // list below.
  for (const auto& a : albums) input.push_back({a->artistName, a->genres});
  return std::make_shared<const GenreMapData>(kz::GenreGraph::build(input), kz::AlbumList(std::move(albums)),
                                              kz::ArtistList());
}

inline int genreNamed(const GenreMapData& data, const std::string& name) {
  const auto& nodes = data.graph().nodes();
  // Only a node's first spelling is compared, case included.
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].spellings.front() == name) return static_cast<int>(i);
  // Not fatal: the test fails but runs on with -1, which is no valid index.
  ADD_FAILURE() << name;
  return -1;
}

}  // namespace ui::genre_map::fixtures
