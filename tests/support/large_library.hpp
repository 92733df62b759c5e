// A large folder library written straight into its database, as a finished scan of that many files leaves it, for
// the benchmarks that need 100,000 tracks without making the files. Header only: only benchmarks include it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/sqlite.hpp"
#include "kz_core/local/local_db.hpp"
#include "support/audio_fixtures.hpp"
#include "support/planted_genres.hpp"

namespace support {

/// How many tracks on how many albums, and how many different covers they share (none gives no covers).
struct LargeLibrary {
  int tracks = 100'000;
  int albums = 10'000;
  int covers = 64;
  /// The covers' side in pixels.
  int coverSize = 96;
  /// Gives the albums the genres of `plantGenres` (which needs 10,000 albums) in place of one of seven each.
  bool plantedGenres = false;
};

/// The paths of the `count` pictures `makeCovers` makes under `folder`.
inline std::vector<std::string> coversIn(const std::filesystem::path& folder, int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) paths.push_back((folder / fmt::format("cover{:05}.png", i)).string());
  return paths;
}

/// Makes `count` different pictures (ffmpeg's test pattern, whose frame counter tells them apart) under `folder`;
/// their paths.
inline std::vector<std::string> makeCovers(const std::filesystem::path& folder, int count, int size) {
  std::filesystem::create_directories(folder);
  const auto pattern = (folder / "cover%05d.png").string();
  const int status = fixtures::run({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                    fmt::format("testsrc2=s={0}x{0}:r=25", size), "-frames:v", std::to_string(count),
                                    "-start_number", "0", pattern});
  if (status != 0) throw std::runtime_error("ffmpeg could not make the covers");
  return coversIn(folder, count);
}

/// Writes the tracks into the library `libraryId`, their files (never made) and covers (made) under `folder`, and
/// rebuilds its index. Album n has the artist n % 900, the year 1960 + n % 60 and one of seven genres (or the planted
/// ones); the titles are a permutation of "Song 0" … so that sorting by title reorders the list.
inline void writeLargeLibrary(kz::local::LocalDb& db, std::int64_t libraryId, const std::filesystem::path& folder,
                              const LargeLibrary& shape = {}) {
  const auto covers =
      shape.covers > 0 ? makeCovers(folder / "covers", shape.covers, shape.coverSize) : std::vector<std::string>{};
  const std::vector<std::string> genres = {"Rock", "Jazz", "Electronic", "Folk", "Classical", "Ambient", "Soul"};
  if (shape.plantedGenres && shape.albums != PlantedGenres::kAlbums)
    throw std::invalid_argument("the planted genres are made for 10,000 albums");
  const auto planted = shape.plantedGenres ? plantGenres() : PlantedGenres{};
  {
    base::Transaction transaction(db.db(), base::Transaction::Kind::immediate);
    for (int i = 0; i < shape.tracks; ++i) {
      const int album = i % shape.albums;
      kz::local::TrackWrite write{.libraryId = libraryId,
                                  .path = (folder / fmt::format("a{}/t{}.flac", album, i)).string(),
                                  .mtimeMs = 1,
                                  .size = 1000,
                                  .codec = "flac"};
      if (!covers.empty()) write.artPath = covers[static_cast<std::size_t>(album) % covers.size()];
      write.tags.title = fmt::format("Song {}", (static_cast<std::int64_t>(i) * 7919) % shape.tracks);
      write.tags.artist = fmt::format("Artist {}", album % 900);
      write.tags.albumArtist = write.tags.artist;
      write.tags.album = fmt::format("Album {}", album);
      write.tags.trackNumber = i / shape.albums + 1;
      write.tags.year = 1960 + album % 60;
      write.tags.genres = shape.plantedGenres
                              ? planted.albums[static_cast<std::size_t>(album)].genres
                              : std::vector<std::string>{genres[static_cast<std::size_t>(album) % genres.size()]};
      write.tags.durationMs = 180'000 + (i % 120) * 1000;
      db.upsertTrack(write);
    }
    transaction.commit();
  }
  db.rebuildIndex(libraryId);
}

/// Files to play, "Tone 0" … by the artist "Bench" on the album "Tones", each a tone of `seconds` with a cover of
/// its own (`coverSize` px) embedded, as a tagger leaves them; their paths. Four ffmpeg runs go at once: one after
/// another, 201 of them took about a minute.
inline std::vector<std::string> makeTones(const std::filesystem::path& folder, int count, double seconds,
                                          int coverSize) {
  const auto covers = makeCovers(folder / "covers", count, coverSize);
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) files.push_back((folder / fmt::format("tone{:03}.flac", i)).string());
  auto make = [&](int i) {
    const auto n = static_cast<std::size_t>(i);
    fixtures::run({"ffmpeg",
                   "-loglevel",
                   "error",
                   "-y",
                   "-f",
                   "lavfi",
                   "-i",
                   fmt::format("sine=frequency={}:duration={}", 220 + i, seconds),
                   "-i",
                   covers[n],
                   "-map",
                   "0:a",
                   "-map",
                   "1:v",
                   "-disposition:v",
                   "attached_pic",
                   "-c:v",
                   "png",
                   "-ac",
                   "2",
                   "-metadata",
                   fmt::format("title=Tone {}", i),
                   "-metadata",
                   "album=Tones",
                   "-metadata",
                   "artist=Bench",
                   files[n]});
  };
  constexpr int kMakers = 4;
  std::vector<std::thread> makers;
  for (int first = 0; first < kMakers; ++first)
    makers.emplace_back([&make, first, count] {
      for (int i = first; i < count; i += kMakers) make(i);
    });
  for (auto& maker : makers) maker.join();
  std::filesystem::remove_all(folder / "covers");
  return files;
}

}  // namespace support
