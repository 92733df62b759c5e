// A folder library of 100,000 short tagged files on disk, for the benchmarks that scan real files: made once into a
// cache folder (~/.cache/kestrune-bench/scan) outside the private home, since making it takes a while. A few seeds
// encoded by ffmpeg, copied and given varied tags by the program's own tag writer. Header only: only benchmarks
// include it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "kz_core/local/tag_writer.hpp"
#include "support/audio_fixtures.hpp"

namespace support {

/// 500 artists of 20 albums of 10 tracks: 100,000 files in `lib100k`; the first 50 artists' 10,000 again, as hard
/// links, in `lib10k`.
constexpr int kScanArtists = 500, kScanAlbums = 20, kScanTracks = 10;
constexpr int kScanSmallArtists = 50;

/// The cache folder, under the user's real home: call before a private home moves HOME.
inline std::filesystem::path scanLibraryCache() {
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/tmp") / ".cache" / "kestrune-bench" / "scan";
}

/// A track's file under either tree.
inline std::filesystem::path scanLibraryFile(int artist, int album, int track, const std::string& extension) {
  return std::filesystem::path(fmt::format("Artist {:03}", artist)) / fmt::format("Album {:02}", album) /
         fmt::format("{:02} Track.{}", track + 1, extension);
}

/// Makes the two trees once (kept from run to run).
inline void makeScanLibrary(const std::filesystem::path& cache) {
  namespace fs = std::filesystem;
  constexpr const char* kComplete = "complete-v1";
  if (fs::exists(cache / kComplete)) return;
  fs::remove_all(cache);
  fs::create_directories(cache / "seeds");
  std::map<std::string, fs::path> seeds;
  for (const std::string extension : {"mp3", "flac", "m4a"})
    seeds[extension] = fixtures::makeAudio(cache / "seeds", "seed", {.extension = extension, .seconds = 0.1});
  std::vector<std::tuple<int, int, int>> all;
  for (int a = 0; a < kScanArtists; ++a)
    for (int b = 0; b < kScanAlbums; ++b)
      for (int t = 0; t < kScanTracks; ++t) all.emplace_back(a, b, t);
  const auto extensionFor = [](std::size_t n) -> std::string {
    return n % 10 == 7 ? "flac" : n % 10 == 9 ? "m4a" : "mp3";
  };
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < all.size(); i = next++) {
      const auto [a, b, t] = all[i];
      const std::string extension = extensionFor(i);
      const fs::path file = cache / "lib100k" / scanLibraryFile(a, b, t, extension);
      fs::create_directories(file.parent_path());
      fs::copy_file(seeds[extension], file, fs::copy_options::overwrite_existing);
      kz::local::TagChanges tags{.title = fmt::format("Song {} of album {}", t + 1, b + 1),
                                 .album = fmt::format("Album {} by {}", b + 1, a),
                                 .artist = fmt::format("Artist {}", a),
                                 .albumArtist = fmt::format("Artist {}", a),
                                 .trackNumber = t + 1,
                                 .year = 1960 + (a + b) % 60,
                                 .genres = std::vector<std::string>{fmt::format("Genre {}", (a * 7 + b) % 40)}};
      if (t % 3 == 0) tags.composers = std::vector<std::string>{fmt::format("Composer {}", (a + t) % 300)};
      kz::local::writeTagChanges(file.string(), tags);
      if (a < kScanSmallArtists) {
        const fs::path link = cache / "lib10k" / scanLibraryFile(a, b, t, extension);
        fs::create_directories(link.parent_path());
        fs::create_hard_link(file, link);
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency() - 2); ++i) threads.emplace_back(work);
  for (auto& thread : threads) thread.join();
  std::ofstream(cache / kComplete) << "done\n";
}

}  // namespace support
