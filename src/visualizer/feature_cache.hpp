// The cache of complete analyses: one features file per track in the program's cache folder, named by the track's
// id and length, its last-modified time marking its last use, the oldest dropped beyond a limit. Any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kz_core/track.hpp"
#include "visualizer/track_features.hpp"

namespace visualizer {

/// Features files kept at most.
inline constexpr std::size_t kCacheLimit = 150;

/// The cache folder: "visualizer" in the program's cache folder.
std::filesystem::path featureCacheFolder();
/// The file name of a track's features: the SHA-1 of its id, "|" and its length in milliseconds, and ".kza". A
/// new length (a tag edit) is a new name, so the track is analysed again.
std::string featureFileName(const kz::Track& track);

/// The features in `file`, its time moved to now; nothing when it is missing or not a features file, or on any
/// error.
std::optional<TrackFeatures> readCachedFeatures(const std::filesystem::path& file);
/// Puts `bytes` in place as `folder/name` (whole or not at all), then deletes the least recently used files beyond
/// `limit`. Throws a file-system error.
void writeCachedFeatures(const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
                         std::size_t limit = kCacheLimit);

}  // namespace visualizer
