/*
 * Stores analyses as files whose modified times order them by last use: a successful read renews
 * the time, and a write that takes the folder over its limit deletes the oldest.
 */
#include "visualizer/feature_cache.hpp"

#include <algorithm>
#include <vector>

#include "base/digest.hpp"
#include "base/files.hpp"

namespace visualizer {

std::filesystem::path featureCacheFolder() { return base::cacheDir() / "visualizer"; }

std::string featureFileName(const kz::Track& track) {
  const auto text = track->id + "|" + std::to_string(track->duration.count());
  return base::digestHex(base::DigestKind::sha1, text) + ".kza";
}

std::optional<TrackFeatures> readCachedFeatures(const std::filesystem::path& file) {
  try {
    const auto bytes = base::readFileIfExists(file);
    if (!bytes) return std::nullopt;
    auto features = TrackFeatures::decode(*bytes);
    // A file that does not decode keeps its old time and so is dropped sooner.
    if (features) std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now());
    return features;
  } catch (const std::exception&) {
    return std::nullopt;  // a file that cannot be read is a miss like any other
  }
}

void writeCachedFeatures(const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
                         std::size_t limit) {
  base::writeFileAtomic(folder / name, bytes);
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".kza") continue;
    files.emplace_back(entry.last_write_time(), entry.path());
  }
  // The subtraction below is unsigned and would wrap round with fewer files than the limit.
  if (files.size() <= limit) return;
  // Pairs sort by time first, so with 152 files and a limit of 150 the two oldest go.
  std::sort(files.begin(), files.end());
  for (std::size_t i = 0; i < files.size() - limit; ++i) std::filesystem::remove(files[i].second);
}

}  // namespace visualizer
