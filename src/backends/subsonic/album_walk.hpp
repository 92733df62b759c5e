// The album walk: every track of many albums, read album by album with several requests in flight, and each
// answer parsed and mapped in a worker, so that the thousands of small answers of a large server never hold the
// UI thread between them.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "base/json_fwd.hpp"
#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/library.hpp"
#include "kz_core/track.hpp"
#include "net/http_client.hpp"

namespace backends::subsonic {

/// The server's answer for one album, asked on the UI thread.
using AlbumFetch = std::function<base::Task<net::Response>(kz::Album)>;
/// The tracks in the parsed answer for an album of that library. Runs in a worker: it must touch no UI-thread
/// state, and may throw to fail the walk.
using AlbumMap = std::function<std::vector<kz::Track>(const base::Json&, const kz::Library&)>;

/// How many albums the walk reads at the same time.
inline constexpr std::size_t kWalkReaders = 8;

/// The tracks of all the albums in album order. The first album that fails, in its fetch, its parse or its
/// mapping, stops the readers, and the walk fails with its error once they have all stopped. UI thread.
base::Task<std::vector<kz::Track>> walkAlbums(std::vector<kz::Album> albums, AlbumFetch fetch, AlbumMap map);

}  // namespace backends::subsonic
