// The albums of one library selection, found by id and by credited artist, for pages that narrow other lists by
// the albums' genres and years; and the load of a page's own items beside that index, so the items show before
// the index is ready.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/async.hpp"
#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/list.hpp"
#include "kz_core/music_backend.hpp"
#include "state/library_listings.hpp"

namespace ui::browse {

/// Built once from a list and never changed.
class AlbumIndex {
 public:
  explicit AlbumIndex(const std::vector<kz::Album>& albums);

  /// The albums under the artist's id, then those under its name lower-cased.
  std::vector<kz::Album> ofArtist(const kz::Artist& artist) const;
  std::optional<kz::Album> album(const std::optional<std::string>& id) const;

 private:
  std::map<std::string, kz::Album> byId_;
  std::map<std::string, std::vector<kz::Album>> byArtistId_;
  std::map<std::string, std::vector<kz::Album>> byArtistName_;
};

/// The album credits the index files an album under: its artists, else its artist line with its id.
std::vector<kz::ArtistRef> albumCredits(const kz::Album& album);

base::Task<AlbumIndex> indexOf(base::Task<kz::AlbumList> albums);

/// The album index of one load. Called again after its read failed, it reads anew (the listings keep no failed
/// read), so a Retry under that failure loads it once more; otherwise it gives the same read.
using IndexRead = std::function<base::Task<AlbumIndex>()>;

template <class T>
using ItemsWithIndex = std::pair<T, IndexRead>;

/// Reads the index of the selection, again whenever the last read failed.
IndexRead indexReadOf(std::shared_ptr<state::LibraryListings> listings, kz::LibraryFilter selection);

/// Loads the page's items and, at the same time, the album index of the same selection.
template <class T>
base::Task<ItemsWithIndex<T>> withAlbums(
    std::shared_ptr<state::LibraryListings> listings, kz::LibraryFilter selection,
    std::function<base::Task<T>(std::shared_ptr<state::LibraryListings>, kz::LibraryFilter)> load) {
  auto index = indexReadOf(listings, selection);
  auto items = co_await load(listings, selection);
  co_return ItemsWithIndex<T>{std::move(items), std::move(index)};
}

}  // namespace ui::browse
