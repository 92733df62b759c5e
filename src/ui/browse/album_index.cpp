/*
 * Files albums under their id, the ids of their credited artists and, for credits without an id,
 * the lower-cased name, and wraps the loading of that index in a function pages can call
 * repeatedly. A loaded list passes through `indexOf` into the constructor. `indexReadOf` starts
 * the first read at once and hands out that same task until it is found to have failed.
 */
#include "ui/browse/album_index.hpp"

#include "base/text.hpp"

namespace ui::browse {

std::vector<kz::ArtistRef> albumCredits(const kz::Album& album) {
  if (!album->artists.empty()) return album->artists;
  return {kz::ArtistRef{.name = album->artistName, .id = album->artistId}};
}

AlbumIndex::AlbumIndex(const std::vector<kz::Album>& albums) {
  for (const auto& album : albums) {
    byId_.insert_or_assign(album->id, album);
    for (const auto& credit : albumCredits(album)) {
      // A credit goes under its id or its name, not both; `ofArtist` looks in both maps, so it
      // also finds albums that know the artist by name alone.
      if (credit.id)
        byArtistId_[*credit.id].push_back(album);
      else
        byArtistName_[base::text::toLower(credit.name)].push_back(album);
    }
  }
}

std::vector<kz::Album> AlbumIndex::ofArtist(const kz::Artist& artist) const {
  std::vector<kz::Album> out;
  if (auto found = byArtistId_.find(artist->id); found != byArtistId_.end())
    out.insert(out.end(), found->second.begin(), found->second.end());
  if (auto found = byArtistName_.find(base::text::toLower(artist->name)); found != byArtistName_.end())
    out.insert(out.end(), found->second.begin(), found->second.end());
  return out;
}

std::optional<kz::Album> AlbumIndex::album(const std::optional<std::string>& id) const {
  if (!id) return std::nullopt;
  auto found = byId_.find(*id);
  if (found == byId_.end()) return std::nullopt;
  return found->second;
}

base::Task<AlbumIndex> indexOf(base::Task<kz::AlbumList> albums) {
  auto list = co_await albums;
  co_return AlbumIndex(list.toVector());
}

IndexRead indexReadOf(std::shared_ptr<state::LibraryListings> listings, kz::LibraryFilter selection) {
  auto read = [listings = std::move(listings), selection = std::move(selection)] {
    auto index = indexOf(listings->albums(selection));
    // Whoever shows the index reports its failure; without an awaiter here it would be logged as unobserved.
    base::spawn(base::ignoringFailure(index));
    return index;
  };
  // Held by shared pointer, so copies of the returned function share one read and see its
  // replacement.
  auto last = std::make_shared<base::Task<AlbumIndex>>(read());
  return [read = std::move(read), last] {
    // A read still under way is not `ready`, so it is shared, not started again.
    if (last->ready() && last->failed()) *last = read();
    return *last;
  };
}

}  // namespace ui::browse
