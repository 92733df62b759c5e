/*
 * Gathers an artist's albums from two lists, and its tracks either straight from the library or by
 * searching those albums. `tracksOfArtist` goes through `albumsCreditedTo` only when the library
 * has no tracks under the artist's id. Failures are treated differently on the two levels: a lost
 * album list becomes an empty one, while a failed track load ends the whole gathering.
 */
#include "ui/credits/artist_music.hpp"

#include <string>
#include <utility>
#include <vector>

#include "base/async.hpp"
#include "base/ordered_map.hpp"
#include "core/artist_pages.hpp"
#include "core/combined_backend.hpp"

namespace ui::credits {

namespace {

// The request is awaited inside the try, so its exception surfaces here and becomes the fallback.
// Only exceptions derived from `std::exception` are caught.
template <class T>
base::Task<T> ignoring(base::Task<T> request, T fallback) {
  try {
    co_return co_await request;
  } catch (const std::exception&) {
    co_return fallback;
  }
}

}  // namespace

base::Task<kz::AlbumList> albumsCreditedTo(std::shared_ptr<kz::MusicBackend> source, kz::Artist artist,
                                           ArtistReads reads) {
  // Both requests are made before either is awaited, and one the caller passed in is used in place
  // of a new call.
  auto appearsRequest = reads.appears ? *reads.appears : source->appearsOn(artist->id);
  auto creditedRequest = reads.credited ? *reads.credited : source->creditedOn(artist->id);
  const auto appears = co_await ignoring(std::move(appearsRequest), kz::AlbumList());
  const auto credited = co_await ignoring(std::move(creditedRequest), kz::CreditedAlbums());
  // Keyed by album id. An album in both lists keeps its place from the first, but its data is that
  // of the credited list; one credited under two roles also stays single.
  base::OrderedMap<std::string, kz::Album> merged;
  for (const auto& album : appears) merged.insert_or_assign(album->id, album);
  for (const auto& [role, albums] : credited)
    for (const auto& album : albums) merged.insert_or_assign(album->id, album);
  std::vector<kz::Album> out;
  out.reserve(merged.size());
  for (const auto& [id, album] : merged) out.push_back(album);
  co_return kz::AlbumList(std::move(out));
}

base::Task<kz::TrackList> tracksOfArtist(std::shared_ptr<core::CombinedBackend> library, kz::Artist artist,
                                         ArtistReads reads) {
  auto own = co_await library->tracksForArtist(artist->id);
  // Any track of its own is enough to stop here, and then `reads` goes unused.
  if (!own.empty()) co_return own;
  const auto albums = co_await albumsCreditedTo(library, artist, std::move(reads));
  std::vector<kz::Track> kept;
  // Twenty albums load as 8, 8 and 4; a batch must finish before the next one starts.
  for (std::size_t start = 0; start < albums.size(); start += kAlbumBatch) {
    std::vector<base::Task<kz::TrackList>> batch;
    for (std::size_t i = start; i < albums.size() && i < start + kAlbumBatch; ++i)
      batch.push_back(library->tracksForAlbum(albums[i]->id));
    // Results are walked in the order of the batch, which keeps the tracks in album order
    // whichever request ends first.
    for (const auto& tracks : co_await base::allOf(std::move(batch)))
      for (const auto& track : tracks)
        if (core::creditsArtist(track, artist->id, artist->name)) kept.push_back(track);
  }
  co_return kz::TrackList(std::move(kept));
}

}  // namespace ui::credits
