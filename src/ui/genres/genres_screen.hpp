// Genres: the genres of the libraries chosen in the library filter as cards or rows, each playable at once, and the
// page of one genre with its albums. The page keeps only its view choice ("view.genres.grid"). UI thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "kz_core/genre.hpp"
#include "kz_core/list.hpp"
#include "kz_core/music_backend.hpp"
#include "ui/fx/play_action.hpp"
#include "view/core.hpp"

namespace core {
class CombinedBackend;
}

namespace ui::genres {

/// How many of a genre's albums a play reads: from a row or card, and from the genre's page.
inline constexpr std::size_t kRowAlbums = 40;
inline constexpr std::size_t kPageAlbums = 60;

/// The tracks of the genre's first `limit` albums in the selection, all albums asked at once, joined in album
/// order. Any failure fails the whole.
base::Task<kz::TrackList> genreTracks(std::shared_ptr<core::CombinedBackend> library, kz::LibraryFilter selection,
                                      std::string genre, std::size_t limit = kRowAlbums);

/// The albums of every name variant, asked at once, joined in the variants' order with each album once.
base::Task<kz::AlbumList> albumsFor(std::shared_ptr<core::CombinedBackend> library, std::vector<std::string> names,
                                    kz::LibraryFilter selection);

struct GenresScreen {
  std::shared_ptr<view::StateBase> createState() const;
};

/// The albums of one genre. `variants` are the names one genre goes by (empty: the genre's name alone).
struct GenreScreen {
  kz::Genre genre;
  std::vector<std::string> variants;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::genres
