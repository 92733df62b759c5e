/*
 * Up to kWalkReaders coroutines share one Walk and take album positions from its counter until the
 * albums run out or an error is stored. Each mapped answer goes into the slot of its album, so the
 * joined result keeps album order whichever answer comes first.
 */
#include "backends/subsonic/album_walk.hpp"

#include <algorithm>
#include <exception>
#include <memory>

#include "backends/remote/answer.hpp"
#include "base/async.hpp"
#include "base/json.hpp"
#include "base/worker.hpp"

namespace backends::subsonic {
namespace {

struct Walk {
  std::vector<kz::Album> albums;
  AlbumFetch fetch;
  AlbumMap map;
  std::vector<std::vector<kz::Track>> slots;
  std::size_t next = 0;
  std::exception_ptr error;
};

base::Task<> readAlbums(std::shared_ptr<Walk> walk) {
  while (!walk->error && walk->next < walk->albums.size()) {
    // Taken with no co_await since the loop's check, so two readers never get the same album.
    const auto at = walk->next++;
    const auto album = walk->albums[at];
    try {
      auto response = std::make_shared<const net::Response>(co_await walk->fetch(album));
      walk->slots[at] = co_await base::runInWorker([response, map = walk->map, library = album->library] {
        return map(remote::parsedBody(*response), library);
      });
    } catch (...) {
      // The first error is kept; the other readers see it at their next loop check and stop.
      if (!walk->error) walk->error = std::current_exception();
      co_return;
    }
  }
}

}  // namespace

base::Task<std::vector<kz::Track>> walkAlbums(std::vector<kz::Album> albums, AlbumFetch fetch, AlbumMap map) {
  auto walk = std::make_shared<Walk>();
  walk->slots.resize(albums.size());
  walk->albums = std::move(albums);
  walk->fetch = std::move(fetch);
  walk->map = std::move(map);
  std::vector<base::Task<>> readers;
  for (std::size_t i = 0; i < std::min(kWalkReaders, walk->albums.size()); ++i) readers.push_back(readAlbums(walk));
  co_await base::allOf(std::move(readers));
  if (walk->error) std::rethrow_exception(walk->error);
  std::vector<kz::Track> out;
  for (auto& slot : walk->slots)
    for (auto& track : slot) out.push_back(std::move(track));
  co_return out;
}

}  // namespace backends::subsonic
