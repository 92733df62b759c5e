// Reading one server from end to end into its artists index: every name credited anywhere other than as the artist
// an album is filed under, with the albums it is credited on, its roles there and the tracks behind each credit.
// Runs on the UI thread in time slices, page by page as the server delivers its tracks.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/task.hpp"
#include "core/artists_index.hpp"
#include "core/file_tag_layers.hpp"
#include "kz_core/backend_sides.hpp"
#include "kz_core/music_backend.hpp"

namespace core {

/// Tracks read so far and the expected total.
using IndexProgress = std::function<void(std::int64_t done, std::int64_t total)>;

/// The index of the source, with the values of `layer` (the tags read from the source's files, or null) laid over
/// its albums and tracks first. `page`, when given, sees each page of tracks as the server delivered it, before it
/// is indexed. Fails with the first failure of a server call other than the track total.
base::Task<ArtistsIndex> buildArtistsIndex(std::shared_ptr<kz::MusicBackend> source,
                                           std::shared_ptr<const FileTagLayer> layer, std::optional<std::string> mark,
                                           IndexProgress progress = nullptr, kz::TrackPage page = nullptr);

/// The most frequent text, ties going to the smaller one by UTF-16 code units; none for an empty map.
std::optional<std::string> mostCommon(const std::map<std::string, int>& counts);

/// The track's own artists for indexing: its references, else the names of its artist line (without ids when
/// the line names several), else its single credit.
std::vector<kz::ArtistRef> indexedArtistsOf(const kz::Track& track);

}  // namespace core
